// The agent's trace output.
#include "lldp/trace.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lldp/lldp.h"

// Prints trace text and byte dumps straight to stdout, provided the switch is on and the category
// is either 0 or set in the level byte. Each printing function asks shown first and returns
// without output otherwise. The switch and the level are shared by all callers and accessed with
// relaxed atomics, so a reader sees a whole value but gets no ordering with other data.
static u32 lldptrace;   // the trace switch (console "lldp traceon"/"traceoff")
static u8 debug_level;   // the categories that print

namespace {

// Whole trace text, prefix included.
constexpr size_t kTraceMax = 2048;

u8 level() { return __atomic_load_n(&debug_level, __ATOMIC_RELAXED); }

// Category 0 bypasses the level but not the switch. With level 6 (STATE and TLV), category 4
// prints and 8 does not.
bool shown(u8 category) { return lldp_tracing() && (category == 0 || (category & level())); }

// Matches whole values, so 0 or a combination of bits gets an empty prefix.
const char *prefix(u8 category)
{
    switch (category) {
    case DEBUG_CONFIG: return "[CONFIG] ";
    case DEBUG_STATE: return "[STATE] ";
    case DEBUG_TLV: return "[TLV] ";
    case DEBUG_MSAP: return "[MSAP] ";
    case DEBUG_INT: return "[INT] ";
    case DEBUG_ALL: return "[ALL] ";
    case DEBUG_EXCESSIVE: return "[EXCESSIVE] ";
    default: return "";
    }
}

void out(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

bool lldp_tracing() { return __atomic_load_n(&lldptrace, __ATOMIC_RELAXED) != 0; }

void lldptrace_onoff(u32 value)
{
    const u8 v = static_cast<u8>(value);
    // Other values, such as 2, leave the switch as it was.
    if (v == 0 || v == 1) __atomic_store_n(&lldptrace, v, __ATOMIC_RELAXED);
}

void debug_set_flags(u8 flags) { __atomic_store_n(&debug_level, flags, __ATOMIC_RELAXED); }

void debug_reset_flags(u32 n)
{
    // Keeps the shift below within the width of the type.
    if (n > 8) n = 8;
    // For n = 3 the low byte of 0x7F8 is 0xF8, which drops CONFIG, STATE and TLV; n = 8 gives 0
    // and clears the level.
    const u8 mask = static_cast<u8>(0xFFu << n);
    debug_set_flags(static_cast<u8>(level() & mask));
}

void debug_alpha_set_flags(const char *letters)
{
    u8 add = 0;
    for (const char *p = letters; p && *p; p++) {
        switch (*p) {
        // Sets all eight bits, unlike 'e', which adds just the bit DEBUG_ALL.
        case 'A': add = 255; break;
        case 'c': add |= DEBUG_CONFIG; break;
        case 's': add |= DEBUG_STATE; break;
        case 't': add |= DEBUG_TLV; break;
        case 'm': add |= DEBUG_MSAP; break;
        case 'i': add |= DEBUG_INT; break;
        case 'n': add |= DEBUG_SNMP; break;
        case 'e': add |= DEBUG_ALL; break;
        case 'x': add |= DEBUG_EXCESSIVE; break;
        default: break;
        }
    }
    debug_set_flags(static_cast<u8>(level() | add));
}

void debug_lldp_printf(u8 category, const char *format, ...)
{
    if (!shown(category)) return;
    char text[kTraceMax];
    const char *p = prefix(category);
    const size_t n = std::strlen(p);
    std::memcpy(text, p, n);
    va_list ap;
    va_start(ap, format);
    // Longer text is cut to fit; the result stays terminated and, with its prefix, holds at most
    // 2047 characters.
    std::vsnprintf(text + n, sizeof text - n, format, ap);
    va_end(ap);
    out(text);
}

void debug_hex_printf(u8 category, const u8 *bytes, u32 length)
{
    if (!shown(category)) return;
    // Sixteen bytes take 48 characters plus the terminator.
    char line[3 * 16 + 2];
    for (u32 i = 0; i < length; i += 16) {
        size_t o = 0;
        for (u32 j = i; j < length && j < i + 16; j++) o += std::snprintf(line + o, sizeof line - o, "%02x ", bytes[j]);
        line[o] = 0;
        // Groups follow each other without a line break; the single line end comes after the loop,
        // even for length 0.
        std::fputs(line, stdout);
    }
    out("\n");
}

void debug_hex_dump(u8 category, const u8 *bytes, u32 length)
{
    if (!shown(category)) return;
    std::printf("[NORMAL] %s():%d >>> size = %d\n", __func__, __LINE__, static_cast<int>(length));
    for (u32 i = 0; i < length; i += 16) {
        char hex[3 * 16 + 1] = {};
        char chars[16 + 1] = {};
        size_t o = 0;
        u32 k = 0;
        for (u32 j = i; j < length && j < i + 16; j++, k++) {
            o += std::snprintf(hex + o, sizeof hex - o, "%02x ", bytes[j]);
            // isprint needs a non-negative value, which an unsigned byte guarantees.
            chars[k] = std::isprint(bytes[j]) ? static_cast<char>(bytes[j]) : '.';
        }
        // Padding to 48 keeps the right-hand column aligned on a short last row: 20 bytes give
        // rows 000 and 010, the second with 4 bytes.
        std::printf("%03x|%-48s|%s\n", i, hex, chars);
    }
    std::fflush(stdout);
}

// Diagnostic tools: the thread list and the relay driver's trace text
// ("ts"), reads and writes of the register window ("mr", "mw").
#include "console/buls.h"
#include "console/cmds.h"
#include "console/mnt.h"

#include "board/relay.h"
#include "channel/dsp/relay.h"
#include "control/startup.h"
#include "runtime/bootenv.h"
#include "runtime/bytes.h"
#include "runtime/dns.h"
#include "runtime/lineif.h"
#include "runtime/netif.h"
#include "runtime/ping.h"
#include "runtime/print.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Shows threads and relay trace text, and reads or writes device memory from typed addresses. The
// memory commands turn their words into numbers, let a Span check the physical address, and only
// then use the pointer it computes for an access of 1, 2 or 4 bytes. Reads are confined to the
// register window, while writes may also reach the DSP's spare area. The windows are looked up
// anew for each command, and one that is not mapped has a null pointer and so refuses every
// address.
constexpr u32 kTraceText = 12288;

bool ctrl_c_waiting()
{
    u8 c;
    // The result is tested first, so c is looked at only when a key was delivered; 3 is the code
    // of Ctrl-C.
    return mt_getchar(&c) == 0 && c == 3;
}

} // namespace

void mnt_ProcTrace(par_args *block)
{
    mt_printf("\r\n");
    if (block->count < 2) {
        mt_printf("*** Thread Information ***\n\r");
        mnt_ListThreads();
        return;
    }
    // The request is two little-endian words, the typed number and the room for text, followed by
    // the text area itself: 8 + 12288 bytes. The driver answers in the same buffer.
    std::vector<u8> request(8 + kTraceText, 0);
    put_le32(request.data(), static_cast<u32>(std::strtoul(block->word[1], nullptr, 10)));
    put_le32(request.data() + 4, kTraceText);
    if (board_relay_ioctl(relay_fd(), RELAY_REQ_TRACE, request.data(), static_cast<u32>(request.size())) != 0) {
        mt_printf("error=%d\n\r", -errno);
        return;
    }
    // Never more than the text area, whatever length the driver gives.
    u32 length = le32(request.data() + 4);
    mnt_DumpPrint(reinterpret_cast<const char *>(request.data() + 8), length < kTraceText ? length : kTraceText);
}

// ---- memory access ---------------------------------------------------------

namespace {

constexpr u32 kRegBase = 0x10000000;
constexpr u32 kRegSize = 0x200000;
constexpr u32 kRegLast = kRegBase + kRegSize - 1;

// Hexadecimal, read from the third character when the word holds "0x".
u32 hex_word(const char *w)
{
    // Parsing stops at the first character that is no hexadecimal digit and gives 0 if there is
    // none, an address the register window does not hold.
    const char *p = (std::strstr(w, "0x") || std::strstr(w, "0X")) ? w + 2 : w;
    return static_cast<u32>(std::strtoul(p, nullptr, 16));
}

// Hexadecimal as above with "0x", else decimal.
u32 number_word(const char *w)
{
    // The prefix decides the base: "0x20" is 32, while "20" is twenty.
    if (std::strstr(w, "0x") || std::strstr(w, "0X"))
        return static_cast<u32>(std::strtoul(w + 2, nullptr, 16));
    return static_cast<u32>(std::strtoul(w, nullptr, 10));
}

// The unit of "mr"/"mw" or "mr.N"/"mw.N": 1, 2 or 4; 0 for another digit.
u32 unit_of(const char *command)
{
    if (command[2] != '.')
        return 4;
    // For "mr." the digit is the terminator, so the test fails before command[4] is read; "mr.22"
    // fails because its fifth character is not the end.
    char d = command[3];
    return (d == '1' || d == '2' || d == '4') && command[4] == '\0' ? static_cast<u32>(d - '0') : 0;
}

// One mapped window: physical address, length and where it is mapped.
struct Span {
    u32 pa;
    u32 len;
    u8 *va;

    // Comparing the distance from pa with len avoids the sum pa + len, which could wrap in 32
    // bits.
    bool holds(u32 address) const { return va && address >= pa && address - pa < len; }
    // Needs a length above 0, or the subtraction wraps; callers check va first.
    u32 last() const { return pa + (len - 1); }
    volatile u8 *at(u32 address) const { return va + (address - pa); }
};

Span reg_window() { return {kRegBase, kRegSize, static_cast<u8 *>(buls_getregmemory_va())}; }
Span msp_window()
{
    return {buls_getmspmemory_pa(), buls_getmspmemory_size(), static_cast<u8 *>(buls_getmspmemory_va())};
}

// The volatile access is made once at the chosen width, which matters for device registers. The
// address must be a multiple of unit; both callers see to that.
u32 read_unit(volatile u8 *p, u32 unit)
{
    if (unit == 1)
        return *p;
    if (unit == 2)
        return *reinterpret_cast<volatile u16 *>(p);
    return *reinterpret_cast<volatile u32 *>(p);
}

void write_unit(volatile u8 *p, u32 unit, u32 value)
{
    if (unit == 1)
        *p = static_cast<u8>(value);
    else if (unit == 2)
        *reinterpret_cast<volatile u16 *>(p) = static_cast<u16>(value);
    else
        *reinterpret_cast<volatile u32 *>(p) = value;
}

void window_usage(const char *what, const char *usage)
{
    mt_printf("\n\r %s, need more input!", what);
    mt_printf("\n\r [usage] %s", usage);
    mt_printf("\n\r  valid hex-addr range");
    mt_printf("\n\r  internal registers : 0x%08lx--0x%08lx", static_cast<unsigned long>(kRegBase),
              static_cast<unsigned long>(kRegLast));
}

// Waits up to ms for a key: -1 none or Ctrl-C, else 0.
int page_key(i32 ms)
{
    u8 c;
    int r = LI_WaitCharInput(0, &c, ms);
    return r == 0 && c != 3 ? 0 : -1;
}

} // namespace

void mnt_MemoryDump_(par_args *block)
{
    if (block->count < 2) {
        window_usage("Memory dump", "mr[.1/2/4] hex-addr [n-byte-range]");
        return;
    }
    u32 unit = unit_of(block->word[0]);
    if (!unit) {
        mt_printf("\n\r read align error! valid - 1, 2, or 4");
        return;
    }
    // Rounds down to a multiple of the unit: with unit 4, 0x10000013 becomes 0x10000010. The
    // window's ends are multiples of 4, so an address it holds has room for a whole unit.
    u32 address = hex_word(block->word[1]) & ~(unit - 1);
    const Span reg = reg_window();
    if (!reg.holds(address)) {
        mt_printf("\n\r invalid address range! addr=0x%lx", static_cast<unsigned long>(address));
        return;
    }
    u32 range = 16, page = 0;
    if (block->count > 2) {
        if (std::strcmp(block->word[2], "-t") == 0) {
            // More than the window's 0x200000 bytes, so the dump runs to the window's end, pausing
            // every 32 rows.
            range = 0x10000000;
            page = 32;
        } else {
            range = number_word(block->word[2]);
            if (block->count > 3 && block->word[3][0] == '-')
                page = static_cast<u32>(std::strtoul(block->word[3] + 1, nullptr, 10));
        }
    }
    // The range counts bytes: 10 bytes in units of 4 give two reads, and 3 bytes still give one.
    u32 reads = range / unit ? range / unit : 1;

    // Each heading cell is as wide as a printed value with its space: 3, 5 or 9 characters.
    const char *cell = unit == 1 ? "%02X " : unit == 2 ? "%02X   " : "%02X       ";
    const char *dash = unit == 1 ? "---" : unit == 2 ? "-----" : "---------";
    std::string head = "         ", rule = "         ";
    char buf[32];
    for (u32 col = 0; col < 16; col += unit) {
        std::snprintf(buf, sizeof buf, cell, col);
        head += buf;
        rule += dash;
    }
    mt_printf("\n\r %s", head.c_str());
    mt_printf("\n\r %s", rule.c_str());

    std::string line, text;
    u32 lines = 0;
    const char *fmt = unit == 1 ? "%02x " : unit == 2 ? "%04x " : "%08x ";
    for (u32 i = 0; i < reads; i++) {
        if (line.empty()) {
            std::snprintf(buf, sizeof buf, "%08X ", address);
            line = buf;
            text.clear();
        }
        u32 v = read_unit(reg.at(address), unit);
        std::snprintf(buf, sizeof buf, fmt, v);
        line += buf;
        // Takes the highest byte first, so the text follows the printed digits: 0x41424344 shows
        // as ABCD whatever the byte order in memory.
        for (int b = static_cast<int>(unit) - 1; b >= 0; b--) {
            unsigned char c = static_cast<unsigned char>(v >> (8 * b));
            text += std::isprint(c) ? static_cast<char>(c) : '.';
        }
        address += unit;
        // Tested on the address already advanced, so the loop ends before it would read past the
        // window.
        bool end = i + 1 == reads || !reg.holds(address);
        if (text.size() == 16 || end) {
            mt_printf("\n\r %s %s", line.c_str(), text.c_str());
            usleep(1);
            line.clear();
            lines++;
            // A page of 0 means no pausing and must be ruled out before the division.
            if (page && lines % page == 0 && !end) {
                if (page_key(8000) != 0)
                    break;
                mt_printf("\n\r");
            }
        }
        if (end || ctrl_c_waiting())
            break;
    }
}

void mnt_MemorySet(par_args *block)
{
    // Fetched before the argument check because the usage text shows the spare area's range.
    const Span reg = reg_window(), msp = msp_window();
    if (block->count < 3) {
        window_usage("Memory write", "mw[.1/2/4] hex-addr hex-value");
        if (msp.va)
            mt_printf("\n\r            msp area : 0x%08lx--0x%08lx", static_cast<unsigned long>(msp.pa),
                      static_cast<unsigned long>(msp.last()));
        return;
    }
    u32 unit = unit_of(block->word[0]);
    if (!unit) {
        mt_printf("\n\r write align error! valid - 1, 2, or 4");
        return;
    }
    u32 address = hex_word(block->word[1]);
    // Refused rather than rounded as in the dump, so a write never lands on an address that was
    // not typed.
    if (address & (unit - 1)) {
        mt_printf("\n\r addresse alignment error!");
        return;
    }
    const Span w = reg.holds(address) ? reg : msp;
    if (!w.holds(address)) {
        mt_printf("\n\r invalid address input!");
        return;
    }
    u32 value = number_word(block->word[2]);
    u32 range = block->count > 3 ? number_word(block->word[3]) : 1;
    u32 writes = range / unit ? range / unit : 1;
    // Unit 4 is a case of its own because shifting a 32-bit value by 32 is undefined; unit 2 gives
    // 0xFFFF.
    u32 mask = unit == 4 ? 0xFFFFFFFFu : (1u << (8 * unit)) - 1;

    u32 old = read_unit(w.at(address), unit);
    u32 first = address, done = 0;
    // Stops at the last whole unit in the window. The length is at least one unit, as the window
    // holds the address, so the subtraction cannot wrap.
    for (; done < writes && address - w.pa <= w.len - unit; done++, address += unit)
        write_unit(w.at(address), unit, value);
    // Synchronise the pages written, within the window only.
    if (done) {
        const uintptr_t pagesz = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        // msync needs a start on a page boundary, so the first address is rounded down and the
        // length grows to match.
        auto lo = reinterpret_cast<uintptr_t>(w.at(first)) & ~(pagesz - 1);
        auto hi = reinterpret_cast<uintptr_t>(w.at(address - 1));
        msync(reinterpret_cast<void *>(lo), hi - lo + 1, MS_SYNC);
    }
    if (writes == 1) {
        char text[96];
        if (unit == 1)
            std::snprintf(text, sizeof text, " Addr(0x%08X) : old(0x%02X) ==> new(0x%02X)", first, old, value & mask);
        else if (unit == 2)
            std::snprintf(text, sizeof text, " Addr(0x%08X) : old(0x%04X) ==> new(0x%04X)", first, old, value & mask);
        else
            std::snprintf(text, sizeof text, " Addr(0x%08X) : old(0x%08X) ==> new(0x%08X)", first, old, value);
        mt_printf("\n\r %s", text);
    }
}

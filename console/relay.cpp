// Relay-driver tools: the port table ("rp"), the crypto table ("rc") and the
// packet counters ("rs") from the driver's text files, and the reading and
// writing of those files that the snapshot ("rd") shares.
#include "console/cmds.h"
#include "console/mnt.h"

#include "board/relay.h"
#include "runtime/print.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads the whole file in one pass into a buffer that grows with it, so a
// file that grows meanwhile can overrun nothing. *text must be null: the
// text is always allocated here (the caller frees it).
int prof_getRelayMisc(char **text, const char *path)
{
    if (!text || *text)
        return -EINVAL;
    FILE *f = std::fopen(path, "r");
    if (!f)
        return -errno;
    size_t size = 0, room = 0;
    char *buf = nullptr;
    for (;;) {
        // Keeps at least 1024 bytes free for reading plus one for the terminator. The buffer
        // starts at 4096 bytes and doubles: with 3072 already read only 1024 are left, so it grows
        // to 8192 first.
        if (room - size < 1025) {
            size_t grown = room ? room * 2 : 4096;
            // A failed realloc leaves the old block valid, so p is kept apart from buf and the
            // text read so far can still be ended and returned.
            char *p = static_cast<char *>(std::realloc(buf, grown));
            if (!p)
                break;
            buf = p;
            room = grown;
        }
        size_t n = std::fread(buf + size, 1, room - size - 1, f);
        if (n == 0)
            break;
        size += n;
    }
    std::fclose(f);
    // An empty file leaves *text null, so callers that stop on n <= 0 have nothing to free.
    if (size == 0) {
        std::free(buf);
        return 0;
    }
    buf[size] = '\0';
    *text = buf;
    return static_cast<int>(size);
}

// A write that reports 0 becomes -EIO, so only a positive result means success; negative codes
// pass through unchanged.
int prof_setRelayDump(const char *text)
{
    if (!text)
        return -1;
    int n = board_relay_dump(text);
    return n < 1 ? (n < 0 ? n : -EIO) : n;
}

// The search starts at word 1 to leave out the command's own name, and matches anywhere in a word.
// The result points at the match, so callers add the needle's length to reach a value: "port=" and
// + 5.
const char *mnt_getargline(const par_args *block, const char *needle)
{
    for (i32 i = 1; i < block->count; i++)
        if (const char *p = std::strstr(block->word[i], needle))
            return p;
    return nullptr;
}

static int read_relay(const char *name, char **text)
{
    *text = nullptr;
    // Whatever c_str() points into lives until this full expression ends, so the path stays valid
    // during the read.
    return prof_getRelayMisc(text, board_relay_file(name).c_str());
}

void mnt_ProcRelayPorts(par_args *block)
{
    mt_printf("\r\n");
    if (block->count < 2) {
        mt_printf("\n\r [usage] rp[ort] port-number|all");
        return;
    }
    bool all = std::strcmp(block->word[1], "all") == 0;
    int port = all ? -1 : static_cast<int>(char2num(block->word[1]));
    char *text;
    int n = read_relay("relay_ports", &text);
    if (n <= 0) {
        mt_printf("driver is not support!\n\r");
        return;
    }
    if (all) {
        mnt_DumpPrint(text, static_cast<u32>(n));
    } else {
        char key[16];
        // The port is padded to five columns: 80 becomes "   80:", which cannot match inside
        // "10080:".
        std::snprintf(key, sizeof key, "%5u:", static_cast<unsigned>(port));
        const char *hit = std::strstr(text, key);
        // The first line serves as the heading above the port's own line.
        const char *eol = std::strstr(text, "\n\r");
        if (!hit) {
            mt_printf("%d, not registered relay port!\n\r", port);
        } else if (!eol) {
            mt_printf("un-recognized format!\n\r");
        } else {
            const char *end = std::strstr(hit, "\n\r");
            int head = static_cast<int>(eol - text), line = static_cast<int>(end ? end - hit : std::strlen(hit));
            // The precision stops each print at its line's end, as text runs on beyond it.
            mt_printf("%.*s\n\r", head < 159 ? head : 159, text);
            mt_printf("%.*s\n\r", line < 159 ? line : 159, hit);
        }
    }
    std::free(text);
}

void mnt_ProcRelayCrypto()
{
    mt_printf("\r\n");
    char *text;
    int n = read_relay("relay_crypt", &text);
    if (n <= 0) {
        mt_printf("driver is not support!\n\r");
        return;
    }
    mnt_DumpPrint(text, static_cast<u32>(n));
    std::free(text);
}

void mnt_ProcRelayStat()
{
    char *text;
    int n = read_relay("relay_stat", &text);
    if (n <= 0) {
        mt_printf("\r\n");
        mt_printf("driver is not support!\n\r");
        return;
    }
    static const char label[] = "TOTAL PACKETS:";
    if (const char *p = std::strstr(text, label)) {
        // sizeof counts the terminator, hence the - 1 to land just after the colon.
        p += sizeof label - 1;
        if (*p)
            p++;
        // Counters that sscanf does not reach stay 0 and are printed so.
        unsigned long v[5] = {0, 0, 0, 0, 0};
        std::sscanf(p, " %lu %lu %lu %lu %lu", &v[0], &v[1], &v[2], &v[3], &v[4]);
        mt_printf("\r\n");
        mt_printf(" STAT:         RX         TX       DROP  DROP_SSRC     MC_GEN\n\r");
        mt_printf("       %10lu %10lu %10lu %10lu %10lu\n\r", v[0], v[1], v[2], v[3], v[4]);
    }
    std::free(text);
}

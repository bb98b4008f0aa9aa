// Bench relay driver: takes every request and writes it to a log that the
// tests read.
#include "board/relay.h"
#include "board/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace {
bool known(u32 request)
{
    switch (request) {
    case RELAY_REQ_INIT: case RELAY_REQ_BIND: case RELAY_REQ_BIND_SHARED:
    case RELAY_REQ_FREE_SHARED: case RELAY_REQ_ADD_RULE: case RELAY_REQ_DEL_RULE:
    case RELAY_REQ_TRACE: case RELAY_REQ_MAKE_KEY: case RELAY_REQ_IPSEC_SA:
        return true;
    default:
        return false;
    }
}

u32 get_le(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// The bench driver's faults, from board_path("/var/bench/relay.faults"),
// read at each call: a line "absent" (the open fails), lines
// "refuse <code>" (that request fails with EINVAL) and "<word> <n>" values.
// True at the first line of the word that accept takes (the count of
// fields read, the number).
template <typename Accept>
bool scan_faults(const char *what, Accept accept)
{
    FILE *f = fopen(board_path("/var/bench/relay.faults").c_str(), "re");
    if (!f) return false;
    char line[64];
    bool hit = false;
    while (!hit && fgets(line, sizeof line, f)) {
        char word[16] = {};
        unsigned n = 0;
        const int k = sscanf(line, "%15s %u", word, &n);
        hit = k >= 1 && std::strcmp(word, what) == 0 && accept(k, n);
    }
    fclose(f);
    return hit;
}

bool fault(const char *what, u32 code)
{
    return scan_faults(what, [&](int k, unsigned n) { return k == 1 || n == code; });
}

// The number of a faults-file line "<word> <n>"; false without one.
bool fault_value(const char *what, u32 *value)
{
    return scan_faults(what, [&](int k, unsigned n) {
        if (k != 2) return false;
        *value = n;
        return true;
    });
}

// The trace text: the set text, cut to the area the block offers.
int trace_answer(u8 *b, u32 size)
{
    if (size < 8) {
        errno = EINVAL;
        return -1;
    }
    u32 room = get_le(b + 4);
    if (room > size - 8)
        room = size - 8;
    u32 n = 0;
    if (FILE *f = fopen(board_path("/var/bench/relay.trace").c_str(), "re")) {
        n = u32(fread(b + 8, 1, room, f));
        fclose(f);
    }
    u32 told = n;
    fault_value("tracelen", &told);
    b[4] = u8(told);
    b[5] = u8(told >> 8);
    b[6] = u8(told >> 16);
    b[7] = u8(told >> 24);
    return 0;
}

// Key material never reaches the log: the derivation's input, output and
// key areas and a security association's key field are written as "x".
bool secret(u32 request, u32 i)
{
    if (request == RELAY_REQ_MAKE_KEY)
        return (i >= RELAY_KEY_INPUT && i < RELAY_KEY_INPUT_LEN) || (i >= 4108 && i < 4172) || (i >= 4176 && i < 4184);
    if (request == RELAY_REQ_IPSEC_SA) return i >= 20 && i < 84;
    return false;
}
} // namespace

int board_relay_open()
{
    if (fault("absent", 0)) {
        errno = ENOENT;
        return -1;
    }
    std::string dir = board_path("/var/bench");
    mkdir(board_path("/var").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    return open((dir + "/relay.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
}

int board_relay_ioctl(int fd, u32 request, void *block, u32 size)
{
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (!known(request)) {
        errno = EINVAL;
        return -1;
    }
    if (!block && size) {
        errno = EFAULT;
        return -1;
    }
    auto *b = static_cast<u8 *>(block);
    if (fault("refuse", request)) {
        errno = EINVAL;
        return -1;
    }
    static const char hex[] = "0123456789abcdef";
    std::string line = "request " + std::to_string(request) + " " + std::to_string(size) + " ";
    // The trace block is an answer area: its two words are all it asks.
    const u32 shown = request == RELAY_REQ_TRACE && size > 8 ? 8 : size;
    line.reserve(line.size() + size_t(shown) * 2 + 1);
    for (u32 i = 0; i < shown; ++i) {
        if (secret(request, i)) {
            line += "xx";
            continue;
        }
        line += hex[b[i] >> 4];
        line += hex[b[i] & 15];
    }
    line += '\n';
    if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
        return -1;
    if (request == RELAY_REQ_MAKE_KEY) {
        // The transformation is the driver's; the bench hands the input back.
        if (size < RELAY_KEY_INPUT_LEN + 4) {
            errno = EINVAL;
            return -1;
        }
        u32 n = get_le(b + RELAY_KEY_INPUT_LEN);
        if (n > RELAY_KEY_AREA) {
            errno = EINVAL;
            return -1;
        }
        std::memmove(b + RELAY_KEY_OUTPUT, b + RELAY_KEY_INPUT, n);
    }
    if (request == RELAY_REQ_TRACE)
        return trace_answer(b, size);
    return 0;
}

int board_relay_dump(const char *text)
{
    int n = relay_dump_write(text);
    std::string line = std::string("dump ") + text + "\n";
    int fd = open(board_path("/var/bench/relay.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line.data(), line.size()) < 0) {
            // The log is the bench's record only; the driver's answer stands.
        }
        close(fd);
    }
    return n;
}

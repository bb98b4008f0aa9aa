/*
 * Asks one server for the IPv4 addresses of a name over a single UDP datagram. dnsquery draws an
 * id, has dns_makequery lay out the question, sends it once and then receives until
 * dns_parse_answer accepts a datagram as the answer, fails it, or the time runs out. The parser
 * walks questions and records in message order, using dns_copy_name both to decode names and to
 * step over them. One buffer serves query and answers, and the only state kept between calls is
 * the locked fallback counter for ids.
 */
#include "runtime/dns.h"

#include "board/clock.h"
#include "runtime/rawframe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr u32 DNS_HDR = 12;
constexpr u32 DNS_MAX_NAME = 255;
// A name is at most 255 bytes; more pointers than that can only be a loop.
constexpr int DNS_MAX_HOPS = 128;

std::mutex g_dns_id_lock;
u16 g_dns_id_counter = 1;

bool _name_is_host(const char *name)
{
    return name && name[0] && !(name[0] == '.' && name[1] == 0);
}

} // namespace

u16 dns_gettid(int next)
{
    // Ids an off-path sender cannot guess; the counter is only the fallback
    // of a kernel without random bytes.
    u16 id = 0;
    // Zero stands for no id yet, so a drawn zero is drawn again, and so is a failed call, which
    // GRND_NONBLOCK makes return at once instead of waiting for the kernel's pool.
    for (int tries = 0; tries < 4 && id == 0; ++tries)
        if (getrandom(&id, sizeof id, GRND_NONBLOCK) != ssize_t(sizeof id))
            id = 0;
    std::lock_guard<std::mutex> g(g_dns_id_lock);
    if (id == 0) {
        // After 65535 the counter wraps to 0, which becomes 1 here; with next 0 the same id is
        // handed out again.
        id = g_dns_id_counter ? g_dns_id_counter : 1;
        g_dns_id_counter = u16(id + (next ? 1 : 0));
    }
    return id;
}

int dns_makequery(u8 *buf, u32 cap, u16 id, const char *name)
{
    if (!_name_is_host(name) || cap < DNS_HDR + 1 + 4)
        return -3;
    std::memset(buf, 0, DNS_HDR);
    xxx_put16(buf, 0, id);
    xxx_put16(buf, 2, 0x0100);   // recursion desired
    xxx_put16(buf, 4, 1);        // one question
    u32 pos = DNS_HDR;
    const char *p = name;
    u32 wire = 1;                // the final zero byte
    while (*p) {
        const char *dot = std::strchr(p, '.');
        u32 n = dot ? u32(dot - p) : u32(std::strlen(p));
        // Refuses empty labels as in "a..b"; 63 is the limit because the top two bits of a length
        // byte mark pointers.
        if (n == 0 || n > 63)
            return -3;
        // Each label costs its length byte plus its characters: "ab.cd" comes to 1 + 3 + 3 = 7
        // bytes, final zero included.
        wire += n + 1;
        // The room check already reserves the zero byte and the four bytes of type and class
        // written after the loop.
        if (wire > DNS_MAX_NAME || pos + 1 + n + 1 + 4 > cap)
            return -3;
        buf[pos++] = u8(n);
        std::memcpy(buf + pos, p, n);
        pos += n;
        p += n;
        if (*p == '.') {
            ++p;  // one trailing dot names the root
        }
    }
    buf[pos++] = 0;
    xxx_put16(buf, pos, 1);      // A
    xxx_put16(buf, pos + 2, 1);  // IN
    return int(pos + 4);
}

int dns_copy_name(const u8 *msg, u32 msg_len, u32 pos, char *text, u32 *text_len)
{
    u32 out = 0;
    int used = -1;        // bytes at the start position, known at the first pointer or end
    u32 p = pos;
    int hops = 0;
    for (;;) {
        if (p >= msg_len)
            return -1;
        u8 c = msg[p];
        if (c == 0) {
            if (used < 0)
                used = int(p + 1 - pos);
            break;
        }
        if ((c & 0xC0) == 0xC0) {
            if (p + 1 >= msg_len || ++hops > DNS_MAX_HOPS)
                return -1;
            // Only the bytes up to the first pointer count for the caller: "www" and then a
            // pointer occupy 4 + 2 = 6 bytes, however far the jump leads.
            if (used < 0)
                used = int(p + 2 - pos);
            // The pointer is a 14-bit offset from the message start: C0 0C leads to 12, the first
            // byte after the header.
            p = (u32(c & 0x3F) << 8) | msg[p + 1];
            continue;
        }
        if (c >= 64)
            return -1;
        if (p + 1 + c > msg_len)
            return -1;
        // Counts the separating dot too; 255 characters leave the last of the 256 bytes for the
        // NUL.
        if (out + (out ? 1 : 0) + c > DNS_MAX_NAME)
            return -1;
        if (out)
            text[out++] = '.';
        for (u32 i = 0; i < c; ++i) {
            u8 ch = msg[p + 1 + i];
            // A dot or NUL inside a label would change what the text names.
            if (ch == 0 || ch == '.')
                return -1;
            text[out++] = char(ch);
        }
        p += 1 + c;
    }
    text[out] = 0;
    if (text_len)
        *text_len = out;
    return used;
}

namespace {
bool _same_name(const char *a, const char *b)
{
    // Compared without a trailing root dot and regardless of case.
    size_t la = std::strlen(a), lb = std::strlen(b);
    if (la && a[la - 1] == '.')
        --la;
    if (lb && b[lb - 1] == '.')
        --lb;
    return la == lb && strncasecmp(a, b, la) == 0;
}
} // namespace

int dns_parse_answer(const u8 *msg, u32 len, u16 id, const char *name, dns_record *records, i32 max,
                     i32 *stored)
{
    *stored = 0;
    // The top bit of byte 2 marks a response, so an echoed query is not taken for the answer.
    if (len < DNS_HDR || xxx_get16(msg, 0) != id || !(msg[2] & 0x80))
        return 1;
    const u32 rcode = msg[3] & 0x0F;
    u32 qd = xxx_get16(msg, 4);
    u32 an = xxx_get16(msg, 6);
    u32 pos = DNS_HDR;
    char text[DNS_MAX_NAME + 1];
    bool asked = false;
    for (u32 i = 0; i < qd; ++i) {
        int n = dns_copy_name(msg, len, pos, text, nullptr);
        if (n < 1 || pos + u32(n) + 4 > len)
            return -5;
        if (_same_name(text, name))
            asked = true;
        pos += u32(n) + 4;
    }
    // An error counts only if the reply repeats our question; otherwise the wait goes on.
    if (rcode != 0)
        return asked ? -6 : 1;

    // Holds the name whose addresses count now. An alias record replaces it, so in this single
    // pass address records match only after the alias that leads to them.
    char current[DNS_MAX_NAME + 1];
    std::strncpy(current, name, DNS_MAX_NAME);
    current[DNS_MAX_NAME] = 0;
    i32 count = 0;
    for (u32 i = 0; i < an && count < max; ++i) {
        int n = dns_copy_name(msg, len, pos, text, nullptr);
        if (n < 1 || pos + u32(n) + 10 > len)
            return -7;
        pos += u32(n);
        u16 type = xxx_get16(msg, pos);
        u16 cls = xxx_get16(msg, pos + 2);
        u32 ttl = xxx_get32(msg, pos + 4);
        u32 rdlen = xxx_get16(msg, pos + 8);
        pos += 10;
        if (pos + rdlen > len)
            return -7;
        if (_same_name(text, current)) {
            if (type == 1 && rdlen == 4) {
                if (records) {
                    records[count].ttl = ttl;
                    records[count].ip = xxx_get32(msg, pos);
                }
                ++count;
            } else if (type == 5 && cls == 1) {
                char target[DNS_MAX_NAME + 1];
                int t = dns_copy_name(msg, len, pos, target, nullptr);
                if (t < 1 || u32(t) > rdlen)
                    return -7;
                std::memcpy(current, target, sizeof current);
            }
        }
        pos += rdlen;
    }
    *stored = count;
    return 0;
}

int dnsquery(u32 server, const char *name, i32 no_wait, u32 timeout_ms, dns_record *results, i32 max)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (bind(s, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        close(s);
        return -2;
    }
    u16 id = dns_gettid(1);
    u8 buf[512];
    int qlen = dns_makequery(buf, sizeof buf, id, name);
    if (qlen < 0 || (!no_wait && max < 1)) {
        close(s);
        return -3;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    to.sin_addr.s_addr = htonl(server);
    if (sendto(s, buf, size_t(qlen), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) != qlen) {
        close(s);
        return -4;
    }
    if (no_wait) {
        sleep(1);
        close(s);
        return 0;
    }

    const u64 deadline = xxx_deadlineMs(timeout_ms);
    int result = -100;
    for (;;) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        // The socket does not block: queued datagrams are read first, and poll is entered only
        // when none is there.
        ssize_t n = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                break;
            u64 now = xxx_monoMs();
            if (now >= deadline)
                break;
            pollfd p{s, POLLIN, 0};
            board_poll_until(&p, 1, i64(deadline) * 1000);
            continue;
        }
        if (from.sin_addr.s_addr != to.sin_addr.s_addr || from.sin_port != to.sin_port)
            continue;
        i32 stored = 0;
        int rc = dns_parse_answer(buf, u32(n), id, name, results, max, &stored);
        if (rc < 0) {
            result = rc;
            break;
        }
        // A matching answer without address records does not end the wait; if nothing better
        // comes, the result stays -100.
        if (rc == 0 && stored > 0) {
            result = stored;
            break;
        }
    }
    close(s);
    return result;
}

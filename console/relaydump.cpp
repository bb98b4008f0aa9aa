// "rd"/"rdump": arms the relay driver's one-packet snapshot, waits for the
// packet, dumps it in hexadecimal and decodes its Ethernet, IP, UDP and
// RTP, RTCP or ESP headers.
//
// The frame comes as text from the driver, and its headers carry lengths of
// their own: every field is read only after checking that the capture (and,
// within an RTCP packet, the packet) holds it, and decoding stops at the
// first one that is missing.
#include "console/cmds.h"
#include "console/mnt.h"
#include "console/relaydump.h"

#include "board/relay.h"
#include "channel/dsp/relay.h"
#include "runtime/lineif.h"
#include "runtime/netif.h"
#include "runtime/print.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

const char *dmp_getindex(const char *text, u32 index) { return text + 2 * static_cast<size_t>(index); }

u32 dmp_atoi8(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<u32>(digit - '0');
    if (digit >= 'a' && digit <= 'f')
        return static_cast<u32>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F')
        return static_cast<u32>(digit - 'A' + 10);
    return 0;
}

// Each digit shifts the value by four bits: "1f" gives 1 << 4 | 15 = 31. Eight digits fill a u32.
// Nothing here checks that n characters are present; the caller must know it.
static u32 digits(const char *p, int n)
{
    u32 v = 0;
    for (int i = 0; i < n; i++)
        v = v << 4 | dmp_atoi8(p[i]);
    return v;
}

u32 dmp_atou8(const char *p) { return digits(p, 2); }
u32 dmp_atou16(const char *p) { return digits(p, 4); }
u32 dmp_atou24(const char *p) { return digits(p, 6); }
u32 dmp_atou32(const char *p) { return digits(p, 8); }

// p[7] is the character after the seven of "packet:". A text that ends at the mark is not a
// capture yet, and the command goes on polling.
bool dmp_IsCapture(const char *text)
{
    const char *p = text ? std::strstr(text, "packet:") : nullptr;
    return p && p[7] != '\0';
}

namespace {

// Formats a piece of text and hands it to the sink, so the decoders need not know where it goes.
// Only a reference to the sink is kept, so the sink must outlive the printer.
class Printer {
public:
    explicit Printer(const dmp_sink &sink) : sink_(sink) {}

    // The hidden this is argument 1 for the attribute, so the format is argument 2 and its values
    // start at 3.
    void operator()(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[320];
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        // vsnprintf returns the length that the whole text would have had, so a longer one is
        // clamped to the 319 characters stored. An error or an empty text sends nothing.
        if (n > 0)
            sink_.put(sink_.ctx, text, static_cast<u32>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
    }
    void pause() const
    {
        if (sink_.pace)
            usleep(1);
    }

private:
    const dmp_sink &sink_;
};

// The captured frame: digit pairs, byte 0 first.
struct Frame {
    // Points into the driver's text and is not owned. There are two digits for each of the frame's
    // bytes.
    const char *hex;
    u32 bytes;

    // Compares by subtraction, so that a large pos or n cannot wrap round. With 60 bytes, pos 58
    // and n 4, only 60 - 58 = 2 are left and the answer is false.
    bool holds(u32 pos, u32 n) const { return pos <= bytes && n <= bytes - pos; }
    // This reader and the ones below do no check of their own: holds() must have passed for the
    // same range.
    u32 u8at(u32 pos) const { return dmp_atou8(dmp_getindex(hex, pos)); }
    u32 u16at(u32 pos) const { return dmp_atou16(dmp_getindex(hex, pos)); }
    u32 u24at(u32 pos) const { return dmp_atou24(dmp_getindex(hex, pos)); }
    u32 u32at(u32 pos) const { return dmp_atou32(dmp_getindex(hex, pos)); }
    // Returns out so that the call can stand as a print argument. Sixteen characters hold the
    // longest address and its terminator; two addresses in use together need two buffers.
    const char *dotted(u32 pos, char *out, size_t size) const
    {
        std::snprintf(out, size, "%u.%u.%u.%u", u8at(pos), u8at(pos + 1), u8at(pos + 2), u8at(pos + 3));
        return out;
    }
};

// Words 7, 9 and 10 of the text before "packet:": the IP header's offset
// and the capture time.
struct DumpWords {
    long ip_offset = 0;
    unsigned long seconds = 0;
    unsigned long micros = 0;
};

// Counts words from 1 and stops at end, so the frame's digits after the mark are not taken for
// words. A text with fewer words leaves the missing values at zero.
DumpWords dump_words(const char *text, const char *end)
{
    DumpWords w;
    int n = 0;
    const char *p = text;
    while (p < end) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p)))
            p++;
        if (p >= end)
            break;
        const char *start = p;
        while (p < end && !std::isspace(static_cast<unsigned char>(*p)))
            p++;
        n++;
        char word[24];
        // The word is copied and terminated so that the conversion cannot run past end; anything
        // beyond 23 characters is dropped.
        size_t len = static_cast<size_t>(p - start) < sizeof word - 1 ? static_cast<size_t>(p - start) : sizeof word - 1;
        std::memcpy(word, start, len);
        word[len] = '\0';
        if (n == 7)
            w.ip_offset = std::strtol(word, nullptr, 10);
        else if (n == 9)
            w.seconds = std::strtoul(word, nullptr, 10);
        else if (n == 10)
            w.micros = std::strtoul(word, nullptr, 10);
    }
    return w;
}

// Positions count digits while the printed offsets count bytes: a row takes 32 digits, so the
// second one starts at digit 32 and is labelled 0010.
void hex_dump(const char *data, size_t n, Printer &out)
{
    for (size_t at = 0; at < n; at += 32) {
        // Sixteen groups of a space and two digits, and the terminator.
        char row[3 * 16 + 1];
        size_t r = 0;
        for (size_t i = at; i < at + 32 && i < n; i += 2) {
            row[r++] = ' ';
            row[r++] = data[i];
            // With an odd number of digits the last one is printed alone.
            if (i + 1 < n)
                row[r++] = data[i + 1];
        }
        row[r] = '\0';
        out("%04x:%s\n\r", static_cast<unsigned>(at / 2), row);
        out.pause();
    }
}

void capture_time(const DumpWords &w, Printer &out)
{
    time_t t = static_cast<time_t>(w.seconds);
    // localtime_r returns null for a time it cannot express as a date; the line is then left out
    // and the rest of the printout goes on.
    struct tm tm {};
    if (!localtime_r(&t, &tm))
        return;
    // The microseconds are split into milliseconds and the remainder: 250125 prints as 250.125.
    out("capture time: %04d/%02d/%02d, %02d:%02d:%02d-%u.%u \n\r", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<unsigned>(w.micros / 1000), static_cast<unsigned>(w.micros % 1000));
}

// Report blocks from at to the packet's end (as its length gives it);
// false at the first one that the capture cuts.
bool report_blocks(const Frame &f, u32 at, u32 packet_end, Printer &out)
{
    // The first test keeps the subtraction from wrapping when the packet ends before at. A block
    // takes 24 bytes, so a shorter remainder ends the loop and still counts as success.
    while (packet_end > at && packet_end - at > 23) {
        if (!f.holds(at, 24))
            return false;
        out("   [report block]\n\r");
        out("             ssrc: %08x\n\r", f.u32at(at));
        out("    fraction lost: %d\n\r", static_cast<int>(f.u8at(at + 4)));
        out("      cum. number: %d\n\r", static_cast<int>(f.u24at(at + 5)));
        out("      seq. cycles: %d\n\r", static_cast<int>(f.u16at(at + 8)));
        out("   highest cycles: %d\n\r", static_cast<int>(f.u16at(at + 10)));
        out("       int-jitter: %ul\n\r", f.u32at(at + 12));
        out("     last SR time: %ul\n\r", f.u32at(at + 16));
        out("         SR delay: %ul\n\r", f.u32at(at + 20));
        at += 24;
    }
    return true;
}

// SDES chunks from at to the packet's end; false at the first chunk or
// item text that the capture or the packet cuts.
bool sdes_chunks(const Frame &f, u32 at, u32 packet_end, Printer &out)
{
    // Six bytes must remain: four for the ssrc, one for the value printed as cname and one for the
    // text's length.
    while (packet_end > at && packet_end - at > 5) {
        if (!f.holds(at, 6))
            return false;
        const u32 length = f.u8at(at + 5);
        out("             ssrc: %08x\n\r", f.u32at(at));
        out("            cname: %d\n\r", static_cast<int>(f.u8at(at + 4)));
        out("              len: %d\n\r", static_cast<int>(length));
        // An empty item ends the list but is no failure, so rtcp() goes on with the next packet.
        if (length == 0)
            return true;
        // The text has to fit both the packet and the capture. The subtraction cannot wrap,
        // because the loop condition has shown that six bytes are there.
        if (packet_end - (at + 6) < length || !f.holds(at + 6, length))
            return false;
        // The length comes from a single byte, so it is at most 255 and the terminator still fits.
        char name[256];
        for (u32 i = 0; i < length; i++)
            name[i] = static_cast<char>(f.u8at(at + 6 + i));
        name[length] = '\0';
        out("             name: %s\n\r", name);
        // Steps over the six fixed bytes and the text: a length of 10 puts the next chunk 16 bytes
        // on.
        at += 6 + length;
    }
    return true;
}

// A compound RTCP packet of len bytes from at, packet after packet.
void rtcp(const Frame &f, u32 at, u32 len, Printer &out)
{
    for (u32 done = 0; done < len;) {
        const u32 s = at + done;
        if (!f.holds(s, 4))
            return;
        out("\n\r [rtcp head]\n\r");
        // The length field counts 32-bit words less one: 6 gives (6 + 1) * 4 = 28 bytes, a sender
        // report without report blocks. The added one keeps plen at 4 or more, so the loop always
        // advances.
        const u32 plen = (f.u16at(s + 2) + 1) * 4, end = s + plen;
        switch (f.u8at(s + 1)) {
        case 200:
            out("  [sender report packet]\n\r");
            // Both the length that the packet claims and the bytes captured must cover the fixed
            // part. If either falls short, decoding of the whole compound packet ends.
            if (plen < 28 || !f.holds(s, 28))
                return;
            out("       ssrc: %08x\n\r", f.u32at(s + 4));
            out("   NTP time: %08x%08x\n\r", f.u32at(s + 8), f.u32at(s + 12));
            out("  timestamp: %ul\n\r", f.u32at(s + 16));
            out("    packets: %ul\n\r", f.u32at(s + 20));
            out("     octets: %ul\n\r", f.u32at(s + 24));
            // Report blocks follow the 28 fixed bytes here, but only 8 in a receiver report, which
            // has no sender counters.
            if (!report_blocks(f, s + 28, end, out))
                return;
            break;
        case 201:
            out("  receiver report packet\n\r");
            if (plen < 8 || !f.holds(s, 8))
                return;
            out("       ssrc: %08x\n\r", f.u32at(s + 4));
            if (!report_blocks(f, s + 8, end, out))
                return;
            break;
        case 202:
            out("  source description packet\n\r");
            if (!sdes_chunks(f, s + 4, end, out))
                return;
            break;
        // Goodbye, application defined and unknown packets are only named; plen then carries the
        // loop past their contents.
        case 203:
            out("  goodbye packet\n\r");
            break;
        case 204:
            out("  application defined packet\n\r");
            break;
        default:
            out("  unknown packet\n\r");
            break;
        }
        out("   rtcp_len: %d\n\r", static_cast<int>(plen));
        done += plen;
    }
}

void rtp(const Frame &f, u32 at, u32 len, Printer &out)
{
    // The fixed header is 12 bytes; the optional csrc words are checked one by one further down.
    if (!f.holds(at, 12))
        return;
    // The first byte packs version, extension flag and csrc count, the second marker and payload
    // type: 80 hex is version 2 with no csrc, and 88 hex is payload 8 with the marker set.
    const u32 b0 = f.u8at(at), b1 = f.u8at(at + 1);
    out("\n\r [rtp head]\n\r");
    out("   version: %d, ext=%s cc=%d\n\r", static_cast<int>(b0 >> 6), (b0 & 0x10) ? "yes" : "no",
        static_cast<int>(b0 & 0x0F));
    out("    payload: %d, marker=%s\n\r", static_cast<int>(b1 & 0x7F), (b1 & 0x80) ? "yes" : "no");
    out("   sequence: %u\n\r", f.u16at(at + 2));
    out("  timestamp: %ul\n\r", f.u32at(at + 4));
    out("       ssrc: %08x\n\r", f.u32at(at + 8));
    // From here len shrinks to the payload's size: 172 bytes with two csrc words leave 172 - 12 -
    // 8 = 152. It cannot wrap, as len spans the rest of the frame and each part is checked with
    // holds() before it is taken off.
    len -= 12;
    for (u32 i = 0, pos = at + 12; i < (b0 & 0x0F); i++, pos += 4) {
        if (!f.holds(pos, 4))
            return;
        out("       csrc: %08x\n\r", f.u32at(pos));
        len -= 4;
    }
    out("      p_len: %d\n\r", static_cast<int>(len));
}

// Goes from the outer header inwards, each check guarding the reads after it. The IP header is
// found by the offset from the driver's text, not by the Ethernet type.
void decode(const Frame &f, long ip_offset, const dmp_options &opt, Printer &out)
{
    if (!f.holds(0, 14))
        return;
    out("\n\r [ethernet head]\n\r");
    // The MAC addresses are already hexadecimal text, so twelve digits, or six bytes, are printed
    // straight from the capture.
    out("   dest-mac: %.12s\n\r", dmp_getindex(f.hex, 0));
    out("    src-mac: %.12s\n\r", dmp_getindex(f.hex, 6));
    out("       type: %04x\n\r", f.u16at(12));
    out("       len : %d\n\r", static_cast<int>(f.bytes));
    // The offset is tested while still a long; narrowed to u32 first, a negative or huge one could
    // pass for another position.
    if (ip_offset < 0 || static_cast<unsigned long>(ip_offset) > f.bytes)
        return;
    const u32 ip = static_cast<u32>(ip_offset);
    if (!f.holds(ip, 20))
        return;
    char a[16], b[16];
    // The low four bits count 32-bit words: a first byte of 45 hex gives 5 * 4 = 20 bytes. IP
    // options raise the count and so move the UDP header.
    const u32 hd_len = (f.u8at(ip) & 0x0F) * 4, protocol = f.u8at(ip + 9);
    out("\n\r [ip head]\n\r");
    out("    version: %d\n\r", static_cast<int>(f.u8at(ip) >> 4));
    out("     hd_len: %d\n\r", static_cast<int>(hd_len));
    out("        tos: %02x\n\r", f.u8at(ip + 1));
    out("      t_len: %d\n\r", static_cast<int>(f.u16at(ip + 2)));
    out("         id: %04x\n\r", f.u16at(ip + 4));
    out("        ttl: %02x\n\r", f.u8at(ip + 8));
    out("   protocol: %d\n\r", static_cast<int>(protocol));
    out("   checksum: %04x\n\r", f.u16at(ip + 10));
    out("     src-ip: %s\n\r", f.dotted(ip + 12, a, sizeof a));
    out("    dest-ip: %s\n\r", f.dotted(ip + 16, b, sizeof b));
    const u32 udp = ip + hd_len;
    if (!f.holds(udp, 8))
        return;
    out("\n\r [udp head]\n\r");
    out("   src-port: %d\n\r", static_cast<int>(f.u16at(udp)));
    out("  dest-port: %d\n\r", static_cast<int>(f.u16at(udp + 2)));
    out("      t_len: %d\n\r", static_cast<int>(f.u16at(udp + 4)));
    out("   checksum: %04x\n\r", f.u16at(udp + 6));
    // 17 is the protocol number of UDP; for other protocols no payload is decoded.
    if (protocol != 17)
        return;
    // The check on the UDP header has shown that payload lies within the frame, so the subtraction
    // cannot wrap. len runs to the end of the capture and does not use the UDP length field.
    const u32 payload = udp + 8, len = f.bytes - payload;
    if (opt.type == DMP_ESP)
        return;
    if (opt.type == DMP_UDPENCAP) {
        if (!f.holds(payload, 8))
            return;
        out("\n\r [udp-encapsulated]\n\r");
        out("        spi: %08x\n\r", f.u32at(payload));
        out("   sequence: %08x\n\r", f.u32at(payload + 4));
    } else if (opt.rtcp) {
        rtcp(f, payload, len, out);
    } else {
        rtp(f, payload, len, out);
    }
}

} // namespace

void dmp_PrintCapture(const char *text, const dmp_options &options, const dmp_sink &sink)
{
    const char *mark = text ? std::strstr(text, "packet:") : nullptr;
    if (!mark)
        return;
    const char *data = mark + 7;
    size_t n = std::strlen(data);
    // The driver may end its text with a line end, which is no byte.
    while (n > 0 && std::isspace(static_cast<unsigned char>(data[n - 1])))
        n--;
    Printer out(sink);
    hex_dump(data, n, out);
    const DumpWords w = dump_words(text, mark);
    capture_time(w, out);
    if (options.decode) {
        // An odd last digit makes no byte: 121 digits give 60. The cap leaves ample room for the
        // decoder's u32 sums on positions.
        const size_t bytes = n / 2;
        decode(Frame{data, bytes > 0xFFFFFFF ? 0xFFFFFFFu : static_cast<u32>(bytes)}, w.ip_offset, options, out);
    }
}

// ---- the command -------------------------------------------------------------

namespace {

// Longest wait for room on the console's print queue per line: the line
// monitor drains it every few milliseconds.
constexpr u32 kRoomWaitMs = 2000;

void to_console(void *, const char *text, u32 length) { LI_PutStringPrnWait(0, text, length, kRoomWaitMs); }

void usage()
{
    static const char *const lines[] = {
        "simple packet snapshot\n\r",
        " usage : rd[ump] port=port-num [ip=ip-address] [src|dest] [rx|tx]\n\r",
        "              [crypto] [stop] [decode] [esp|udpencap|rtp|rtcp] [wait=seconds]\n\r",
        "  arguments:\n\r",
        "   port-num: the udp port to capture\n\r",
        "   ip-address: ip address in dotted decimal, default=local\n\r",
        "   src|dest: target in ip/udp layer, source or destination, default=dest\n\r",
        "   rx|tx: machine in tcp/ip machines, rx or tx machine, default=rx\n\r",
        "   crypto: before the crypto engine or after, default=after crypto engine\n\r",
        "   decode: decode rtp/rtcp header information, default=not\n\r",
        "   esp|udpencap|rtp|rtcp: specifies the packet type\n\r",
        "   wait: waiting time in seconds, default=0.1 second\n\r",
        "   stop: deactivate capture\n\r",
    };
    for (const char *l : lines)
        LI_PutStringPrnWait(0, l, static_cast<u32>(std::strlen(l)), kRoomWaitMs);
}

} // namespace

// Parses the arguments, which may come in any order, before it arms the driver, so a bad address
// or a missing port returns with nothing armed. It then polls for a capture, prints it and
// disarms.
void mnt_ProcRelayDump(par_args *block)
{
    mt_printf("\r\n");
    if (block->count < 2 || mnt_getargline(block, "?") || mnt_getargline(block, "h")) {
        usage();
        return;
    }
    // Handled before the other arguments, so that stopping needs no port.
    if (mnt_getargline(block, "stop")) {
        prof_setRelayDump("stop");
        mt_printf("disable snapshot...\n\r");
        return;
    }
    u32 ip = 0;
    if (const char *v = mnt_getargline(block, "ip=")) {
        if (!ipv4_inet_atoh(v + 3, &ip)) {
            mt_printf(" invalid ip-address!\n\r");
            return;
        }
    } else {
        ip = ntohl(RdPsysHostIpAddr());   // kept in network order
    }
    const char *v = mnt_getargline(block, "port=");
    if (!v) {
        mt_printf("port number was not specified!\n\r");
        return;
    }
    // Keeps the low 16 bits: 65537 becomes 1, and a value without digits becomes 0.
    const int port = static_cast<int>(std::strtoul(v + 5, nullptr, 10) & 0xFFFF);
    const bool src = mnt_getargline(block, "src"), tx = mnt_getargline(block, "tx"),
               crypto = mnt_getargline(block, "crypto");
    dmp_options opt{};
    opt.decode = mnt_getargline(block, "decode");
    opt.type = mnt_getargline(block, "esp") ? DMP_ESP : mnt_getargline(block, "udpencap") ? DMP_UDPENCAP : DMP_PLAIN;
    // An explicit rtcp wins over rtp. With neither, the port decides by the custom that RTP takes
    // an even port and RTCP the odd one after it: 5005 is decoded as RTCP.
    opt.rtcp = mnt_getargline(block, "rtcp") ? true : mnt_getargline(block, "rtp") ? false : (port & 1) != 0;
    long long budget = 100;
    if ((v = mnt_getargline(block, "wait="))) {
        long w = std::strtol(v + 5, nullptr, 10);
        budget = 100LL * (w < 0 ? 0 : w > 0x7FFFFFFF ? 0x7FFFFFFF : w);
    }

    char filter[96];
    // With ip holding c0a8010a, port 5004 and the defaults, this gives "ip=c0a8010a port=5004 dest
    // dir=rx no".
    std::snprintf(filter, sizeof filter, "ip=%x port=%d %s dir=%s %s", ip, port, src ? "src" : "dest",
                  tx ? "tx" : "rx", crypto ? "crypto" : "no");
    int status = prof_setRelayDump(filter);
    if (status < 0) {
        mt_printf("mnt_ProcRelayDump, write, status=%d\n\r", status);
        return;
    }
    // The driver's file cannot be waited on: it is read once a millisecond.
    const std::string path = board_relay_file("relay_dump");
    char *text = nullptr;
    // A read that is empty or holds no capture yet is freed and tried again; a read error ends the
    // wait at once.
    while (budget > 0) {
        usleep(1000);
        budget--;
        // Must be null on each turn, because prof_getRelayMisc() refuses a pointer that is already
        // set.
        char *t = nullptr;
        int n = prof_getRelayMisc(&t, path.c_str());
        if (n < 0) {
            mt_printf("mnt_ProcRelayDump, read, status=%d\n\r", n);
            break;
        }
        if (n > 0 && dmp_IsCapture(t)) {
            // The buffer now belongs to text and is freed after printing; the break skips the free
            // below.
            text = t;
            break;
        }
        std::free(t);
    }
    if (text) {
        dmp_PrintCapture(text, opt, dmp_sink{to_console, nullptr, true});
        std::free(text);
    }
    // The snapshot ends with the command that armed it, whatever became of it.
    prof_setRelayDump("stop");
}

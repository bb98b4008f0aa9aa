// The relay snapshot: the decoder against frames worked out by hand, one per
// packet kind, cut and lying captures, and "rd" through the shell with a
// thread standing for the driver.
#include "console/buls.h"
#include "console/cmds.h"
#include "console/mnt.h"
#include "console/relaydump.h"
#include "console_support.h"
#include "board/relay.h"
#include "channel/dsp/relay.h"
#include "runtime/netident.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace console_test;

namespace {

// Ethernet: dest 02:00:5e:10:20:30, src 02:00:00:00:00:01, IPv4.
const std::string ETH = "02005e102030" "020000000001" "0800";

// IPv4 header, 20 bytes: t_len, id 1234, ttl 0x40, protocol, checksum abcd,
// 10.10.10.2 -> 10.10.10.246.
std::string ip(const char *t_len, const char *protocol = "11")
{
    // The header must come to 40 hex digits, so t_len takes exactly four and protocol exactly two.
    // The cut and patched frames further down count on fixed offsets and would shift otherwise.
    return std::string("4500") + t_len + "1234" "0000" "40" + protocol + "abcd" "0a0a0a02" "0a0a0af6";
}

// SR with one report block (52 bytes), SDES with two chunks (20), BYE (8):
// a UDP payload of 80 bytes from port 5001 to 5005.
const std::string SR = "81c8000c" "11223344" "e1234567" "89abcdef" "00000064" "0000000a" "00000640"
                       "55667788" "05" "000102" "0001" "0203" "00000010" "12345678" "00010000";
// The length field 4 means (4 + 1) * 4 = 20 bytes. The low five bits of 81 announce one chunk
// while two follow, so the expected text, which shows both, holds the decoder to walking by length
// and not by the count.
const std::string SDES = "81ca0004" "11223344" "0102" "6162" "99aabbcc" "00000000";
// Length field 1: (1 + 1) * 4 = 8 bytes, the header word and one SSRC.
const std::string BYE = "81cb0001" "11223344";
// The lengths agree with each other: UDP 0x58 = 88 is 8 + 80, IP 0x6c = 108 is 20 + 88, and the 14
// Ethernet bytes make 122. The ports are 0x1389 = 5001 and 0x138d = 5005.
const std::string COMPOUND = ETH + ip("006c") + "1389" "138d" "0058" "0000" + SR + SDES + BYE;   // 122 bytes

// RTP from 5004 to 5004: V=2, X, CC=2, marker, PT 96, seq 258, ts 1000,
// two CSRCs and 4 payload bytes (66 bytes in all).
const std::string RTP = ETH + ip("0034") + "138c" "138c" "0020" "0000" + "92e00102" "000003e8" "deadbeef" +
                        "00000001" "00000002" "ffffffff";

// Holds for the cut and patched variants of COMPOUND as well, as long as the UDP header is whole:
// the 88 is the header's own field 0x0058, not what was captured.
const std::string UDP_HEAD_5005 = "\n\r [udp head]\n\r   src-port: 5001\n\r  dest-port: 5005\n\r      t_len: 88\n\r"
                                  "   checksum: 0000\n\r";

// len is the number of captured bytes, Ethernet header included, and t_len is what the IP header
// claims. They are separate because a cut frame keeps its claim: 96 bytes captured still show
// t_len 108. The protocol is printed in decimal, so hex 11 in the frame is 17 here.
std::string eth_ip_head(int len, int t_len, int protocol = 17)
{
    return "\n\r [ethernet head]\n\r   dest-mac: 02005e102030\n\r    src-mac: 020000000001\n\r       type: 0800\n\r"
           "       len : " + std::to_string(len) + "\n\r"
           "\n\r [ip head]\n\r    version: 4\n\r     hd_len: 20\n\r        tos: 00\n\r      t_len: " +
           std::to_string(t_len) + "\n\r         id: 1234\n\r        ttl: 40\n\r   protocol: " + std::to_string(protocol) +
           "\n\r   checksum: abcd\n\r     src-ip: 10.10.10.2\n\r    dest-ip: 10.10.10.246\n\r";
}

// Traced from SR: the loss count is three bytes, 000102 = 258, after the one-byte fraction 05. The
// next word splits into cycles 0001 and highest sequence 0203 = 515. The length field 0x0c gives
// (12 + 1) * 4 = 52.
const std::string SR_DECODED = "\n\r [rtcp head]\n\r  [sender report packet]\n\r       ssrc: 11223344\n\r"
                               "   NTP time: e123456789abcdef\n\r  timestamp: 100l\n\r    packets: 10l\n\r"
                               "     octets: 1600l\n\r   [report block]\n\r             ssrc: 55667788\n\r"
                               "    fraction lost: 5\n\r      cum. number: 258\n\r      seq. cycles: 1\n\r"
                               "   highest cycles: 515\n\r       int-jitter: 16l\n\r     last SR time: 305419896l\n\r"
                               "         SR delay: 65536l\n\r   rtcp_len: 52\n\r";
// The second chunk has item type 0 and length 0, and for an empty item no name line is expected.
// In the first, 6162 is the text "ab".
const std::string SDES_DECODED = "\n\r [rtcp head]\n\r  source description packet\n\r             ssrc: 11223344\n\r"
                                 "            cname: 1\n\r              len: 2\n\r             name: ab\n\r"
                                 "             ssrc: 99aabbcc\n\r            cname: 0\n\r              len: 0\n\r"
                                 "   rtcp_len: 20\n\r";
// The SSRC that the packet carries is not part of the expected text, just the title and the
// length.
const std::string BYE_DECODED = "\n\r [rtcp head]\n\r  goodbye packet\n\r   rtcp_len: 8\n\r";

// The driver's dump text: word 7 the IP header's offset, words 9 and 10 the
// capture time (2026-01-01 00:00:00 UTC and 123,040 microseconds).
std::string dump_text(const std::string &frame, int ip_offset = 14)
{
    // Two hex digits make one byte, so len is half the text. The words are counted from 1,
    // separated by blanks, and the frame follows "packet:" directly.
    return "snap port=5005 dir=rx filter=no len=" + std::to_string(frame.size() / 2) + " ip " +
           std::to_string(ip_offset) + " time 1767225600 123040 packet:" + frame;
}

// The text comes with a length and is appended by it, so no terminating NUL is assumed. ctx must
// be the std::string handed over in the sink.
void collect(void *ctx, const char *text, u32 length) { static_cast<std::string *>(ctx)->append(text, length); }

// Prints a capture from a buffer of exactly its size, so that a read past
// the text's end is a sanitizer report.
std::string print(const std::string &text, dmp_options opt)
{
    // Allocated by hand because a std::string may own more memory than its text, which would hide
    // a short overrun. The extra byte is the terminating NUL, which the decoder may read. The loop
    // over every cut ignores the returned text and depends on this buffer alone.
    char *exact = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(exact, text.c_str(), text.size() + 1);
    std::string out;
    dmp_PrintCapture(exact, opt, dmp_sink{collect, &out, false});
    std::free(exact);
    return out;
}

// The decoded headers alone: what follows the capture-time line.
std::string decoded(const std::string &text, dmp_options opt)
{
    std::string o = print(text, opt);
    // The time line ends in a blank before its line end, while the hex rows end right after their
    // last digit. The first " \n\r" is therefore the end of the time line, and adding 3 steps over
    // it.
    size_t at = o.find(" \n\r");
    return at == std::string::npos ? "<no time line>" : o.substr(at + 3);
}

class Decoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected capture times are written in UTC. Without a fixed zone they would depend on
        // the machine running the tests, and tzset makes the C library take up the changed
        // variable.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(Decoder, HexDumpAndCaptureTime)
{
    // The second option chooses RTCP over RTP and the third asks for decoding, which is off here.
    std::string o = print(dump_text(COMPOUND), {DMP_PLAIN, true, false});
    // 55 characters are one full row: 6 for the offset, 16 * 3 - 1 = 47 for the bytes and 2 for
    // the line end.
    EXPECT_EQ(o.substr(0, 55), "0000: 02 00 5e 10 20 30 02 00 00 00 00 01 08 00 45 00\n\r");
    // 122 bytes: seven rows of 16 and one of 10, then the time.
    EXPECT_NE(o.find("\n\r0060: "), std::string::npos);
    // Row 0x70 starts at byte 112, so 10 of the 122 bytes are left: the last two zeros of the SDES
    // and the 8 bytes of the BYE. 123040 microseconds appear as 123 milliseconds and 40
    // microseconds, the second part without leading zeros.
    EXPECT_NE(o.find("\n\r0070: 00 00 81 cb 00 01 11 22 33 44\n\rcapture time: 2026/01/01, 00:00:00-123.40 \n\r"),
              std::string::npos)
        << o;
    EXPECT_EQ(o.find("[ethernet head]"), std::string::npos) << "decoded without being asked";
    // A line end after the frame is no byte; an odd digit is shown alone.
    o = print("a b c d e f 0 h 0 7 packet:0a1\n", {DMP_PLAIN, false, false});
    // Words 9 and 10 are 0 and 7 here, hence the epoch and "0.7". The words between carry no
    // meaning for the time.
    EXPECT_EQ(o, "0000: 0a 1\n\rcapture time: 1970/01/01, 00:00:00-0.7 \n\r");
    // The first text is a filter line as "rd" writes it to the dump file, so polling must not take
    // it for an answer. The marker needs at least one digit behind it, and a single one is enough.
    EXPECT_FALSE(dmp_IsCapture("ip=a0a0af6 port=5005 dest dir=rx no"));
    EXPECT_FALSE(dmp_IsCapture("waiting packet:"));
    EXPECT_TRUE(dmp_IsCapture("packet:0"));
}

TEST_F(Decoder, HexReaders)
{
    const char *t = "0aFf12345678zz";
    // The index counts bytes, not characters: byte 3 starts at character 6.
    EXPECT_EQ(dmp_getindex(t, 3), t + 6);
    EXPECT_EQ(dmp_atou8(t), 0x0Au);
    EXPECT_EQ(dmp_atou16(t), 0x0AFFu);
    EXPECT_EQ(dmp_atou24(t + 2), 0xFF1234u);
    EXPECT_EQ(dmp_atou32(t + 4), 0x12345678u);
    // Characters that are no hex digits read as 0, the same result as a real zero, so a caller
    // cannot tell a bad digit from the value.
    EXPECT_EQ(dmp_atou8(t + 12), 0u);
    EXPECT_EQ(dmp_atoi8('g'), 0u);
}

// One capture per packet kind, each decoded as the headers give it.
TEST_F(Decoder, PacketKinds)
{
    // IP length 0x24 = 36 and 14 Ethernet bytes make 50. Behind the UDP header lie 8 bytes, the
    // SPI and the sequence number, which are printed for DMP_UDPENCAP and left out for DMP_ESP.
    const std::string encap = ETH + ip("0024") + "1194" "1194" "0010" "0000" "0000abcd" "00000007";
    // 80 announces no report blocks, and length field 1 gives 8 bytes, so the SSRC is followed
    // straight by the packet's length.
    const std::string rr = ETH + ip("0024") + "1389" "138d" "0010" "0000" "80c90001" "11223344";
    // Protocol 06 is TCP. The 8 bytes behind the IP header are still shown as a UDP head, with the
    // same ports and length as in rr, which is why both cases share udp_rr.
    const std::string tcp = ETH + ip("0028", "06") + "1389" "138d" "0010" "0000" "0000000000000000";
    const std::string UDP_4500 = "\n\r [udp head]\n\r   src-port: 4500\n\r  dest-port: 4500\n\r      t_len: 16\n\r"
                                       "   checksum: 0000\n\r";
    const std::string udp_rr = "\n\r [udp head]\n\r   src-port: 5001\n\r  dest-port: 5005\n\r      t_len: 16\n\r"
                               "   checksum: 0000\n\r";
    struct {
        const char *what;
        std::string frame;
        dmp_options opt;
        std::string want;
    } cases[] = {
        {"compound SR, SDES, BYE", COMPOUND, {DMP_PLAIN, true, true},
         eth_ip_head(122, 108) + UDP_HEAD_5005 + SR_DECODED + SDES_DECODED + BYE_DECODED},
        {"RTP with CSRCs", RTP, {DMP_PLAIN, false, true},
         eth_ip_head(66, 52) +
             "\n\r [udp head]\n\r   src-port: 5004\n\r  dest-port: 5004\n\r      t_len: 32\n\r   checksum: 0000\n\r"
             "\n\r [rtp head]\n\r   version: 2, ext=yes cc=2\n\r    payload: 96, marker=yes\n\r   sequence: 258\n\r"
             "  timestamp: 1000l\n\r       ssrc: deadbeef\n\r       csrc: 00000001\n\r       csrc: 00000002\n\r"
             "      p_len: 4\n\r"},
        {"receiver report", rr, {DMP_PLAIN, true, true},
         eth_ip_head(50, 36) + udp_rr +
             "\n\r [rtcp head]\n\r  receiver report packet\n\r       ssrc: 11223344\n\r   rtcp_len: 8\n\r"},
        {"UDP-encapsulated ESP", encap, {DMP_UDPENCAP, true, true},
         eth_ip_head(50, 36) + UDP_4500 + "\n\r [udp-encapsulated]\n\r        spi: 0000abcd\n\r"
                                                "   sequence: 00000007\n\r"},
        {"ESP: nothing past UDP", encap, {DMP_ESP, false, true}, eth_ip_head(50, 36) + UDP_4500},
        {"not UDP: the UDP head, then nothing", tcp, {DMP_PLAIN, true, true}, eth_ip_head(50, 40, 6) + udp_rr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decoded(dump_text(c.frame), c.opt), c.want) << c.what;
}

// Captures that end early or whose lengths lie: decoding stops with what
// it has printed, and nothing past the capture is read.
TEST_F(Decoder, CutAndLyingCaptures)
{
    // The three patches below change RTCP fields and keep the frame's size, so these heads stay
    // the same.
    const std::string head = eth_ip_head(122, 108) + UDP_HEAD_5005;
    std::string lying_sdes = COMPOUND;
    // The item's length byte becomes 255 inside a 20-byte packet. The length is printed, the name
    // is not.
    lying_sdes.replace(lying_sdes.find("01026162"), 4, "01ff");
    std::string lying_rtcp = COMPOUND;
    // Length field 0xffff claims 65536 * 4 = 262144 bytes. The decoder goes on reading 24-byte
    // report blocks: the 28 bytes of SDES and BYE give one, with 81ca0004 as its SSRC, 11 = 17 as
    // fraction and 223344 = 2241348 as count. The last 4 bytes are too few for another, and
    // decoding stops before the length line.
    lying_rtcp.replace(lying_rtcp.find("81c8000c"), 8, "81c8ffff");
    std::string lying_sr = COMPOUND;   // an SR shorter than its fields
    // Length field 0 makes the packet 4 bytes long, shorter than the 28 bytes of an SR's fixed
    // fields. The bytes are in the capture, yet no field may be printed.
    lying_sr.replace(lying_sr.find("81c8000c"), 8, "81c80000");
    // Cut right behind the 12-byte fixed RTP header, so no CSRC is left.
    std::string many_csrc = RTP.substr(0, (14 + 20 + 8 + 12) * 2);
    // Digit 84 is byte 42, the first of the RTP header. Changing 92 to 9f keeps the version and
    // the extension bit and raises the CSRC count from 2 to 15.
    many_csrc.replace(84, 2, "9f");
    // Byte offsets in COMPOUND, for reading the cuts: Ethernet from 0, IP from 14, UDP from 34, SR
    // from 42 with its report block from 70, SDES from 94, BYE from 114. A cut at 96 thus leaves 2
    // of the 4 bytes of the SDES header, and one at 80 leaves 10 of the 24 bytes of the block.
    struct {
        const char *what;
        std::string text;
        std::string want;
        // The CSRC case turns this off, the others rely on the default.
        bool rtcp = true;
    } cases[] = {
        {"cut inside the second RTCP header", dump_text(COMPOUND.substr(0, 96 * 2)),
         eth_ip_head(96, 108) + UDP_HEAD_5005 + SR_DECODED},
        {"cut inside the SR", dump_text(COMPOUND.substr(0, 60 * 2)),
         eth_ip_head(60, 108) + UDP_HEAD_5005 + "\n\r [rtcp head]\n\r  [sender report packet]\n\r"},
        {"cut inside a report block", dump_text(COMPOUND.substr(0, 80 * 2)),
         eth_ip_head(80, 108) + UDP_HEAD_5005 + SR_DECODED.substr(0, SR_DECODED.find("   [report block]"))},
        {"SDES item longer than its packet", dump_text(lying_sdes),
         head + SR_DECODED + "\n\r [rtcp head]\n\r  source description packet\n\r             ssrc: 11223344\n\r"
                             "            cname: 1\n\r              len: 255\n\r"},
        {"SR shorter than its fields", dump_text(lying_sr), head + "\n\r [rtcp head]\n\r  [sender report packet]\n\r"},
        {"RTCP length past the capture: its blocks, to the capture's end", dump_text(lying_rtcp),
         head + SR_DECODED.substr(0, SR_DECODED.find("   rtcp_len")) + "   [report block]\n\r" +
             "             ssrc: 81ca0004\n\r    fraction lost: 17\n\r      cum. number: 2241348\n\r"
             "      seq. cycles: 258\n\r   highest cycles: 24930\n\r       int-jitter: 2578103244l\n\r"
             "     last SR time: 0l\n\r         SR delay: 2177564673l\n\r"},
        {"fifteen CSRCs announced, none captured", dump_text(many_csrc),
         eth_ip_head(54, 52) +
             "\n\r [udp head]\n\r   src-port: 5004\n\r  dest-port: 5004\n\r      t_len: 32\n\r   checksum: 0000\n\r"
             "\n\r [rtp head]\n\r   version: 2, ext=yes cc=15\n\r    payload: 96, marker=yes\n\r   sequence: 258\n\r"
             "  timestamp: 1000l\n\r       ssrc: deadbeef\n\r",
         false},
        {"IP header offset past the capture", dump_text(COMPOUND, 500),
         eth_ip_head(122, 108).substr(0, eth_ip_head(122, 108).find("\n\r [ip head]"))},
        {"cut inside the UDP header", dump_text(COMPOUND.substr(0, 40 * 2)), eth_ip_head(40, 108)},
        {"cut inside the Ethernet header", dump_text(COMPOUND.substr(0, 10 * 2)), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decoded(c.text, {DMP_PLAIN, c.rtcp, true}), c.want) << c.what;
    // Every cut of both frames, as RTCP and as RTP.
    for (const std::string *frame : {&COMPOUND, &RTP})
        for (size_t n = 0; n <= frame->size(); n++)
            for (bool rtcp : {true, false})
                print(dump_text(frame->substr(0, n)), {DMP_PLAIN, rtcp, true});
}

// ---- "rd" through the shell ---------------------------------------------------

const std::string PROMPT = "\n\rmain> ";

// Runs whole command lines through the shell and compares what is printed and what is written to
// the driver's dump file. Tests that need a capture call answer() first and says() after it, since
// says() returns when the command is over.
class Snapshot : public ConsoleTest {
protected:
    par_args block;
    // Must be joined before answer() is called again: assigning to a thread that is still joinable
    // ends the program.
    std::thread driver;

    void SetUp() override
    {
        ConsoleTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        mnt_InitShell();
        // The address that appears in the filter when the line has no ip=. It is set in network
        // order and shows up in hex without a leading zero, as a0a0af6.
        set_own_ip(htonl(0x0A0A0AF6));   // 10.10.10.246
        // Without this directory the write of the filter fails with status -2, which
        // UsageStopAndErrors brings about on purpose.
        std::filesystem::create_directories(dir + "/proc/driver");
    }
    void TearDown() override
    {
        // Joined before the base class cleans up, because the thread still uses dir. Tests that
        // started no driver, or joined it themselves, are not joinable here.
        if (driver.joinable())
            driver.join();
        ConsoleTest::TearDown();
    }
    std::string says(const std::string &line)
    {
        Keyboard::type(line + "\r");
        // Follows the line so that the shell leaves its loop after this one command. MNT_Main
        // would otherwise wait for more keys.
        Keyboard::push(CLOSED);
        EXPECT_EQ(MNT_Main(&block), PAR_CLOSED);
        std::string o = out();
        const std::string head = "\r\n" + PROMPT + line + "\n\r";
        EXPECT_EQ(o.substr(0, head.size()), head) << line;
        // The check above does not end the function, and substr throws when its start lies past
        // the end, so the start is capped for output that came out too short.
        o = o.substr(std::min(o.size(), head.size()));
        // Takes off the prompt printed after the command. The size is compared first because the
        // unsigned subtraction would wrap. A command that prints nothing of its own leaves "\r\n".
        if (o.size() >= PROMPT.size() && o.compare(o.size() - PROMPT.size(), PROMPT.size(), PROMPT) == 0)
            o.resize(o.size() - PROMPT.size());
        return o;
    }
    std::string slurp(const std::string &board_path)
    {
        // A file that does not exist gives an empty string, which the check for "nothing written
        // yet" relies on.
        std::ifstream f(dir + board_path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // What was written to relay_dump, in order.
    std::string dumps() { return slurp("/var/bench/relay.log"); }
    // The driver: once the filter line is written, the capture appears
    // whole (written aside, then renamed over the dump file).
    void answer(const std::string &capture)
    {
        // The capture is copied into the thread, since the caller's string may be gone before the
        // filter arrives.
        driver = std::thread([this, capture] {
            // The limit lets the thread end, and join return, even if the command never writes a
            // filter.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // A filter left in the log by an earlier run would end this wait at once, so the log
            // is removed before a test calls answer() again. Waiting also keeps the filter line
            // from overwriting the capture.
            while (dumps().find("dump ip=") == std::string::npos) {
                if (std::chrono::steady_clock::now() > deadline)
                    return;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::ofstream(dir + "/proc/driver/relay_dump.new", std::ios::binary) << capture;
            std::filesystem::rename(dir + "/proc/driver/relay_dump.new", dir + "/proc/driver/relay_dump");
        });
    }
};

TEST_F(Snapshot, FilterLines)
{
    // Without further words the filter takes the own address, dest, rx and no. "xport=70000" still
    // sets the port, so the key is found inside a longer word, and the number is kept to 16 bits:
    // 70000 - 65536 = 4464.
    struct {
        const char *line;
        const char *filter;
    } cases[] = {
        {"rd port=5005 wait=0", "ip=a0a0af6 port=5005 dest dir=rx no"},
        {"rdump port=5004 ip=10.1.2.3 src tx crypto wait=0", "ip=a010203 port=5004 src dir=tx crypto"},
        {"rd xport=70000 wait=0 dest", "ip=a0a0af6 port=4464 dest dir=rx no"},
    };
    for (const auto &c : cases) {
        // The log grows with each write, and the comparison below is with its whole content.
        std::filesystem::remove(dir + "/var/bench/relay.log");
        // A wait of 0 polls nothing: the filter, then "stop" at once.
        EXPECT_EQ(says(c.line), "\r\n") << c.line;
        EXPECT_EQ(dumps(), std::string("dump ") + c.filter + "\ndump stop\n") << c.line;
    }
    // No capture within the budget: nothing printed, the snapshot stopped.
    std::filesystem::remove(dir + "/var/bench/relay.log");
    EXPECT_EQ(says("rd port=5005 wait=1"), "\r\n");
    EXPECT_EQ(dumps(), "dump ip=a0a0af6 port=5005 dest dir=rx no\ndump stop\n");
    // The dump file holds the last text written, not a sequence as the log does.
    EXPECT_EQ(slurp("/proc/driver/relay_dump"), "stop");
}

TEST_F(Snapshot, UsageStopAndErrors)
{
    const std::string usage_head = "\r\nsimple packet snapshot\n\r usage : rd[ump] port=port-num";
    // A help word wins even when a valid port is given.
    for (const char *line : {"rd", "rd port=5005 h", "rd ?", "rd port=5005 help"})
        EXPECT_EQ(says(line).substr(0, usage_head.size()), usage_head) << line;
    EXPECT_TRUE(dumps().empty());
    std::string o = says("rd");
    EXPECT_NE(o.find("   stop: deactivate capture\n\r"), std::string::npos);

    EXPECT_EQ(says("rd port=5005 stop"), "\r\ndisable snapshot...\n\r");
    // Neither the usage texts nor the missing filter left a line: "stop" is the single write so
    // far.
    EXPECT_EQ(dumps(), "dump stop\n");
    EXPECT_EQ(says("rd ip=10.1.2 port=5005"), "\r\n invalid ip-address!\n\r");
    EXPECT_EQ(says("rd decode wait=0"), "\r\nport number was not specified!\n\r");
    // Unchanged, so both refused lines ended before anything reached the driver.
    EXPECT_EQ(dumps(), "dump stop\n");

    // Kept for last, as the commands above need the directory. -2 is -ENOENT.
    std::filesystem::remove_all(dir + "/proc/driver");
    EXPECT_EQ(says("rd port=5005 wait=0"), "\r\nmnt_ProcRelayDump, write, status=-2\n\r");
}

TEST_F(Snapshot, CaptureDecodedPacketByPacket)
{
    // Started before the command, which blocks while it polls for the capture.
    answer(dump_text(COMPOUND));
    std::string o = says("rd port=5005 decode wait=200");
    driver.join();
    // 57 characters: the line end after the command and one full hex row of 55.
    EXPECT_EQ(o.substr(0, 57), "\r\n0000: 02 00 5e 10 20 30 02 00 00 00 00 01 08 00 45 00\n\r");
    const std::string rest = "capture time: 2026/01/01, 00:00:00-123.40 \n\r" + eth_ip_head(122, 108) + UDP_HEAD_5005 +
                             SR_DECODED + SDES_DECODED + BYE_DECODED;
    // Stops the test here if the output is too short, since the subtraction below would wrap. The
    // rows between the first and the time line are covered by the decoder's own test.
    ASSERT_GE(o.size(), rest.size());
    EXPECT_EQ(o.substr(o.size() - rest.size()), rest);
    EXPECT_EQ(dumps(), "dump ip=a0a0af6 port=5005 dest dir=rx no\ndump stop\n");
}

TEST_F(Snapshot, PacketKindFromPortAndWords)
{
    // Port 5005 defaults to RTCP and 5004 to RTP, and the words rtp and rtcp override that. The
    // frame is the same RTP packet throughout, so the head printed depends on the command line and
    // not on the content.
    struct {
        const char *line;
        bool rtcp;
    } cases[] = {
        {"rd port=5005 decode wait=200", true},
        {"rd port=5005 rtp decode wait=200", false},
        {"rd port=5004 rtcp decode wait=200", true},
        {"rd port=5004 decode wait=200", false},
    };
    for (const auto &c : cases) {
        // The old filter line would release the driver too early, and the old dump file would let
        // a case start with the text of the one before.
        std::filesystem::remove(dir + "/var/bench/relay.log");
        std::filesystem::remove(dir + "/proc/driver/relay_dump");
        answer(dump_text(RTP));
        std::string o = says(c.line);
        driver.join();
        EXPECT_EQ(o.find("[rtcp head]") != std::string::npos, c.rtcp) << c.line;
        EXPECT_EQ(o.find("[rtp head]") != std::string::npos, !c.rtcp) << c.line;
    }
}

// ---- "ts" with a number, and the DSP windows of "mw" --------------------------

class Diag : public Snapshot {
protected:
    void SetUp() override
    {
        Snapshot::SetUp();
        set_relay_fd(board_relay_open());
    }
};

TEST_F(Diag, TraceTextNeverPastItsArea)
{
    std::ofstream(dir + "/var/bench/relay.trace") << std::string(20000, 't');
    // The trace is reported as 100000 long and the file holds 20000 characters. Both exceed the
    // 12288 that may be printed, so neither length can be what stops the output.
    std::ofstream(dir + "/var/bench/relay.faults") << "tracelen 100000\n";
    start_draining();
    std::string o = says("ts 1");
    EXPECT_EQ(o, "\r\n" + std::string(12288, 't'));
    std::ofstream(dir + "/var/bench/relay.trace") << "lines of the relay trace\n\r";
    std::filesystem::remove(dir + "/var/bench/relay.faults");
    EXPECT_EQ(says("ts 2"), "\r\nlines of the relay trace\n\r");
    std::ofstream(dir + "/var/bench/relay.faults") << "refuse 17\n";
    // The refusal is shown as a negative errno value, -22 being -EINVAL.
    EXPECT_EQ(says("ts 2"), "\r\nerror=-22\n\r");
}

TEST_F(Diag, DspSpareAreaTakesWritesOnly)
{
    std::filesystem::create_directories(dir + "/dev");
    std::ofstream(dir + "/dev/mem").close();
    // Large enough to reach the end of the register window at 0x101fffff. The bytes added by
    // resizing read as zero, which the old value in the first write and the check past the area
    // depend on.
    std::filesystem::resize_file(dir + "/dev/mem", 0x10200000);
    ASSERT_EQ(BULS_Initialize(), 0);
    ASSERT_TRUE(buls_valid_mspmemory());
    // Base 0x0C000000 plus size 0x400000 puts the first address outside at 0x0C400000, so the help
    // text names 0x0c3fffff as the last one inside.
    EXPECT_EQ(buls_getmspmemory_pa(), 0x0C000000u);
    EXPECT_EQ(buls_getmspmemory_size(), 0x400000u);
    EXPECT_TRUE(buls_valid_mspsmi());
    EXPECT_EQ(buls_getmspsmi_size(), 0x10000u);

    std::string o = says("mw");
    EXPECT_NE(o.find("\n\r  internal registers : 0x10000000--0x101fffff\n\r            msp area : 0x0c000000--0x0c3fffff"),
              std::string::npos)
        << o;
    EXPECT_EQ(says("mw 0C000010 0x11223344"), "\n\r  Addr(0x0C000010) : old(0x00000000) ==> new(0x11223344)");
    // Several writes stop at the area's end.
    EXPECT_EQ(says("mw.2 0C3FFFFC 0xBEEF 0x10"), "");
    EXPECT_EQ(says("mw 0C400000 1"), "\n\r invalid address input!");
    // "mr" reads the register window only.
    EXPECT_EQ(says("mr 0C000010"), "\n\r invalid address range! addr=0xc000010");

    // Read from the file itself, since "mr" refuses this area.
    std::ifstream mem(dir + "/dev/mem", std::ios::binary);
    unsigned char b[4];
    mem.seekg(0x0C000010);
    mem.read(reinterpret_cast<char *>(b), 4);
    // The bytes are put together lowest first. The top one is cast before its shift because an int
    // would overflow into the sign bit for values such as 0xBE.
    EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | static_cast<u32>(b[3]) << 24, 0x11223344u);
    mem.seekg(0x0C3FFFFC);
    mem.read(reinterpret_cast<char *>(b), 4);
    // Sixteen writes of 2 bytes were asked for from 0x0C3FFFFC, with 4 bytes left in the area. Two
    // of them fit and fill the last word.
    EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | static_cast<u32>(b[3]) << 24, 0xBEEFBEEFu);
    // Starts as 1 so that a read that fails does not pass for the expected zero.
    char after = 1;
    mem.seekg(0x0C400000);
    mem.read(&after, 1);
    EXPECT_EQ(after, 0) << "written past the area";
}

} // namespace

// The remaining console handlers through the shell: (words, output,
// effect) per command.
#include "channel/dsp/conn.h"
#include "console/cmds.h"
#include "console/mnt.h"
#include "console_support.h"
#include "control/devices.h"
#include "control/devstate.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "mail/smtp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

using namespace console_test;

namespace {

// Has to match the shell's prompt byte for byte: says() looks for it in front of the echoed line
// and cuts it off the end of the output.
const std::string PROMPT = "\n\rmain> ";

// Drives each command through the real shell loop, so word splitting, lookup and handler are
// tested together. Paths the commands use on the board are looked up below the fixture's directory
// dir.
class Handlers : public ConsoleTest {
protected:
    par_args block;
    void SetUp() override
    {
        ConsoleTest::SetUp();
        mnt_InitShell();
    }
    // What a line prints between its echo and the next prompt.
    std::string says(const std::string &line, const std::string &keys = "")
    {
        // Keys follow the Enter directly, so they answer a question the command asks. The close
        // after them is what makes MNT_Main return; without it the loop would go on waiting for
        // another line.
        Keyboard::type(line + "\r" + keys);
        Keyboard::push(CLOSED);
        EXPECT_EQ(MNT_Main(&block), PAR_CLOSED);
        std::string o = out();
        const std::string head = "\r\n" + PROMPT + line + "\n\r";
        EXPECT_EQ(o.substr(0, head.size()), head) << line;
        // substr throws when its start lies past the end. The min keeps a too short output,
        // already reported by the check above, from ending the test with an exception.
        o = o.substr(std::min(o.size(), head.size()));
        // The size is compared first because the unsigned subtraction would wrap for an output
        // shorter than the prompt. Only one prompt is removed, and only from the very end.
        if (o.size() >= PROMPT.size() && o.compare(o.size() - PROMPT.size(), PROMPT.size(), PROMPT) == 0)
            o.resize(o.size() - PROMPT.size());
        return o;
    }
    // Takes the path as the board sees it, such as "/mnt/nand1/ppt/3/7.ppt", and creates the
    // missing directories; opening an ofstream does not create them.
    void touch(const std::string &board_path)
    {
        std::filesystem::create_directories(std::filesystem::path(dir + board_path).parent_path());
        std::ofstream(dir + board_path) << "x";
    }
    bool exists(const std::string &board_path) { return std::filesystem::exists(dir + board_path); }
};

TEST_F(Handlers, MailTlsMode)
{
    const std::string usage = "\r\n tls 0|1|2|3|4\r\n     0: disable TLS/SSL\r\n     1: enable SSL, set port 465\r\n"
                              "     2: enable TLS, set port 587\r\n     3: enable SSL, set port 25\r\n"
                              "     4: enable TLS, set port 25\r\n";
    // The rows run in order and build on each other: "tls" alone prints the mode the row before it
    // left. A refused value such as 5 or 22 prints the usage and keeps mode 2. "tls 1 2" has a
    // word too many and is taken as a query, so the mode stays 0.
    struct {
        const char *line;
        std::string out;
        u32 mode;
    } cases[] = {
        {"tls 2", "\r\n enable TLS\r\n", 2},          {"tls", "\r\n TLS enabled, port = 587\r\n", 2},
        {"tls 5", usage, 2},                          {"tls 22", usage, 2},
        {"tls 0", "\r\n disable TLS/SSL\r\n", 0},     {"tls 1 2", "\r\n TLS/SSL disabled\r\n", 0},
        {"tls 3", "\r\n enable SSL (port 25)\r\n", 3}, {"tls", "\r\n SSL enabled, port = 25\r\n", 3},
        {"tls 4", "\r\n enable TLS (port 25)\r\n", 4}, {"tls 1", "\r\n enable SSL\r\n", 1},
        {"tls", "\r\n SSL enabled, port = 465\r\n", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(says(c.line), c.out) << c.line;
        EXPECT_EQ(get_smtp_tls_status(), c.mode) << c.line;
    }
}

// Level 7 is the highest one accepted. Both 8 and the two-digit 12 are dropped without any output,
// so 12 must not be taken for its first digit.
TEST_F(Handlers, DspLogLevel)
{
    EXPECT_EQ(says("dbg"), "\r\n vdl log blocked\r\n");
    EXPECT_EQ(says("dbg 1"), "\r\n set dbg level to [INFO]\r\n\r\n");
    EXPECT_EQ(says("dbg 7"), "\r\n set dbg level to [NODBG]\r\n\r\n");
    EXPECT_EQ(says("dbg 8"), "");
    EXPECT_EQ(says("dbg 12"), "");
}

TEST_F(Handlers, NullPacketsAndPollingCounters)
{
    EXPECT_EQ(says("null 0"), "");
    EXPECT_EQ(setting("NULLPACKET"), "<none>");
    // 65536 is 0x10000 and its low 16 bits are zero, so it acts like "null 0" and leaves no
    // setting.
    EXPECT_EQ(says("null 65536"), "") << "cut to 16 bits: 0";
    EXPECT_EQ(setting("NULLPACKET"), "<none>");
    says("null 7");
    // The value is looked up after ConfigParamInit, so the 7 has to survive that call and not just
    // sit in the handler.
    ConfigParamInit();
    EXPECT_EQ(setting("NULLPACKET"), "7");

    reg_state().event_polls = 12;
    reg_state().kesp_polls = 345;
    EXPECT_EQ(says("polling"), "==== polling count ====  \r\ng_wEventPolling : 12 \r\ng_wkesp_polling : 345 \r\n");
}

// The handler tests its conditions in a fixed order: being registered comes before the link state,
// and it needs both callid_set and cadence_set. Clearing only one of them is enough to get to the
// link check.
TEST_F(Handlers, ManualRegistration)
{
    reg_state().callid_set = 1;
    reg_state().cadence_set = 1;
    EXPECT_EQ(says("reg 1"), "\r\n!!already registered status!!\r\n");
    reg_state().cadence_set = 0;
    dev_state().link_status = 0;
    EXPECT_EQ(says("reg 1"), "\r\n!!link status - disconnected!!\r\n");
    dev_state().link_status = 1;
    const std::string sent = "\r\n!!send registration message manually!!\r\n";
    // Only the start is compared because the message that is sent may print more after it.
    EXPECT_EQ(says("reg 256").substr(0, sent.size()), sent);
    // These states are shared with other tests, so the link and the registration flag are put
    // back.
    dev_state().link_status = 0;
    reg_state().callid_set = 0;
}

TEST_F(Handlers, UdTraceForms)
{
    // The address forms change the trace direction before they check the addresses: "set ip"
    // leaves 0 and "set mac" leaves 1 even when the address is refused. Usage errors leave the 5
    // in place. A MAC address needs twelve hex digits, so "001122" fails on its length and
    // "0011223344gg" on its characters.
    struct {
        const char *line;
        std::string starts;   // the output begins with this
        int dir;              // g_ud_dir after, from 5
    } cases[] = {
        {"ud", "   ud set ip [ip address] [mac address] : set ud trace option using ip\r\n", 5},
        {"ud what", "   ud set ip [ip address] [mac address] : set ud trace option using ip\r\n", 5},
        {"ud set ip 10.10.10.9 0011223344gg", "   check mac address value!\r\n", 0},
        {"ud set ip 0.0.0.0 001122334455", "   check ip address value!\r\n", 0},
        {"ud set ip 10.10.10 001122334455", "   check ip address value!\r\n", 0},
        {"ud set mac 001122", "   check mac address value(length)!\r\n", 1},
        {"ud set foo", "   > use \"ud set ip [ip address] [mac address]\" or \"ud set mac [mac address]\"\r\n", 5},
        {"ud en", "   ud en x : (x: 0 ~ 8, to enable ud trace for all channel, set x to 8)\r\n", 5},
        {"ud dis 9", "   ud dis ^x : (x: 0 ~ 8, to disable ud trace for all channel, set x to 8)\r\n", 5},
        {"ud en 10", "   ud en ^x : (x: 0 ~ 8, to enable ud trace for all channel, set x to 8)\r\n", 5},
        {"ud spu on 3", "   ud spu ^en x  : enable spu trace for channel x\r\n", 5},
        {"ud spu en", "   ud spu en x  : enable spu trace for channel x\r\n", 5},
        {"ud spu dis 9", "   ud spu en/dis ^x(x: 0 ~ 8, to disable spu trace for all channel, set x to 8)\r\n", 5},
    };
    for (const auto &c : cases) {
        // Both address forms store 0 or 1, so 5 is a value that shows whether the handler touched
        // the direction at all. It is set again for each row.
        set_ud_trace_dir(5);
        std::string o = says(c.line);
        EXPECT_EQ(o.substr(0, c.starts.size()), c.starts) << c.line << ": " << o;
        EXPECT_EQ(ud_trace_dir(), c.dir) << c.line;
    }
    // Channel 8 stands for all channels at once, while a smaller number such as 3 names one port.
    EXPECT_EQ(says("ud en 8"), "   ud trace for all port - enabled\r\n");
    EXPECT_EQ(says("ud dis 3"), "   ud trace for port #3 - disabled\r\n");
    set_ud_trace_dir(5);
    EXPECT_EQ(says("ud set mac 02005E102030"), "   set mac address to 02005E102030 for ud trace\r\n");
    EXPECT_EQ(ud_trace_dir(), 1);
}

// Each line breaks one rule: no words, a missing duplex, an unknown speed, an unknown duplex and a
// word too many. All of them must end in the usage text.
TEST_F(Handlers, LinkSetUsage)
{
    const std::string usage = "\r\n [usage] linkset speed(10/100) (half/full)\r\n";
    for (const char *line : {"linkset", "linkset 100", "linkset 1000 full", "linkset 100 quarter", "linkset 1 2 3"})
        EXPECT_EQ(says(line), usage) << line;
}

TEST_F(Handlers, PromptSetRemoval)
{
    // Sets up to 3 live under ppt and the higher ones under msg, so 3 and 5 cover both
    // directories. The numbers include 0, both sides of 998/999 and 4095, so that a removal loop
    // that stops early leaves a file behind.
    for (int set : {3, 5})
        for (const char *f : {"0.ppt", "7.ppt", "998.ppt", "999.ppt", "4095.ppt", "prompt.ver", "keep.txt"})
            touch(std::string(set <= 3 ? "/mnt/nand1/ppt/" : "/mnt/nand1/msg/") + std::to_string(set) + "/" + f);
    // Set 7 is out of range and "x" is no number; neither prints anything or removes a file.
    EXPECT_EQ(says("pptrm 7"), "");
    EXPECT_EQ(says("pptrm x"), "");
    EXPECT_TRUE(exists("/mnt/nand1/ppt/3/7.ppt"));

    std::string o = says("pptrm 3");
    // 26 is the length of the heading with its line end. What the command prints after it is not
    // checked.
    EXPECT_EQ(o.substr(0, 26), "remove all prompt data 3\r\n");
    for (const char *f : {"0.ppt", "7.ppt", "998.ppt", "999.ppt", "4095.ppt", "prompt.ver"})
        EXPECT_FALSE(exists(std::string("/mnt/nand1/ppt/3/") + f)) << f;
    // Removal takes the numbered prompts and prompt.ver but not other files, and it stays within
    // the set that was named.
    EXPECT_TRUE(exists("/mnt/nand1/ppt/3/keep.txt"));
    EXPECT_TRUE(exists("/mnt/nand1/msg/5/999.ppt"));

    o = says("pptrm all");
    EXPECT_EQ(o.substr(0, 30), "remove all prompt data (1~6)\r\n");
    EXPECT_FALSE(exists("/mnt/nand1/msg/5/999.ppt"));
    EXPECT_TRUE(exists("/mnt/nand1/msg/5/keep.txt"));
}

int g_authOff = 0;
// The hook is a plain function pointer, so the calls are counted in a global.
void auth_off() { g_authOff++; }

TEST_F(Handlers, ClearWebPassword)
{
    ConfigSetParam("$PWVAL", "1234");
    ConfigCommit();
    g_mntServices.web_auth_off = auth_off;
    // A single key answers the question, with no Enter after it. "n" has to leave both the stored
    // password and the web login alone.
    EXPECT_EQ(says("clearpw", "n"), "Are you sure to clear Web Password? (y/n) : n\n\rOperation is cancelled\n\r");
    EXPECT_EQ(setting("$PWVAL"), "1234");
    EXPECT_EQ(g_authOff, 0);
    // A capital Y counts as yes. The setting is looked up again after ConfigParamInit, and the
    // hook must have run exactly once over both attempts.
    EXPECT_EQ(says("clearpw", "Y"), "Are you sure to clear Web Password? (y/n) : Y\n\rWeb password cleared successfully\n\r");
    ConfigParamInit();
    EXPECT_EQ(setting("$PWVAL"), "<none>");
    EXPECT_EQ(g_authOff, 1);
    // g_mntServices is global; a hook left in it would still be called by later tests.
    g_mntServices.web_auth_off = nullptr;
}

} // namespace

namespace {

// The register window on a sparse file standing for /dev/mem.
class Memory : public Handlers {
protected:
    // The file offset is the register address itself, so the file must reach up to 0x10200000, the
    // first address after the window. resize_file does not create a file, hence the empty one made
    // first. The added part reads as zeros, which is the "old" value the first write reports.
    void SetUp() override
    {
        Handlers::SetUp();
        std::filesystem::create_directories(dir + "/dev");
        std::ofstream(dir + "/dev/mem").close();
        std::filesystem::resize_file(dir + "/dev/mem", 0x10200000);
    }
};

TEST_F(Memory, WriteThenReadTheRegisterWindow)
{
    // Addresses are read as hex with or without the prefix. In the dump the text column follows
    // the printed value from its high byte: 12 has no printable form and gives a dot, then 34, 56
    // and 78 give "4Vx".
    EXPECT_EQ(says("mw.4 10000010 0x12345678"), "\n\r  Addr(0x10000010) : old(0x00000000) ==> new(0x12345678)");
    std::string o = says("mr 10000010");
    EXPECT_NE(o.find("\n\r 10000010 12345678 00000000 00000000 00000000  .4Vx............"), std::string::npos) << o;
    // Decimal without a prefix: 16 is sixteen.
    says("mw 10000000 16");
    // Sixteen is 0x10, and the byte dump shows it at the lowest address, so values are stored low
    // byte first.
    o = says("mr.1 10000000 4");
    EXPECT_NE(o.find("\n\r 10000000 10 00 00 00  ...."), std::string::npos) << o;
    // Two 16-bit values from an odd address rounded down.
    says("mw.2 10000020 0xBEEF");
    // A read from an odd address is moved down to the value it lies in, here 10000020, and the
    // four bytes asked for make two values. A write to a misaligned address is refused instead.
    o = says("mr.2 10000021 4");
    EXPECT_NE(o.find("\n\r 10000020 beef 0000  ...."), std::string::npos) << o;
    // The last 16 bytes of the window with a range of 0x100: one line.
    o = says("mr 101FFFF0 0x100");
    EXPECT_EQ(o.find("\n\r 10200000"), std::string::npos);
    EXPECT_NE(o.find("\n\r 101FFFF0 "), std::string::npos);
}

// The window runs from 10000000 up to, but not including, 10200000. An address of 0FFFFFFC is just
// four bytes short of it and already refused. Widths other than 1, 2 and 4 are refused for reads
// and writes alike.
TEST_F(Memory, RangesAlignmentAndUsage)
{
    EXPECT_EQ(says("mr 0x20000000"), "\n\r invalid address range! addr=0x20000000");
    EXPECT_EQ(says("mr.3 10000000"), "\n\r read align error! valid - 1, 2, or 4");
    EXPECT_EQ(says("mw.4 10000011 1"), "\n\r addresse alignment error!");
    EXPECT_EQ(says("mw.8 10000010 1"), "\n\r write align error! valid - 1, 2, or 4");
    EXPECT_EQ(says("mw 0x0FFFFFFC 1"), "\n\r invalid address input!");
    EXPECT_EQ(says("mr").substr(0, 32), "\n\r Memory dump, need more input!");
    EXPECT_EQ(says("mw 10000000").substr(0, 33), "\n\r Memory write, need more input!");
    // Several writes print nothing and stop at the window's end.
    EXPECT_EQ(says("mw 101FFFF8 0x01020304 0x100"), "");
    std::string o = says("mr 101FFFF0");
    EXPECT_NE(o.find("\n\r 101FFFF0 00000000 00000000 01020304 01020304 "), std::string::npos) << o;
}

} // namespace

namespace {

class Relay : public Handlers {
protected:
    // Each call replaces the whole file, which is how a test moves the pretended driver from one
    // state to the next. Binary mode keeps the "\n\r" pairs as they are.
    void file(const char *name, const std::string &text)
    {
        std::filesystem::create_directories(dir + "/proc/driver");
        std::ofstream(dir + "/proc/driver/" + name, std::ios::binary) << text;
    }
};

TEST_F(Relay, PortTableCryptoAndCounters)
{
    EXPECT_EQ(says("rp 50000"), "\r\ndriver is not support!\n\r");
    EXPECT_EQ(says("rs"), "\r\ndriver is not support!\n\r");
    // An empty file gets the same answer as an absent one.
    file("relay_ports", "");
    EXPECT_EQ(says("rp all"), "\r\ndriver is not support!\n\r");

    // For a port number the first line is taken as the heading and printed with the one line that
    // belongs to the port. The number has to match a whole port: 1 is not found although other
    // digits in the table contain it.
    file("relay_ports", " PORT: DEST            SRC\n\r50000: 0a0a0a02:60000  ch0\n\r60002: 0a0a0a03:60004  ch1\n\r");
    EXPECT_EQ(says("rp 50000"), "\r\n PORT: DEST            SRC\n\r50000: 0a0a0a02:60000  ch0\n\r");
    EXPECT_EQ(says("rp 60002"), "\r\n PORT: DEST            SRC\n\r60002: 0a0a0a03:60004  ch1\n\r");
    EXPECT_EQ(says("rp 1"), "\r\n1, not registered relay port!\n\r");
    EXPECT_EQ(says("rp"), "\r\n\n\r [usage] rp[ort] port-number|all");
    // 5000 characters show that the text is read to its end and not into a buffer of a smaller
    // fixed size.
    std::string big(5000, 'p');
    file("relay_ports", " PORT\n\r" + big);
    std::string o = says("rport all");
    EXPECT_EQ(o, "\r\n PORT\n\r" + big) << "the whole text, not cut";
    // Text without a line end has no heading to split off, which is reported differently from a
    // port that is not listed.
    file("relay_ports", "50000: no header line");
    EXPECT_EQ(says("rp 50000"), "\r\nun-recognized format!\n\r");

    file("relay_crypt", "SA 1 aes\nSA 2 none\n");
    EXPECT_EQ(says("rcrypto"), "\r\nSA 1 aes\nSA 2 none\n");

    // The five numbers after "TOTAL PACKETS:" appear in the same order under the five headings.
    // 4294967295 is the largest 32-bit value and would turn negative if it were read or printed as
    // signed.
    file("relay_stat", "relay statistics\nTOTAL PACKETS: 12 34 5 0 4294967295\n");
    EXPECT_EQ(says("rs"), "\r\n STAT:         RX         TX       DROP  DROP_SSRC     MC_GEN\n\r"
                          "               12         34          5          0 4294967295\n\r");
    // Without that marker the command prints nothing at all, not even the headings.
    file("relay_stat", "no counters here\n");
    EXPECT_EQ(says("rstat"), "");
}

// The function allocates the text itself, ends it with a NUL and returns its length without the
// NUL, here 3. The caller frees it. The pointer passed in must be null, otherwise the call fails
// with -EINVAL.
TEST_F(Relay, ReadingNeverTakesACallerBuffer)
{
    file("relay_crypt", "abc");
    char *text = nullptr;
    EXPECT_EQ(prof_getRelayMisc(&text, (dir + "/proc/driver/relay_crypt").c_str()), 3);
    EXPECT_STREQ(text, "abc");
    char mine[2];
    char *given = mine;
    EXPECT_EQ(prof_getRelayMisc(&given, (dir + "/proc/driver/relay_crypt").c_str()), -EINVAL);
    std::free(text);
    // Has to be null again before the next call; the freed pointer would be refused and hide the
    // -ENOENT of the absent file.
    text = nullptr;
    EXPECT_EQ(prof_getRelayMisc(&text, (dir + "/proc/driver/none").c_str()), -ENOENT);
    EXPECT_EQ(text, nullptr);
}

} // namespace

namespace {

// What the file commands hand to the voice store, one line a call.
std::string g_voiceCalls;

TEST_F(Handlers, VoiceFileCommandsReachTheStoreByTheirWordCounts)
{
    // A copy of the whole table, because this test replaces several entries and later tests need
    // the earlier ones.
    const mnt_services saved = g_mntServices;
    g_voiceCalls.clear();
    // Lambdas without captures turn into plain function pointers, so they can only record their
    // calls in the global string.
    g_mntServices.cat_file_path = [](const char *p) { g_voiceCalls += std::string("cat path ") + p + "\n"; };
    g_mntServices.cat_file = [](const char *s, u16 n) {
        g_voiceCalls += std::string("cat ") + s + " " + std::to_string(n) + "\n";
    };
    g_mntServices.remove_file = [](const char *s, u16 n) {
        g_voiceCalls += std::string("rm ") + s + " " + std::to_string(n) + "\n";
    };
    g_mntServices.remove_file_path = [](const char *p) { g_voiceCalls += std::string("rm path ") + p + "\n"; };
    g_mntServices.show_params = [](const char *s) { g_voiceCalls += std::string("show ") + s + "\n"; };
    g_mntServices.list_dir = [](const char *p) { g_voiceCalls += std::string("dir ") + p + "\n"; };
    // One word starting with a slash goes to the path call, other forms to the call with a name
    // and a number. For rm the number 0 means all, as "rm sall" and "rm s2 all" show. That is why
    // "rm u 0" and "rm u 65536", which is 0 after the cut to 16 bits, must not reach the store.
    // 65553 is 65536 + 17 and becomes 17.
    struct Case {
        const char *line, *calls;
    } const cases[] = {
        {"cat /mnt/nand2/3.usr", "cat path /mnt/nand2/3.usr\n"},
        {"cat ui 17", "cat ui 17\n"},
        {"cat ui 65553", "cat ui 17\n"},   // cut to 16 bits
        {"cat", ""},
        {"cat ui 1 2", ""},
        {"rm sall", "rm sall 0\n"},
        {"rm /mnt/nand1/msg/3.usr", "rm path /mnt/nand1/msg/3.usr\n"},
        {"rm s2 all", "rm s2 0\n"},
        {"rm u 12", "rm u 12\n"},
        {"rm u 0", ""},
        {"rm u 65536", ""},
        {"rm", ""},
        {"rm u 1 2", ""},
        {"show u", "show u\n"},
        {"dir /mnt/nand2", "dir /mnt/nand2\n"},
        {"dir", ""},
    };
    for (const Case &c : cases) {
        g_voiceCalls.clear();
        // The printed text is ignored here; what counts is the exact list of calls, and an empty
        // one means the words were refused before the store was reached.
        says(c.line);
        EXPECT_EQ(g_voiceCalls, c.calls) << c.line;
    }
    g_mntServices = saved;
}

} // namespace

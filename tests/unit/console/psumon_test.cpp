// The PSU monitor: message framing, the decoder's checks in their order,
// and the dialogue with a power supply played byte by byte.
#include "console/cmds.h"
#include "console/psumon.h"
#include "control/boardorders.h"
#include "console_support.h"
#include "runtime/comm.h"
#include "runtime/lineif.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <sys/msg.h>
#include <string>
#include <vector>

using namespace console_test;

namespace {

// The power supply's side of the serial line.
struct Psu {
    static inline std::deque<u8> to_board;
    static inline std::string from_board;
    static inline int console_on = 1;
    static inline int waits = 0;

    static int wait(u8 *out, i32)
    {
        waits++;
        if (to_board.empty())
            return -1;
        *out = to_board.front();
        to_board.pop_front();
        return 1;
    }
    static int put(u32 c)
    {
        from_board += static_cast<char>(c);
        return 0;
    }
    static void line(u32 on) { console_on = static_cast<int>(on); }
    static void says(const std::string &text)
    {
        for (unsigned char c : "\n\n" + text + "\n\n\x18")
            to_board.push_back(c);
    }
    static std::string taken()
    {
        std::string s;
        s.swap(from_board);
        return s;
    }
};

const psu_io kPsu = {Psu::wait, Psu::put, Psu::line};

class PsuMon : public ConsoleTest {
protected:
    psu_monitor m;
    void SetUp() override
    {
        ConsoleTest::SetUp();
        Psu::to_board.clear();
        Psu::from_board.clear();
        Psu::console_on = 1;
        psu_set_io(&kPsu);
        psu_start(&m);
        psu_open_ctrl_queue();
    }
    void TearDown() override
    {
        psu_set_io(nullptr);
        ConsoleTest::TearDown();
    }
    bool ctrl(std::vector<u8> bytes) { return psu_pass(&m, bytes.data(), static_cast<int>(bytes.size())); }
    // Passes without control messages until the PSU has nothing more to say.
    void run(int passes = 0)
    {
        while (!Psu::to_board.empty())
            psu_pass(&m, nullptr, 0);
        for (int i = 0; i < passes; i++)
            psu_pass(&m, nullptr, 0);
    }
};

TEST_F(PsuMon, FramingOfAMessage)
{
    struct Case {
        std::string bytes;
        i32 state;
        std::string text;
    } cases[] = {
        {"\n\nPSU MC5 OK\n\n\x18", 6, "PSU MC5 OK"},
        {"x\n\nA\n\n\x18", 6, "A"},
        {"\n\n\n", 0, ""},                       // LF where the text should start
        {"\n\nAB\x18", 0, ""},                   // CAN inside the text
        {"\n\nAB\nC", 0, ""},                    // one LF only
        {"\n\nAB\n\nC", 0, ""},                  // no CAN after the closing LFs
        {"\n\nAB\n\n\x18x", 0, ""},              // a byte after a whole message
        {"\n\nAB\n\n\x18\n\nCD\n\n\x18", 0, ""},  // not emptied: the next LF drops it
    };
    for (const Case &c : cases) {
        psu_receiver rx;
        mnt_ResetPsuMonMessage(&rx);
        for (unsigned char b : c.bytes) {
            Psu::to_board.push_back(b);
            mnt_RecvPsuMonMessage(&rx);
        }
        EXPECT_EQ(rx.state, c.state) << c.bytes;
        if (c.state == 6) {
            EXPECT_EQ(std::string(rx.text), c.text);
            EXPECT_EQ(rx.length, static_cast<i32>(c.text.size()));
        }
    }
    psu_receiver rx;
    mnt_ResetPsuMonMessage(&rx);
    EXPECT_EQ(mnt_RecvPsuMonMessage(&rx), 0) << "no byte waiting";

    // A text above 100 characters keeps its first 100.
    mnt_ResetPsuMonMessage(&rx);
    Psu::says(std::string(105, 'a'));
    while (!Psu::to_board.empty())
        mnt_RecvPsuMonMessage(&rx);
    EXPECT_EQ(rx.state, 6);
    EXPECT_EQ(rx.length, 100);
    std::string o = out();
    size_t n = 0;
    for (size_t p = 0; (p = o.find(" psu_mon> msg overflow!\n\r", p)) != std::string::npos; p++)
        n++;
    EXPECT_EQ(n, 5u);
}

TEST_F(PsuMon, DecoderChecksInTheirOrder)
{
    struct Case {
        std::string text;
        i32 length;     // -1: the text's own
        i32 mc;         // mnt_CheckPsuMcNum
        i32 update;     // mnt_UpdatePsuMonDb on an empty store
    } cases[] = {
        {"PSU 01 MC5 STATUS", -1, 5, 17},
        {"PSU 01 MC5 STATUS", 3, -1, -1},
        {"PSU MC5 STATUS OK", -1, -EINTR, -EINTR},   // an MC in the second word is passed over
        {"PSU MC5", -1, -ENOENT, -ENOENT},
        {"PSU " + std::string(21, 'x') + " MC5", -1, -ESRCH, -ESRCH},
        {"PSU " + std::string(20, 'x') + " MC5", -1, 5, 28},
        {"PSU STATUS OK", -1, -EINTR, -EINTR},
        {"PSUMC1000", -1, -EIO, -EIO},
        {"PSUMC-1 OK ", -1, -EIO, -EIO},
        {"PSUMC" + std::string(30, '9') + " OK ", -1, -EIO, -EIO},
        {"MC7 a b", -1, 7, -ENXIO},
        {"A xMC1x MC7 B", -1, 7, 13},
        {"A xMC1x B", -1, -EINTR, -EINTR},
        {"NOBLANKS_MC12", -1, 12, 13},
    };
    for (const Case &c : cases) {
        i32 len = c.length < 0 ? static_cast<i32>(c.text.size()) : c.length;
        EXPECT_EQ(mnt_CheckPsuMcNum(c.text.c_str(), len), c.mc) << c.text;
        psu_store db;
        mnt_ResetPsuMonDb(&db);
        EXPECT_EQ(mnt_UpdatePsuMonDb(&db, c.text.c_str(), len), c.update) << c.text;
        if (c.update > 0) {
            EXPECT_EQ(mnt_UpdatePsuMonDb(&db, c.text.c_str(), len), 0) << "the same text again";
            EXPECT_EQ(std::string(db.text), c.text);
        }
    }
}

TEST_F(PsuMon, CabinetNamedConfirmedThenMessagesAcknowledged)
{
    set_cabinet_check(1);
    EXPECT_TRUE(ctrl({1, 0, 0, 5}));
    EXPECT_EQ(Psu::console_on, 0);
    EXPECT_EQ(Psu::taken(), "\x1a" "setcn 005" "\x0d\x15");
    EXPECT_EQ(m.state, 2);

    // A reply for another cabinet: the command again.
    Psu::says("PSU 01 MC8 READY");
    run();
    EXPECT_EQ(Psu::taken(), "\x06");
    EXPECT_EQ(m.state, 1);
    run(1);
    EXPECT_EQ(Psu::taken(), "\x1a" "setcn 005" "\x0d\x15");

    // The old reply still fills the receiver: the first byte of the next one
    // drops it and is lost with it, so that reply is not understood and the
    // command goes out again once the passes have run out.
    Psu::says("PSU 01 MC5 READY");
    run(PSU_REPLY_PASSES);
    EXPECT_EQ(Psu::taken(), "\x1a" "setcn 005" "\x0d\x15");

    // The right cabinet: ACK, then STATUS as monitoring starts.
    Psu::says("PSU 01 MC5 READY");
    run(1);
    EXPECT_EQ(Psu::taken(), "\x06\x15");
    EXPECT_EQ(m.flag, 3);

    Psu::says("PSU 01 MC5 FAN FAIL");
    run();
    EXPECT_EQ(Psu::taken(), "\x06");
    EXPECT_NE(out().find(" psu_mon> rcv_msg:PSU 01 MC5 FAN FAIL[eol]\n\r"), std::string::npos);
    Psu::says("PSU 01 MC5 FAN FAIL");
    run();
    EXPECT_EQ(Psu::taken(), "") << "the same text is not acknowledged again";
    Psu::says("PSU MC5");
    run();
    EXPECT_EQ(Psu::taken(), "") << "nor is a malformed one";
    EXPECT_NE(out().find(" psu_mon> decoding-error:-2\n\r"), std::string::npos);

    // A start with a number while monitoring is not sent to the PSU.
    ctrl({1, 0, 0, 9});
    run(2);
    EXPECT_EQ(Psu::taken(), "");
    EXPECT_EQ(m.flag, 3);

    // Stop: the console gets its line back; a new start counts old texts as new.
    ctrl({0, 0, 0, 5});
    EXPECT_EQ(Psu::console_on, 1);
    EXPECT_EQ(m.flag, 0);
    EXPECT_FALSE(psu_pass(&m, nullptr, 0)) << "idle again";
    ctrl({1});
    EXPECT_EQ(Psu::taken(), "\x15");
    Psu::says("PSU 01 MC5 FAN FAIL");
    run();
    EXPECT_EQ(Psu::taken(), "\x06");
    set_cabinet_check(0);
}

TEST_F(PsuMon, StartControlsThatStartNothingAndASilentPsu)
{
    for (std::vector<u8> c : {std::vector<u8>{1, 0}, {1, 0, 0}, {1, 1, 0, 5}}) {
        Psu::console_on = 1;
        EXPECT_FALSE(ctrl(c)) << c.size();
        EXPECT_EQ(Psu::console_on, 0);
        EXPECT_EQ(Psu::taken(), "");
    }
    EXPECT_FALSE(ctrl({2, 0, 0, 1}));
    EXPECT_NE(out().find(" psu_mon> ctrl-message: 02\n\r"), std::string::npos);

    // No reply: after 1000 passes the command goes out again.
    ctrl({1, 0, 0x03, 0xE7});
    EXPECT_EQ(Psu::taken(), "\x1a" "setcn 999" "\x0d\x15");
    run(PSU_REPLY_PASSES - 1);
    EXPECT_EQ(Psu::taken(), "");
    run(1);
    EXPECT_EQ(m.state, 1);
    EXPECT_NE(out().find(" psu_mon> set of mc(999), no response!, set again...\n\r"), std::string::npos);
    run(1);
    EXPECT_EQ(Psu::taken(), "\x1a" "setcn 999" "\x0d\x15");
}

// The operator logged in on the serial console types on the line the
// monitor holds: a "dismc" line there is that command; other keys, a line
// inside a PSU message, or an operator not logged in on the serial console
// change nothing.
TEST_F(PsuMon, DismcTypedOnTheHeldSerialLine)
{
    struct Case {
        const char *name;
        std::string keys;
        u32 logged_in;
        std::vector<u8> control;   // what reaches the control queue
    } cases[] = {
        {"dismc", "dismc\r", 1, {0, 0, 0, 0}},
        {"line_feed_ends_it", "dismc\n", 1, {0, 0, 0, 0}},
        {"after_another_line", "ver\ndismc\n", 1, {0, 0, 0, 0}},
        {"with_cabinet_and_case", "DisMC 5\r", 1, {0, 0, 0, 5}},
        {"typo_mended", "dismx\x7f" "c\r", 1, {0, 0, 0, 0}},
        {"after_a_psu_message", "\n\nPSU 01 MC5 OK\n\n\x18" "dismc\r", 1, {0, 0, 0, 0}},
        {"another_command", "help\r", 1, {}},
        {"no_line_end", "dismc", 1, {}},
        {"inside_a_psu_message", "\n\ndismc\r\n\n\x18", 1, {}},
        {"not_logged_in", "dismc\r", 0, {}},
    };
    for (const Case &c : cases) {
        psu_start(&m);
        ctrl({1});
        set_cabinet_check(1);
        Psu::taken();
        mnt_setInMaintenance("Maint_Task", c.logged_in);
        for (unsigned char k : c.keys)
            Psu::to_board.push_back(k);
        run();
        u8 body[PSU_CTRL_MAX];
        int n = mnt_RecvPsuCtrl(body);
        EXPECT_EQ(std::vector<u8>(body, body + n), c.control) << c.name;
        EXPECT_EQ(cabinet_check(), c.control.empty() ? 1 : 0) << c.name;
        if (n > 0) {
            psu_pass(&m, body, n);
            EXPECT_EQ(Psu::console_on, 1) << c.name;
            EXPECT_EQ(m.state, 0) << c.name;
        }
        while (mnt_RecvPsuCtrl(body) > 0) {
        }
    }
    mnt_setInMaintenance("Maint_Task", 0);
    set_cabinet_check(0);
}

TEST_F(PsuMon, ConsoleCommandsAndTheRefusedControl)
{
    static par_args b;
    auto command = [&](const char *line) {
        std::snprintf(b.line, sizeof b.line, "%s", line);
        par_parse(&b);
        if (b.word[0][0] == 'e')
            enable_main_cabinet(&b);
        else
            disable_main_cabinet(&b);
        u8 body[PSU_CTRL_MAX];
        int n = mnt_RecvPsuCtrl(body);
        return std::vector<u8>(body, body + n);
    };
    EXPECT_EQ(command("enamc 7"), (std::vector<u8>{1, 0, 0, 7}));
    EXPECT_EQ(cabinet_check(), 1);
    EXPECT_EQ(command("enamc"), (std::vector<u8>{1, 0, 0, 0}));
    EXPECT_EQ(command("enamc 65537"), (std::vector<u8>{1, 0, 0, 1}));
    EXPECT_EQ(command("enamc 1 2"), std::vector<u8>{});
    EXPECT_EQ(command("dismc 300"), (std::vector<u8>{0, 0, 1, 44}));
    EXPECT_EQ(cabinet_check(), 0);
    out();

    // A queue that refuses: -1 and one console line.
    msgctl(psu_ctrl_queue(), IPC_RMID, nullptr);
    const u8 one[1] = {1};
    EXPECT_EQ(mnt_SendPsuCtrl(one, 1), -1);
    std::string o = out();
    EXPECT_NE(o.find(" psu_mon> ctrl-message not queued"), std::string::npos) << o;
    EXPECT_EQ(o.find('\n'), o.size() - 2);
}

} // namespace

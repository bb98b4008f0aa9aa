// Line monitor: TCP maintenance logins, console take-over and give-back.
#include "lines_support.h"
#include "runtime/config.h"
#include "runtime/lmon.h"
#include "runtime/print.h"
#include "tests/unit/starved.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <thread>

using namespace lines_test;

namespace {

// A raw TCP client of the maintenance port.
struct Client {
    // Set to -1 once closed, which is how close_now knows there is nothing left to close.
    int fd = -1;
    // Everything received so far. It is not emptied between waits, so a text that came early still
    // satisfies a later wait_for.
    std::string got;

    Client()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(LMON_PORT);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the connection from the listen queue, so success here does not mean
        // that the monitor has taken the client on; tests wait for the prompt to know that.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    }
    ~Client() { close_now(); }
    void close_now()
    {
        if (fd >= 0)
            close(fd);
        // The monitor runs in the same process, so the number may soon belong to another socket;
        // without this the destructor would close that one.
        fd = -1;
    }
    // MSG_NOSIGNAL turns a send to a closed connection into a failed assertion instead of a
    // SIGPIPE that ends the test process. The assertion leaves only this function, and the caller
    // carries on.
    void send_text(const std::string &s) { ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
    // Reads until `what` has arrived (true) or the peer closed / time ran out.
    bool wait_for(const std::string &what, int ms = 5000) { return read_loop(ms, &what) == 1; }
    // True when the board closes the connection within the time.
    bool closed_within(int ms = 5000) { return read_loop(ms, nullptr) == 0; }

private:
    // Gives 1 when the text is there, 0 when the connection has ended and -1 when time ran out.
    // With a null what it looks for the end alone and gathers whatever arrives before it.
    int read_loop(int ms, const std::string *what)
    {
        test_time::Deadline end(ms);
        for (;;) {
            if (what && got.find(*what) != std::string::npos)
                return 1;
            if (end.passed())
                return -1;
            pollfd p{fd, POLLIN, 0};
            // The short poll brings the loop back to the deadline about every 20 ms even if the
            // board sends nothing.
            if (poll(&p, 1, 20) != 1)
                continue;
            char b[2048];
            ssize_t n = recv(fd, b, sizeof b, 0);
            // A receive error, such as a reset, counts as the end of the connection just like an
            // orderly close.
            if (n <= 0)
                return what && got.find(*what) != std::string::npos ? 1 : 0;
            got.append(b, static_cast<size_t>(n));
        }
    }
};

// Calls f at least once and then about every 5 ms until it holds. f may also do work: the
// StaleEvent tests run the monitor's passes inside it.
bool eventually(const std::function<bool()> &f, int ms = 5000)
{
    test_time::Deadline end(ms);
    while (!f()) {
        if (end.passed())
            return false;
        vm_DataSleep(5);
    }
    return true;
}

class LineMonitor : public ::testing::Test {
protected:
    // Built before SetUp runs, so the board root and its ttyS0 link exist when the default line is
    // opened, and removed only after TearDown has joined the monitor.
    PtyRoot root;
    std::atomic<bool> stop{false};
    std::thread monitor;

    void SetUp() override
    {
        COMM_Initialize(0, 0, 0);
        LI_PrnInitialize(0);
        LI_InpInitialize(0);
        ASSERT_GE(lm_Open(LMON_PORT), 0);
        UL_OpenLineDefault();
        // Started last, so that the thread finds the lines, the drivers and the listening port
        // already set up.
        monitor = std::thread([this] { lm_Serve(&stop); });
    }
    void TearDown() override
    {
        // The flag goes up before the ring: a monitor woken first could look at the old value and
        // go back to sleep, and join would then wait on it.
        stop = true;
        g_LineWake.ring();
        monitor.join();
        // Closed only after the join, when the monitor no longer uses the port or the drivers.
        lm_Close();
        close_all_drivers();
        // The limit outlives the fixture, so a test that shortened it must not pass it on to the
        // next one.
        lm_set_login_idle_ticks(6000);
    }
    // Print and input are switched by separate driver settings, so both must be on the line for
    // the console to count as moved.
    static bool console_on(int line) { return LI_GetPrintLine(0) == line && LI_GetIputLine(0) == line; }

    // Logs a client in with the default password and waits for the take-over.
    void login(Client &c)
    {
        ASSERT_TRUE(c.wait_for("TCP_PASS : "));
        c.send_text("dflicko\r\n");
        ASSERT_TRUE(c.wait_for("OK! You are accepted!"));
        // The client can read its acceptance before a monitor pass has moved the drivers, so the
        // text alone does not prove the take-over.
        ASSERT_TRUE(eventually([] { return LI_GetPrintLine(0) >= 2; }));
        // Reads the serial side up to the supervisor's prompt. That also uses up this first
        // prompt, so a later wait for SVC_PASS sees a new one.
        ASSERT_TRUE(root.read_until([](const std::string &s) { return s.find("SVC_PASS : ") != std::string::npos; })
                        .find("### The maintenance console was changed to remote tcp mode!") != std::string::npos);
    }
};

TEST_F(LineMonitor, RefusesEveryOfferedOption)
{
    Client c;
    // Three offers of three bytes each: WILL for option 1, DO for option 3 and WILL for option 31.
    // A WILL is refused with DONT, the bytes ff fe and the option.
    const char offers[] = {'\xff', '\xfb', '\x01', '\xff', '\xfd', '\x03', '\xff', '\xfb', '\x1f'};
    c.send_text(std::string(offers, sizeof offers));
    ASSERT_TRUE(c.wait_for("TCP_PASS : "));
    std::string dont_echo("\xff\xfe\x01", 3), dont_naws("\xff\xfe\x1f", 3);
    size_t a = c.got.find(dont_echo), b = c.got.find(dont_naws);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // The first ff after the three bytes of the first refusal must already open the second one; an
    // answer to the DO would stand between them and be found instead.
    EXPECT_EQ(c.got.find('\xff', a + 3), b);   // no answer to DO
    EXPECT_NE(c.got.find(std::string(25, '\n') + "\r- Welcome to RUMO, remote maintenance\n\r"), std::string::npos);
}

// A login thread that cannot start: the console says so, the client is
// refused with its text, and its line and slot serve the next client.
TEST_F(LineMonitor, LoginThreadThatDoesNotStartFreesItsSlot)
{
    // The variable is still set when client b connects, and b is expected to log in all the same.
    setenv("VMB_FAULT_THREAD", "TcpLine_Task:1", 1);
    {
        Client a;
        EXPECT_TRUE(a.wait_for("Sorry! Line allocation error. Bye...")) << a.got;
        EXPECT_TRUE(a.closed_within());
        // The refusal comes in place of the dialogue, so the password prompt must not have been
        // sent at all.
        EXPECT_EQ(a.got.find("TCP_PASS"), std::string::npos);
    }
    // Error 11 is EAGAIN on Linux, the code thread creation gives when resources are short.
    EXPECT_NE(root.read_until([](const std::string &s) {
                      return s.find("TcpLine_Task: thread not started, err=11") != std::string::npos;
                  }).find("thread not started"),
              std::string::npos);
    // The slot is given back after the client has seen its connection close, so b must not connect
    // before the line is free again.
    EXPECT_TRUE(eventually([] { return COMM_Get_Line_Free() == 2; }));
    Client b;
    login(b);
    EXPECT_TRUE(console_on(LI_GetPrintLine(0)));
}

struct LoginCase {
    const char *name;
    std::vector<std::string> lines;   // each sent with CR LF
    bool accepted;
};

// Lets GoogleTest show a failing case by its name instead of by the bytes of the struct.
void PrintTo(const LoginCase &c, std::ostream *os) { *os << c.name; }

class Logins : public LineMonitor, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(Logins, PasswordDialogue)
{
    const LoginCase &lc = GetParam();
    Client c;
    ASSERT_TRUE(c.wait_for("TCP_PASS : "));
    // The lines go out without waiting for the prompts between them, so the login also has to take
    // typed-ahead input one line at a time.
    for (auto &l : lc.lines)
        c.send_text(l + "\r\n");
    if (lc.accepted) {
        EXPECT_TRUE(c.wait_for("OK! You are accepted!"));
        EXPECT_TRUE(eventually([] { return LI_GetPrintLine(0) >= 2; }));
    } else {
        EXPECT_TRUE(c.wait_for("Sorry! You are not permitted. Bye...")) << c.got;
        EXPECT_TRUE(c.closed_within());
        EXPECT_EQ(c.got.find("accepted"), std::string::npos);
        // A refused login must leave the console where it was, on the serial line.
        EXPECT_TRUE(console_on(0));
    }
}

// The fifth try is the last: four wrong lines and a right one pass, five wrong ones do not, and an
// empty line uses up a try. Case is ignored, leading blanks are skipped and the first word counts.
// That word may go on after a valid form but must begin with it, so a form with a letter before it
// or its last letter missing fails. In the erasing cases two backspaces or DELs remove the two x,
// and erasing on an empty line is harmless.
INSTANTIATE_TEST_SUITE_P(
    Passwords, Logins,
    ::testing::Values(LoginCase{"FourWrongThenRight", {"a", "b", "", "dflick", "dflicko"}, true},
                      LoginCase{"FiveWrong", {"a", "b", "c", "d", "e"}, false},
                      LoginCase{"EmptyLinesCount", {"", "", "", "", ""}, false},
                      LoginCase{"Capitals", {"DFLICKO"}, true},
                      LoginCase{"LongForm", {"DardenFlicko"}, true},
                      LoginCase{"FirstWordOnly", {"  dflicko  more words"}, true},
                      LoginCase{"FormThenMoreLetters", {"dflickoq7"}, true},
                      LoginCase{"LongFormThenMore", {"DARDENFLICKO2"}, true},
                      LoginCase{"TypoErasedByBackspace", {"dflicxx\b\bko"}, true},
                      LoginCase{"TypoErasedByDel", {"dflicxx\x7f\x7fko"}, true},
                      LoginCase{"DelOnAnEmptyLine", {"\x7f\x7f\x7f\x7f", "dflicko"}, true},
                      LoginCase{"ShortOfAForm", {"dflick", "dardenflick", "gplix", "xdflicko", "dflick o"}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LineMonitor, PasswordEchoIsMasked)
{
    Client c;
    ASSERT_TRUE(c.wait_for("TCP_PASS : "));
    // The first prompt is dropped, or the next wait would find it and return before the echo has
    // come.
    c.got.clear();
    c.send_text("ab c\bd\x7f\r");
    ASSERT_TRUE(c.wait_for("TCP_PASS : "));
    // Letters echo as a star and the blank as itself; backspace and DEL each give "\b \b", which
    // wipes one star. That makes 4 + 3 + 1 + 3 characters, then four for the line end and the T of
    // the next prompt, 16 in all.
    EXPECT_EQ(c.got.substr(0, 16), "** *\b \b*\b \b\n\r\n\rT");
}

TEST_F(LineMonitor, ConsoleMovesToTheRemoteLineAndBack)
{
    Client c;
    login(c);
    u32 remote = static_cast<u32>(LI_GetPrintLine(0));
    // The four print drivers move together; a driver left behind would go on printing to the
    // serial line.
    for (u32 d = 0; d < 4; d++)
        EXPECT_EQ(LI_GetPrintLine(d), static_cast<int>(remote));
    EXPECT_EQ(LI_GetIputLine(0), static_cast<int>(remote));

    mt_printf("trace for the operator\n\r");
    EXPECT_TRUE(c.wait_for("trace for the operator"));
    c.send_text("k");
    u8 ch = 0;
    // The key passes through the monitor first, so mt_getchar is asked again until it delivers
    // one.
    EXPECT_TRUE(eventually([&] { return mt_getchar(&ch) == 0 && ch == 'k'; }));

    root.type("wrong\r");
    std::string svc = root.read_until([](const std::string &s) { return s.find("SVC_PASS : ") != std::string::npos; });
    // The supervisor's typing is masked too: five letters, five stars.
    EXPECT_NE(svc.find("*****"), std::string::npos);
    // While the operator is remote, prints must not reach the serial side as well.
    EXPECT_EQ(svc.find("trace for the operator"), std::string::npos);
    // A wrong supervisor password costs the remote operator nothing; the console stays on the
    // remote line.
    EXPECT_TRUE(console_on(static_cast<int>(remote)));

    root.type("GPLIX\r");
    EXPECT_NE(root.read_until([](const std::string &s) { return s.find("halted") != std::string::npos; })
                  .find("OK! TCP maintenance has been halted!"),
              std::string::npos);
    EXPECT_TRUE(c.wait_for("Supervisor console want to connect! Bye..."));
    EXPECT_TRUE(c.closed_within());
    // Closing the client and moving the drivers are separate steps, so the closed connection alone
    // does not show that the console is back.
    EXPECT_TRUE(eventually([] { return console_on(0); }));
    for (u32 d = 0; d < 4; d++)
        EXPECT_EQ(LI_GetPrintLine(d), 0);

    mt_printf("back on serial\n\r");
    EXPECT_NE(root.read_until([](const std::string &s) { return s.find("serial") != std::string::npos; })
                  .find("back on serial"),
              std::string::npos);

    Client next;   // the port takes a new client
    EXPECT_TRUE(next.wait_for("TCP_PASS : "));
}

TEST_F(LineMonitor, SecondClientIsClosedAtOnce)
{
    Client first;
    ASSERT_TRUE(first.wait_for("TCP_PASS : "));
    Client second;
    // The connection itself succeeds in the constructor; the refusal shows as a close without a
    // single byte, first during another client's login and then again after its take-over.
    EXPECT_TRUE(second.closed_within(2000));
    EXPECT_TRUE(second.got.empty());
    login(first);
    Client third;
    EXPECT_TRUE(third.closed_within(2000));
    EXPECT_TRUE(third.got.empty());
}

TEST_F(LineMonitor, ClientClosingDuringLoginFreesTheLine)
{
    {
        // Leaving the block closes the client in the middle of a password line, with no line end
        // sent.
        Client c;
        ASSERT_TRUE(c.wait_for("TCP_PASS : "));
        c.send_text("dfl");
    }
    // Both must hold before the next client: a free line whose record still stood would not be a
    // finished clean-up.
    EXPECT_TRUE(eventually([] { return COMM_Get_Line_Free() == 2 && !lm_SearchTcpLineByLineId(2); }, 2000));
    Client again;
    EXPECT_TRUE(again.wait_for("TCP_PASS : ", 2000));
}

TEST_F(LineMonitor, LostRemoteOperatorGivesTheConsoleBack)
{
    {
        Client c;
        login(c);
    }
    // No supervisor password is typed here; the loss of the remote connection alone has to bring
    // the console back.
    EXPECT_TRUE(eventually([] { return console_on(0); }, 2000));
    EXPECT_TRUE(eventually([] { return !lm_SearchTcpLineByLineId(0); }, 2000));   // supervisor stopped
    Client again;
    EXPECT_TRUE(again.wait_for("TCP_PASS : ", 2000));
}

TEST_F(LineMonitor, IdleLoginEnds)
{
    // Set before the client connects, so that its login runs under the short limit from the start.
    lm_set_login_idle_ticks(30);
    Client c;
    ASSERT_TRUE(c.wait_for("TCP_PASS : "));
    EXPECT_TRUE(c.closed_within(5000));
    EXPECT_TRUE(eventually([] { return COMM_Get_Line_Free() == 2; }));
}

// Reads the CPU clock of that one thread, so the test's own work is not counted. The result is in
// microseconds: 2 s and 3500000 ns give 2003500. It is -1 if the clock cannot be read.
static i64 thread_cpu_us(std::thread &t)
{
    clockid_t c;
    timespec ts{};
    if (pthread_getcpuclockid(t.native_handle(), &c) != 0 || clock_gettime(c, &ts) != 0)
        return -1;
    return i64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Idle, the monitor sleeps; a print, a typed key or a client wakes it at
// once. Many prints at odd moments: a wake-up lost between the monitor's
// look and its sleep would leave a text waiting for good.
TEST_F(LineMonitor, SleepsUntilTextInputOrAClientComes)
{
    root.read_for(100);   // the start-up's own texts
    const i64 cpu0 = thread_cpu_us(monitor);
    vm_DataSleep(500);
    const i64 idle = thread_cpu_us(monitor) - cpu0;
    EXPECT_GE(idle, 0);
    EXPECT_LT(idle, 1000) << "µs of CPU in 500 ms idle";   // a 5 ms poll costs several ms

    for (int i = 0; i < 200; i++) {
        // Pauses of 0, 1 and 2 ms in turn make the prints fall before, during and after the
        // monitor's step into sleep.
        vm_DataSleep(static_cast<u32>(i % 3));
        const std::string text = "<line " + std::to_string(i) + ">";
        mt_printf("%s", text.c_str());
        const auto t0 = std::chrono::steady_clock::now();
        std::string got = root.read_until([&](const std::string &s) { return s.find(text) != std::string::npos; }, 1000);
        ASSERT_NE(got.find(text), std::string::npos) << "round " << i;
        // The read allows 1000 ms and this check 200, so a late text is told from a lost one,
        // which ends the test at the line above.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200)) << "round " << i;
    }

    // The serial input must wake the sleeping monitor as well, for it carries the key to driver
    // 0's input.
    root.type("k");
    u8 c = 0;
    EXPECT_EQ(LI_WaitCharInput(0, &c, 1000), 0);
    EXPECT_EQ(c, 'k');

    Client client;
    EXPECT_TRUE(client.wait_for("TCP_PASS : ", 1000));
}

// While a stream of prints keeps the monitor passing every millisecond,
// keys typed one by one still reach the console's input, each soon and in
// the order typed.
TEST_F(LineMonitor, KeysTypedWhileTextStreamsArriveInOrder)
{
    root.read_for(100);   // the start-up's own texts
    std::atomic<bool> done{false};
    std::thread printer([&] {
        for (int i = 0; !done; i++) {
            mt_printf("Tftp - received block %d\r\n", i);
            // Sleeps of 0 and 1 ms in turn keep new text coming while the keys are typed.
            vm_DataSleep(i % 2);
        }
    });
    const std::string keys = "dflicko 42";
    std::string got;
    // Each key is typed only after the one before has arrived, so every key gets its own 1000 ms
    // and a lost one is named by its position.
    for (char k : keys) {
        root.type(std::string(1, k));
        u8 c = 0;
        ASSERT_EQ(LI_WaitCharInput(0, &c, 1000), 0) << "key " << got.size();
        got += static_cast<char>(c);
    }
    done = true;
    printer.join();
    EXPECT_EQ(got, keys);
}

TEST_F(LineMonitor, ConfiguredPasswordReplacesTheDefault)
{
    // PtyRoot makes only /dev under the root, so this directory has to be added before the
    // parameters are set up.
    mkdir((root.dir + "/home").c_str(), 0755);
    ConfigParamInit();
    ASSERT_EQ(lm_SetPassword(LM_PASS_REMOTE, 0, "opensesame"), 0);
    char stored[128] = {};
    ASSERT_EQ(ConfigGetParam(lm_PasswordKey(LM_PASS_REMOTE, 0), stored, sizeof stored), 0);
    // The setting must not hold the password in readable form.
    EXPECT_EQ(std::string(stored).find("opensesame"), std::string::npos);
    EXPECT_EQ(lm_CheckPassword(LM_PASS_REMOTE, "opensesame"), 1);
    EXPECT_EQ(lm_CheckPassword(LM_PASS_REMOTE, "dflicko"), 0);
    EXPECT_EQ(lm_CheckPassword(LM_PASS_REMOTE, "dardenflicko"), 1);   // the other form stays
    // Remote and supervisor passwords are kept apart; changing one kind does not open the other.
    EXPECT_EQ(lm_CheckPassword(LM_PASS_SUPERVISOR, "opensesame"), 0);

    EXPECT_EQ(lm_CheckPassword(LM_PASS_REMOTE, "opensesame2"), 1);   // begins with the form
    EXPECT_EQ(lm_CheckPassword(LM_PASS_REMOTE, "opensesam"), 0);
    // "opensesame" has 10 letters. The stored length tells the check how much of a longer word to
    // compare, which is why "opensesame2" passes and "opensesam" does not.
    EXPECT_NE(std::string(stored).find("$10$"), std::string::npos);    // the form's length
    ASSERT_EQ(lm_SetPassword(LM_PASS_SUPERVISOR, 1, "Mixed"), 0);      // typed input is lower-cased
    EXPECT_EQ(lm_CheckPassword(LM_PASS_SUPERVISOR, "mixed"), 1);
    // A setting of the older form, without the length, takes the whole word.
    ASSERT_EQ(ConfigSetParam(lm_PasswordKey(LM_PASS_SUPERVISOR, 0),
                             "pbkdf2$10000$5a1c0e3b97d24f68$"
                             "7bc18c9b77a245815926e01bc38a512b8daff6d5555905124a10ddaedf33d99f"),
              0);
    EXPECT_EQ(lm_CheckPassword(LM_PASS_SUPERVISOR, "dflicko"), 1);
    EXPECT_EQ(lm_CheckPassword(LM_PASS_SUPERVISOR, "dflickoo"), 0);

    // A setting that cannot be read closes its form: the default must not come back in its place.
    ASSERT_EQ(ConfigSetParam(lm_PasswordKey(LM_PASS_REMOTE, 1), "garbage"), 0);
    EXPECT_EQ(lm_CheckPassword(LM_PASS_REMOTE, "dardenflicko"), 0);
    // The forms are numbered 0 and 1, so 2 is refused. An empty password is refused too; since a
    // word need only begin with the form, an empty one would match anything typed.
    EXPECT_EQ(lm_SetPassword(LM_PASS_REMOTE, 2, "x"), -1);
    EXPECT_EQ(lm_SetPassword(LM_PASS_REMOTE, 0, ""), -1);
    // A null value takes the setting away, and the default is valid again.
    ConfigSetParam(lm_PasswordKey(LM_PASS_REMOTE, 0), nullptr);
    ConfigSetParam(lm_PasswordKey(LM_PASS_REMOTE, 1), nullptr);
    EXPECT_EQ(lm_CheckPassword(LM_PASS_REMOTE, "dflicko"), 1);
}

// Events of sockets no record holds stop the events of that pass.
TEST(LineEvents, UnknownSocketHoldsBackTheRestOfThePass)
{
    // No monitor thread runs here, so the events stay queued until lm_CheckLineState is called
    // below.
    PtyRoot root;
    COMM_Initialize(0, 0, 0);
    LI_PrnInitialize(0);
    LI_InpInitialize(0);
    UL_OpenLineDefault();
    ASSERT_GE(lm_Open(LMON_PORT), 0);
    // The event word carries the socket number in its upper 16 bits and the event in the lower
    // ones; no record has socket 77.
    ASSERT_EQ(lm_SendEvent((77u << 16) | LM_EVT_ACCEPTED, nullptr), 0);
    ASSERT_EQ(lm_SendEvent(0xFFFF0000u | 9, nullptr), 0);
    u32 clients = 0;
    lmon_tcp_line *svc = nullptr;
    lm_CheckLineState(&clients, &svc);
    msqid_ds ds;
    ASSERT_EQ(msgctl(lm_event_queue(), IPC_STAT, &ds), 0);
    // The first pass takes one event and stops at it, so one of the two is left; the second pass
    // takes that one.
    EXPECT_EQ(ds.msg_qnum, 1u);
    lm_CheckLineState(&clients, &svc);
    ASSERT_EQ(msgctl(lm_event_queue(), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qnum, 0u);
    // The accepted event named an unknown socket, so it must not have moved the console.
    EXPECT_EQ(LI_GetPrintLine(0), 0);
    lm_Close();
    close_all_drivers();
}

// A login's last event and its client's end can reach the line monitor in
// one pass. The event must go with its record: the next client is given
// the same socket number and must not be closed or taken over by it. The
// passes run here by hand, so the order is the test's, not the scheduler's.
struct LeftEvent {
    const char *name;
    const char *answer;   // what the login is sent before its client goes
};

class StaleEvent : public ::testing::TestWithParam<LeftEvent> {
protected:
    PtyRoot root;

    void SetUp() override
    {
        COMM_Initialize(0, 0, 0);
        LI_PrnInitialize(0);
        LI_InpInitialize(0);
        UL_OpenLineDefault();
        ASSERT_GE(lm_Open(LMON_PORT), 0);
    }
    void TearDown() override
    {
        lm_Close();
        close_all_drivers();
    }
    static u32 queued()
    {
        msqid_ds ds;
        // The 99 for a failed query matches neither of the counts the tests expect, 0 and 1, so an
        // error cannot pass for an empty queue.
        return msgctl(lm_event_queue(), IPC_STAT, &ds) == 0 ? static_cast<u32>(ds.msg_qnum) : 99u;
    }
    // Passes until the client is taken on; its record.
    lmon_tcp_line *take_on()
    {
        lmon_tcp_line *rec = nullptr;
        eventually([&] {
            lm_Pass();
            return (rec = lm_SearchTcpLineByLineId(2)) != nullptr;
        });
        return rec;
    }
    // Passes until the client's line is free again.
    bool freed()
    {
        return eventually([] {
            lm_Pass();
            return COMM_Get_Line_Free() == 2 && !lm_SearchTcpLineByLineId(2);
        });
    }
};

TEST_P(StaleEvent, GoesWithItsRecordAndSparesTheNextClient)
{
    i32 first_sock;
    {
        Client a;
        lmon_tcp_line *rec = take_on();
        ASSERT_NE(rec, nullptr);
        // Copied now, because the record does not outlive the client and the number is compared
        // with the next client's below.
        first_sock = rec->sock;
        ASSERT_TRUE(a.wait_for("TCP_PASS : "));
        a.send_text(GetParam().answer);
        // The event waits in the queue while the client goes.
        ASSERT_TRUE(eventually([] { return queued() == 1; }, 20000));
    }
    // No pass has run since the answer was sent, so the first one here meets the queued event and
    // the closed connection together.
    ASSERT_TRUE(freed());
    EXPECT_EQ(queued(), 0u);
    // Even an accepted login must not take the console once its client has gone.
    EXPECT_EQ(LI_GetPrintLine(0), 0);
    EXPECT_EQ(LI_GetIputLine(0), 0);

    Client b;
    lmon_tcp_line *rec = take_on();
    ASSERT_NE(rec, nullptr);
    // A new socket gets the lowest free descriptor, so the number comes round again. With another
    // number a stale event could not hit this client, and the checks below would prove nothing.
    EXPECT_EQ(rec->sock, first_sock);   // the case that matters
    EXPECT_TRUE(b.wait_for("TCP_PASS : "));
    // Extra passes give a left-over event the chance to act before the record and the console are
    // checked.
    for (int i = 0; i < 5; i++)
        lm_Pass();
    EXPECT_EQ(lm_SearchTcpLineByLineId(2), rec);
    EXPECT_EQ(LI_GetPrintLine(0), 0);
    // The new client must also still be able to log in and take the console by its own event.
    b.send_text("dflicko\r\n");
    EXPECT_TRUE(b.wait_for("OK! You are accepted!"));
    EXPECT_TRUE(eventually([] {
        lm_Pass();
        return LI_GetPrintLine(0) == 2;
    }));
}

// The two events would do different harm to the next client: a stale acceptance would hand it the
// console without a password, a stale rejection would close it.
INSTANTIATE_TEST_SUITE_P(LineEvents, StaleEvent,
                         ::testing::Values(LeftEvent{"Accepted", "dflicko\r\n"},
                                           LeftEvent{"Rejected", "a\r\nb\r\nc\r\nd\r\ne\r\n"}),
                         [](const ::testing::TestParamInfo<LeftEvent> &i) { return std::string(i.param.name); });

// The elapsed time is a 32-bit difference, so now - 100 counts as 100 ticks ago even where the
// subtraction wraps: past a limit of 50. In the last check now plus the limit would wrap to now -
// 1 and look long past, while the difference is still near 0.
TEST(LineTime, TimeOutCountsTicksModulo32Bits)
{
    u32 now = lm_gettimeby10ms();
    EXPECT_EQ(lm_CheckTimeOut(now - 100, 50), 1);
    EXPECT_EQ(lm_CheckTimeOut(now - 10, 500), 0);
    EXPECT_EQ(lm_CheckTimeOut(now, 0xFFFFFFFFu), 0);
}

} // namespace

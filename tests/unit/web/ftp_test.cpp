// The FTP upgrade thread's body against a scripted server on port 21 of the
// test's own namespace: the command lines byte for byte, active and passive
// data connections, replies split or run together, sizes announced, absent,
// short or long, refusals and a server that is down.
#include "pack_writer.h"
#include "board/paths.h"
#include "board/reboot.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "runtime/config.h"
#include "runtime/gpio.h"
#include "runtime/netident.h"
#include "web/engine.h"
#include "web/ftp/ftp.h"
#include "web/packs/packs.h"
#include "web/web.h"
#include "tests/tmpdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Stands in for the board's reboot. The hook set in SetUp() throws it from wherever the upgrade
// code reboots, which unwinds _FtpClientThread() into run(), so a test can go on to inspect the
// files, the settings and the server's record.
struct Rebooted {};

const u8 MAC[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
// The digits are MAC in lower-case hex without separators. The two change together, as does the
// string that the passive test expects on the data connection.
const char USER_LINE[] = "USER user 001a2b3c4d5e";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string setting(const char *key)
{
    char v[128] = {};
    return ConfigGetParam(key, v, sizeof v) == CONFIG_OK ? v : "";
}

// Returns a listening socket, or -1 with nothing left open. Port 0 lets the kernel choose a free
// port, which PASV relies on.
int tcp_listen(const char *addr, u16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    // Port 21 is bound again by test after test in the same process. Without this option, closed
    // connections still in TIME_WAIT could make the bind fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, addr, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Gives -1 when nobody connects within ms, so that a caller can look at its stop flag or give up
// and not block for good.
int accept_within(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0 ? accept(fd, nullptr, nullptr) : -1;
}

void send_all(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that
        // has gone into an error return; the default SIGPIPE would kill the test program.
        const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// The server of the tests: one session per attempt, every command line
// recorded, its replies scripted.
struct FtpServer {
    std::string file;
    // Only whether this is empty counts; the word itself is never sent.
    std::string size_word = "size";      // "size": the file's size; "": the stock 150
    long size_delta = 0;                 // announced minus real size
    bool one_send = false;               // 150 and 226 in one send after the data
    const char *preliminary = "150";     // or 125: the data connection stands already
    bool long_login = false;
    bool other_address = false;          // the 227 names another host
    bool no_parens = false;
    bool stranger = false;               // a connection to the board's data port from 127.0.0.2
    // A reply found here is sent exactly as written, so it needs its own line end, and it replaces
    // the whole built-in step for that command. Like the other settings it is read by the server
    // thread without a lock, so it has to be filled in before start().
    std::map<std::string, std::string> replies;   // command word -> reply in its place

    // Guards lines, macs and ended, which the server thread writes while the test's thread may be
    // reading.
    std::mutex mu;
    std::vector<std::string> lines;
    std::vector<std::string> macs;       // first 12 bytes of each passive data connection
    std::atomic<int> sessions{0};
    int ended = 0;                       // sessions over, under mu
    std::condition_variable ended_cv;
    std::atomic<bool> stranger_closed{false};
    std::atomic<bool> stop{false};
    int fd = -1;
    std::thread th, knocker;

    // False means that port 21 could not be bound. Sessions are served one after another on a
    // single thread, so their lines never mix.
    bool start()
    {
        fd = tcp_listen("127.0.0.1", 21);
        if (fd < 0)
            return false;
        th = std::thread([this] {
            while (!stop) {
                // The short wait lets the loop see stop within about 50 ms when no client comes.
                const int c = accept_within(fd, 50);
                if (c >= 0) {
                    ++sessions;
                    session(c);
                    close(c);
                    // The count changes under the mutex that recorded() waits with, so the wake-up
                    // cannot slip in between its check and its sleep.
                    std::lock_guard<std::mutex> g(mu);
                    ++ended;
                    ended_cv.notify_all();
                }
            }
        });
        return true;
    }
    // The lines once every session taken has ended: the board may return
    // before this side has read its last command. A session is counted
    // before its greeting, so the board cannot be past one not counted.
    std::vector<std::string> recorded()
    {
        std::unique_lock<std::mutex> g(mu);
        // The wait is bounded: after 30 seconds the lines gathered so far are returned, and the
        // comparison in the test fails instead of hanging.
        ended_cv.wait_for(g, std::chrono::seconds(30), [this] { return ended == sessions.load(); });
        return lines;
    }
    // Takes one byte at a time so that nothing after the line feed is consumed. Carriage returns
    // are dropped. False, on a closed connection or 5 seconds of silence, ends the session.
    bool read_line(int c, std::string &line)
    {
        line.clear();
        char ch;
        for (;;) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0 || recv(c, &ch, 1, 0) != 1)
                return false;
            if (ch == '\n')
                return true;
            if (ch != '\r')
                line += ch;
        }
    }
    void session(int c)
    {
        send_all(c, "220 test server\r\n");
        // Doubles as the mode switch: -1 means that no PASV came, and RETR then connects out to
        // the address from PORT.
        int pasv = -1;
        sockaddr_in port_to{};
        std::string line;
        while (!stop && read_line(c, line)) {
            {
                std::lock_guard<std::mutex> g(mu);
                // Recorded before it is answered, so refused and unknown commands appear in the
                // list too.
                lines.push_back(line);
            }
            // A command without an argument has no space; find() then gives npos and substr()
            // returns the whole line.
            const std::string cmd = line.substr(0, line.find(' '));
            if (replies.count(cmd)) {
                send_all(c, replies[cmd]);
                if (cmd == "QUIT")
                    return;
                continue;
            }
            if (cmd == "USER") {
                send_all(c, "331 password please\r\n");
            } else if (cmd == "PASS") {
                // In a multi-line reply, lines with a hyphen after the code announce more to come,
                // and only the one with a space ends it. A client that stops at the first line
                // takes the later ones for the answers to its next commands.
                send_all(c, long_login ? "230-Welcome\r\n230-to the test\r\n230 logged in\r\n" : "230 logged in\r\n");
            } else if (cmd == "TYPE") {
                send_all(c, "200 binary\r\n");
            } else if (cmd == "PORT") {
                unsigned h[4], p[2];
                if (sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) == 6) {
                    port_to.sin_family = AF_INET;
                    port_to.sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
                    port_to.sin_port = htons(u16(p[0] << 8 | p[1]));
                }
                // The stranger connects now, while this server's own data connection comes only at
                // RETR, so the board finds the stranger first in its queue.
                if (stranger)
                    knock(port_to);
                send_all(c, "200 port ok\r\n");
            } else if (cmd == "PASV") {
                // A repeated PASV replaces the earlier listener, which would otherwise stay open.
                if (pasv >= 0)
                    close(pasv);
                pasv = tcp_listen("127.0.0.1", 0);
                sockaddr_in a{};
                socklen_t l = sizeof a;
                // The kernel chose the port, so it has to be read back before the 227 can name it.
                getsockname(pasv, reinterpret_cast<sockaddr *>(&a), &l);
                const unsigned port = ntohs(a.sin_port);
                char r[128];
                snprintf(r, sizeof r, no_parens ? "227 Entering Passive Mode %s,%u,%u\r\n"
                                                : "227 Entering Passive Mode (%s,%u,%u).\r\n",
                         other_address ? "10,9,8,7" : "127,0,0,1", port >> 8, port & 0xFF);
                send_all(c, r);
            } else if (cmd == "RETR") {
                int d = -1;
                if (pasv >= 0) {
                    d = accept_within(pasv, 5000);
                    // In passive mode the board speaks first on the data connection, with 12 bytes
                    // ahead of the file. They may arrive in pieces, so they are collected until
                    // complete, closed or silent for 5 seconds.
                    std::string mac(12, '\0');
                    size_t got = 0;
                    while (d >= 0 && got < 12) {
                        pollfd p{d, POLLIN, 0};
                        if (poll(&p, 1, 5000) <= 0)
                            break;
                        const ssize_t n = recv(d, &mac[got], 12 - got, 0);
                        if (n <= 0)
                            break;
                        got += size_t(n);
                    }
                    std::lock_guard<std::mutex> g(mu);
                    // Whatever arrived is kept, even if short, so a missing or cut prefix shows in
                    // the comparison.
                    macs.push_back(mac.substr(0, got));
                } else {
                    // Active mode: the server opens the data connection to the address that PORT
                    // gave.
                    d = socket(AF_INET, SOCK_STREAM, 0);
                    if (connect(d, reinterpret_cast<sockaddr *>(&port_to), sizeof port_to) != 0) {
                        close(d);
                        d = -1;
                    }
                }
                if (d < 0) {
                    // The control connection stays open after this, so the board can still send
                    // its QUIT and have it recorded.
                    send_all(c, "425 no data connection\r\n");
                    continue;
                }
                // The announced size is the real one plus size_delta: +100 promises bytes that
                // never come, while a negative value makes more arrive than was promised.
                char r150[128];
                if (size_word.empty())
                    snprintf(r150, sizeof r150, "%s File status okay. About to open data connection.\r\n", preliminary);
                else
                    snprintf(r150, sizeof r150, "%s %ld bytes follow\r\n", preliminary, long(file.size()) + size_delta);
                if (!one_send)
                    send_all(c, r150);
                send_all(d, file);
                // Closing marks the end of the file. When no size was announced, it is the only
                // end the board can see on the data connection.
                close(d);
                // With one_send the 150 leaves only after the data has been sent, glued to the
                // 226. The board must not insist on the 150 before it reads, nor lose the 226
                // behind it.
                send_all(c, one_send ? std::string(r150) + "226 Transfer complete.\r\n" : "226 Transfer complete.\r\n");
            } else if (cmd == "QUIT") {
                send_all(c, "221 bye\r\n");
                break;
            } else {
                send_all(c, "502 not here\r\n");
            }
        }
        if (pasv >= 0)
            close(pasv);
    }
    // A stranger's connection to the board's data port is closed at once.
    void knock(sockaddr_in to)
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr("127.0.0.2");
        bind(s, reinterpret_cast<sockaddr *>(&from), sizeof from);
        // The board's listener stands before PORT goes out.
        if (connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            close(s);
            return;
        }
        // The wait runs on a thread of its own because the session still has to answer PORT. One
        // server object can knock once only, since assigning to a std::thread that is still
        // joinable ends the program.
        knocker = std::thread([this, s] {
            pollfd p{s, POLLIN, 0};
            char b;
            // Only a close or an error counts. If the board sent data or kept the connection for
            // 10 seconds, the flag would stay false.
            if (poll(&p, 1, 10000) > 0 && recv(s, &b, 1, 0) <= 0)
                stranger_closed = true;
            close(s);
        });
    }
    ~FtpServer()
    {
        // The flag comes first, so the threads can finish, and the listener is closed only after
        // the join because the server thread still polls it. A session waiting for a line may hold
        // this up for as long as 5 seconds.
        stop = true;
        if (th.joinable())
            th.join();
        if (knocker.joinable())
            knocker.join();
        if (fd >= 0)
            close(fd);
    }
};

class FtpUpgrade : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = test_tmp::make("vmb-ftp-");
        // The root moves before any setting is touched, since the configuration files live under
        // it, in /home.
        board_set_root(dir);
        for (const char *d : {"/home/http", "/etc", "/var/bench"})
            std::filesystem::create_directories(dir + d);
        setenv("VMB_FTP_RETRY_S", "0", 1);
        ASSERT_EQ(ConfigParamInit(), 0);
        ConfigSetParam("UPGRADE", "YES");
        ConfigSetParam("UPGR_METHOD", "FTP");
        ConfigSetParam("UPGR_MODE", "PASV");
        ConfigSetParam("UPGR_SERV", "127.0.0.1");
        ConfigSetParam("KESPIPADDRESS", "127.0.0.1");
        ConfigCommit();
        set_own_ip(inet_addr("127.0.0.1"));
        set_own_mac(MAC);
        // From here to the flag below, state that outlives a single test in this process is put
        // back to a known start.
        forget_working_rom_dir();
        set_watchdog_switch(0);
        g_bDownloading = 0;
        // A reboot does not come back to its caller. Throwing keeps that true here, so no code
        // after the reboot runs.
        board_set_reboot_hook([] { throw Rebooted{}; });
    }
    void TearDown() override
    {
        board_set_reboot_hook(nullptr);
        test_tmp::remove(dir);
    }
    // Runs the thread's body to its reboot; the reason in the history.
    std::string run()
    {
        try {
            // Called directly and not on a new thread: the exception has to arrive in this frame
            // to be caught.
            _FtpClientThread(nullptr);
        } catch (const Rebooted &) {
            // The history is looked for in both configuration files, so it does not matter which
            // of them was written last.
            const std::string all = read_file(dir + "/home/config1") + read_file(dir + "/home/config2");
            for (const char *why : {"FTP Upgrade Complete and Reset", "reboot when upgrade fails"})
                if (all.find(why) != std::string::npos)
                    return why;
            return "reboot without a reason";
        }
        // Reached when the body returns by itself, as it does when another download is running.
        return "no reboot";
    }
    // Success means more than the file: the image is there byte for byte, autoload points to it,
    // and the upgrade settings are reset so that no upgrade stays pending.
    void expect_installed(const std::string &image)
    {
        EXPECT_EQ(read_file(dir + "/home/_main_app1.rom"), image);
        EXPECT_EQ(read_file(dir + "/etc/autoload"), "/home/_main_app1.rom");
        EXPECT_EQ(setting("UPGRADE"), "NO");
        EXPECT_EQ(setting("UPGR_SERV"), "");
        EXPECT_EQ(setting("UPGR_MODE"), "");
        EXPECT_EQ(setting("UPGR_METHOD"), "");
        EXPECT_EQ(g_bDownloading, 0);
    }
};

std::string image_pack(size_t size, std::string *image)
{
    *image = std::string(size, '\0');
    // 131 * i alone repeats every 256 bytes; the i / 977 term shifts the pattern along the file.
    // Bytes 0 and 256 are both 0, but byte 1024 is 1. Bytes 65,536 apart differ by 67 or 68, so a
    // lost or swapped block cannot go unnoticed.
    for (size_t i = 0; i < size; ++i)
        (*image)[i] = char((i * 131 + i / 977) & 0xFF);
    return pack_test::pack({{5, *image, ""}});
}

TEST_F(FtpUpgrade, ActiveModeLinesAndInstall)
{
    ConfigSetParam("UPGR_MODE", "");
    // A configured password replaces the built-in one, which the passive test sees because it sets
    // none.
    ConfigSetParam("UPGR_FTPPASSWD", "qwertyui");
    FtpServer s;
    std::string image;
    s.file = image_pack(300000, &image);
    s.stranger = true;
    ASSERT_TRUE(s.start());
    EXPECT_EQ(run(), "FTP Upgrade Complete and Reset");
    // 6789 = 26 * 256 + 133.
    const std::vector<std::string> want = {USER_LINE, "PASS qwertyui", "TYPE I", "PORT 127,0,0,1,26,133",
                                           "RETR 72K", "QUIT TRUE"};
    // Comparing the whole list also shows that there was one session only: a second attempt would
    // add its lines.
    EXPECT_EQ(s.recorded(), want);
    expect_installed(image);
    EXPECT_TRUE(s.stranger_closed.load());
    EXPECT_FALSE(std::filesystem::exists(dir + "/home/ZQ72Kdown.rom"));
}

TEST_F(FtpUpgrade, PassiveModeSendsTheMacFirst)
{
    FtpServer s;
    std::string image;
    s.file = image_pack(200000, &image);
    s.other_address = true;   // the data still goes to the control connection's server
    ASSERT_TRUE(s.start());
    EXPECT_EQ(run(), "FTP Upgrade Complete and Reset");
    const std::vector<std::string> want = {USER_LINE, "PASS kelbitun", "TYPE I", "PASV", "RETR 72K", "QUIT TRUE"};
    EXPECT_EQ(s.recorded(), want);
    // Exactly one entry: a single data connection, with all twelve digits sent before the server
    // released the file.
    EXPECT_EQ(s.macs, std::vector<std::string>{"001a2b3c4d5e"});
    expect_installed(image);
}

// Replies as servers give them: the stock 150 without a size, a 150 and a
// 226 in one receive, a multi-line login, a size far beyond two gather areas
// left unannounced.
TEST_F(FtpUpgrade, ReplyFormsThatInstall)
{
    struct Case {
        const char *name;
        bool passive, stock150, one_send, long_login;
        size_t size;
        const char *preliminary = "150";
    } cases[] = {
        {"stock 150, passive", true, true, false, false, 150000},
        {"stock 150, active", false, true, false, false, 150000},
        {"150 and 226 together, passive", true, false, true, false, 70000},
        {"150 and 226 together, unknown size", false, true, true, true, 140000},
        {"multi-line login", true, false, false, true, 1000},
        {"125 with a size", false, false, false, false, 90000, "125"},
        {"stock 125", true, true, false, false, 90000, "125"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture has already run SetUp() once, so each case first tears that down and then
        // starts on a fresh root and configuration. The last SetUp() is matched by the framework's
        // own TearDown().
        TearDown();
        SetUp();
        ConfigSetParam("UPGR_MODE", c.passive ? "PASV" : "");
        // Declared inside the loop so that its destructor frees port 21 before the next case binds
        // it.
        FtpServer s;
        std::string image;
        s.file = image_pack(c.size, &image);
        if (c.stock150)
            s.size_word.clear();
        s.one_send = c.one_send;
        s.long_login = c.long_login;
        s.preliminary = c.preliminary;
        ASSERT_TRUE(s.start());
        EXPECT_EQ(run(), "FTP Upgrade Complete and Reset");
        const auto lines = s.recorded();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "QUIT TRUE");
        // One session shows that the reply form was understood at the first attempt and not
        // rescued by a retry.
        EXPECT_EQ(s.sessions.load(), 1);
        expect_installed(image);
    }
}

// Each failure tells the server FALSE, keeps the upgrade pending, costs the
// three attempts and ends in the failure reboot.
TEST_F(FtpUpgrade, FailuresQuitFalseThreeTimes)
{
    struct Case {
        const char *name;
        long delta;
        const char *command, *reply;
        bool no_parens;
    } cases[] = {
        {"TYPE refused", 0, "TYPE", "500 no such type\r\n", false},
        {"227 without parentheses", 0, nullptr, nullptr, true},
        {"fewer bytes than announced", 100, nullptr, nullptr, false},
        {"more bytes than announced", -70000, nullptr, nullptr, false},
        {"RETR refused", 0, "RETR", "550 no file\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FtpServer s;
        std::string image;
        s.file = image_pack(140000, &image);
        // The pack is a little over 140,000 bytes, so -70000 still leaves a positive size, about
        // half of what is really sent.
        s.size_delta = c.delta;
        s.no_parens = c.no_parens;
        // A null command means that no reply is scripted; it must not reach the map, whose
        // std::string key cannot be built from a null pointer.
        if (c.command)
            s.replies[c.command] = c.reply;
        ASSERT_TRUE(s.start());
        EXPECT_EQ(run(), "reboot when upgrade fails");
        EXPECT_EQ(s.sessions.load(), 3);
        int quits = 0;
        for (const auto &l : s.recorded()) {
            EXPECT_NE(l, "QUIT TRUE");
            // The comparison adds 1 for each matching line.
            quits += l == "QUIT FALSE";
        }
        EXPECT_EQ(quits, 3);
        // The setting survives the failures, and no image has been put in place.
        EXPECT_EQ(setting("UPGRADE"), "YES");
        EXPECT_FALSE(std::filesystem::exists(dir + "/home/_main_app1.rom"));
        EXPECT_EQ(g_bDownloading, 0);
    }
}

TEST_F(FtpUpgrade, ServerDownCostsThreeAttempts)
{
    // Nothing listens on port 21 here, so the connections are refused and there are no sessions to
    // count; the reason and the released flag are what can be checked.
    EXPECT_EQ(run(), "reboot when upgrade fails");
    EXPECT_EQ(g_bDownloading, 0);
}

TEST_F(FtpUpgrade, BadServerSettingSendsNothing)
{
    FtpServer s;
    ASSERT_TRUE(s.start());
    for (const char *server : {"127.0.0.1;x", "0.0.0.0", "255.255.255.255", "127.0.1"}) {
        SCOPED_TRACE(server);
        ConfigSetParam("UPGR_SERV", server);
        EXPECT_EQ(run(), "reboot when upgrade fails");
    }
    EXPECT_EQ(s.sessions.load(), 0);
}

TEST_F(FtpUpgrade, RevisionRefusalEndsAfterOneAttempt)
{
    FtpServer s;
    s.file = pack_test::pack({{6, "x", "x.cfg"}}, 0);
    ASSERT_TRUE(s.start());
    main_state().board_issue = 3;
    const std::string why = run();
    // Put back before the checks, since main_state() is shared with the tests that follow.
    main_state().board_issue = 0;
    EXPECT_EQ(why, "reboot when upgrade fails");
    // Other failures take three sessions. This one is not repeated, as the same pack would meet
    // the same refusal.
    EXPECT_EQ(s.sessions.load(), 1);
    EXPECT_EQ(s.recorded().back(), "QUIT FALSE");
    EXPECT_FALSE(std::filesystem::exists(dir + "/etc/x.cfg"));
}

TEST_F(FtpUpgrade, RunningDownloadEndsTheThreadWithoutReboot)
{
    FtpServer s;
    ASSERT_TRUE(s.start());
    g_bDownloading = 1;
    EXPECT_EQ(run(), "no reboot");
    // The flag belongs to the other download, so the thread has to leave it set when it gives up.
    EXPECT_EQ(g_bDownloading, 1);
    // SetUp() left the switch at 0, so the 1 comes from the thread: it must not go away with the
    // watchdog off.
    EXPECT_EQ(watchdog_switch(), 1);
    EXPECT_EQ(s.sessions.load(), 0);
    g_bDownloading = 0;
}

TEST(FtpReplyParts, AnnouncedSizeAndDataAddress)
{
    // 0 stands for no usable size. A number that runs into letters (12ab) or exceeds the 32-bit
    // limit of 2,147,483,647 is dropped whole, not cut short, while a hyphen after the code is as
    // good as a space.
    const std::pair<const char *, i32> sizes[] = {
        {"150 2097152 bytes", 2097152}, {"150 2097152", 2097152}, {"150 File status okay.", 0},
        {"150", 0}, {"150 12ab", 0}, {"150 99999999999", 0}, {"150-1000 more", 1000},
    };
    for (const auto &[reply, size] : sizes)
        EXPECT_EQ(ftp_announced_size(reply), size) << reply;

    u32 ip = 0;
    u16 port = 0;
    // ASSERT, because the address and port checked next mean nothing if the parse failed.
    ASSERT_EQ(_FTPGetDataServInfo("227 Entering Passive Mode (10,9,8,7,26,133).", &ip, &port), 1);
    // The address comes back in network byte order and needs ntohl(), whereas the port is already
    // in host order: 26 * 256 + 133 = 6789.
    EXPECT_EQ(ntohl(ip), 0x0A090807u);
    EXPECT_EQ(port, 6789);
    // One defect each: no parentheses, five numbers, no closing parenthesis, a value over 255, and
    // a port byte that is no number.
    for (const char *bad : {"227 Entering Passive Mode 10,9,8,7,26,133", "227 (10,9,8,7,26)", "227 (10,9,8,7,26,133",
                            "227 (10,9,8,256,1,1)", "227 (10,9,8,7,1,x)"})
        EXPECT_EQ(_FTPGetDataServInfo(bad, &ip, &port), 0) << bad;
}

}

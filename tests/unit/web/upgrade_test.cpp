// The TFTP upgrade thread's body against a scripted block-CRC server: a pack
// fetched, installed, reported done and rebooted into; failed attempts that
// end without a reboot and with the watchdog on; settings refused at once.
#include "pack_writer.h"
#include "board/paths.h"
#include "board/reboot.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "runtime/config.h"
#include "web/engine.h"
#include "web/packs/packs.h"
#include "web/tftp/tftp.h"
#include "web/web.h"
#include "tests/tmpdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Thrown by the reboot hook that SetUp installs. It unwinds out of the upgrade code at the point
// where a board would restart, so a test regains control there and can tell a reboot from a plain
// return.
struct Rebooted {};

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Gives "" both for a setting that cannot be read and for one stored empty, so a check against ""
// does not tell the two apart.
std::string setting(const char *key)
{
    char v[128] = {};
    return ConfigGetParam(key, v, sizeof v) == CONFIG_OK ? v : "";
}

// Serves one file in CRC blocks to every request, or answers ERROR 1.
struct CrcServer {
    std::string file;
    bool refuse = false;
    // Atomic because the destructor sets it on the test's thread while run() reads it on the
    // server's; the two counters cross threads the other way.
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0}, done_packets{0};
    // File name of the latest request; each new request overwrites it.
    std::string requested;
    int fd = -1;
    std::thread th;

    // The socket is bound before the thread starts, so a request sent right after start() waits in
    // the socket's buffer until run() reads it.
    void start()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(69);
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        th = std::thread([this] { run(); });
    }
    void run()
    {
        char buf[2048];
        while (!stop) {
            // The 50 ms limit lets an idle loop look at stop again, which bounds how long the
            // destructor waits in join().
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t l = sizeof from;
            const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &l);
            // Opcode 4 with block 0 and two extra bytes is a done report sent to port 69. Reports
            // sent to the transfer's own port are counted in serve(), into the same counter.
            if (n == 6 && buf[1] == 4 && buf[2] == 0 && buf[3] == 0)
                ++done_packets;
            // Only read requests, opcode 1, go further; a done report counted just above is
            // dropped here.
            if (n < 4 || buf[1] != 1)
                continue;
            ++requests;
            requested = std::string(buf + 2);
            if (refuse) {
                // The length is given by hand because the packet holds zero bytes: 2 for opcode 5,
                // 2 for code 1 and 5 for "gone" with its terminator make 9. The \x01 escape ends
                // before the g, which is no hex digit.
                sendto(fd, "\0\x05\0\x01gone\0", 9, 0, reinterpret_cast<sockaddr *>(&from), l);
                continue;
            }
            serve(from);
        }
    }
    // Lock-step: one block, wait for its ack.
    void serve(sockaddr_in to)
    {
        // A new socket gives the transfer its own port, as TFTP servers do, so acks arrive here
        // and not at port 69.
        const int d = socket(AF_INET, SOCK_DGRAM, 0);
        for (u16 block = 1;; ++block) {
            const size_t off = size_t(block - 1) * 512;
            // Past the end the block is empty. A file of exactly 1024 bytes goes out as two full
            // blocks and an empty third, because only a block under 512 bytes ends the transfer.
            const std::string data = off < file.size() ? file.substr(off, 512) : "";
            std::string p = {0, 3, char(block >> 8), char(block)};
            // The CRC covers the data alone, not the header. It goes high byte first between block
            // number and data, so a full packet is 4 + 4 + 512 = 520 bytes.
            const u32 c = EccCrc32(0, reinterpret_cast<const u8 *>(data.data()), u32(data.size()));
            p += char(c >> 24);
            p += char(c >> 16);
            p += char(c >> 8);
            p += char(c);
            p += data;
            sendto(d, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            pollfd pf{d, POLLIN, 0};
            char ack[16];
            // An ack is judged by its length only, not by its block number. Nothing is sent again:
            // two silent seconds end the transfer.
            if (poll(&pf, 1, 2000) <= 0 || recv(d, ack, sizeof ack, 0) < 4)
                break;
            if (data.size() < 512)
                break;
        }
        // The done report arrives at the transfer's port.
        for (int i = 0; i < 50 && done_packets < 5; ++i) {
            pollfd pf{d, POLLIN, 0};
            char pkt[16];
            // The cast matters where char is signed: the byte FF then reads as -1 and would not
            // equal the int 0xFF.
            if (poll(&pf, 1, 100) > 0 && recv(d, pkt, sizeof pkt, 0) == 6 && pkt[1] == 4 && pkt[4] == char(0xFF))
                ++done_packets;
        }
        close(d);
    }
    ~CrcServer()
    {
        // The thread must be joined before fd is closed, since run() polls it. A server that was
        // never started has neither thread nor socket, hence both checks.
        stop = true;
        if (th.joinable())
            th.join();
        if (fd >= 0)
            close(fd);
    }
};

class Upgrade : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = test_tmp::make("vmb-upgrade-");
        board_set_root(dir);
        for (const char *d : {"/home/http", "/etc", "/var/bench"})
            std::filesystem::create_directories(dir + d);
        setenv("VMB_TFTP_POLL_MS", "1", 1);
        setenv("VMB_TFTP_RETRY_S", "0", 1);
        ASSERT_EQ(ConfigParamInit(), 0);
        ConfigSetParam("UPGRADE", "YES");
        ConfigSetParam("UPGR_METHOD", "TFTP");
        ConfigSetParam("UPGR_MODE", "FIXED");
        ConfigSetParam("UPGR_SERV", "127.0.0.1");
        ConfigCommit();
        forget_working_rom_dir();
        // Starts at 0 so that a 1 found later shows that the upgrade code switched it on.
        set_watchdog_switch(0);
        board_set_reboot_hook([] { throw Rebooted{}; });
    }
    void TearDown() override
    {
        // Without this a later reboot would throw Rebooted where nothing catches it.
        board_set_reboot_hook(nullptr);
        test_tmp::remove(dir);
    }
};

TEST_F(Upgrade, PackFetchedInstalledReportedAndRebooted)
{
    CrcServer s;
    // The unnamed entry of type 5 has to end up as the ROM file, the named one of type 6 under
    // /etc.
    s.file = pack_test::pack({{5, std::string(3000, 'i'), ""}, {6, "from tftp", "tftp.cfg"}});
    s.start();
    bool rebooted = false;
    try {
        _RomDownFromKesp(nullptr);
    } catch (const Rebooted &) {
        rebooted = true;
    }
    EXPECT_TRUE(rebooted);
    // The test sets no UPGR_FILENAME, so this is the name used when that setting is left alone.
    EXPECT_EQ(s.requested, "72K");
    EXPECT_EQ(read_file(dir + "/etc/tftp.cfg"), "from tftp");
    EXPECT_EQ(read_file(dir + "/home/_main_app1.rom"), std::string(3000, 'i'));
    EXPECT_EQ(read_file(dir + "/etc/autoload"), "/home/_main_app1.rom");
    EXPECT_EQ(s.done_packets.load(), 5);
    EXPECT_EQ(setting("UPGRADE"), "NO");
    EXPECT_EQ(setting("UPGR_SERV"), "");
    EXPECT_EQ(setting("UPGR_MODE"), "");
    // The log line may stand in either of the two files, so one hit is enough.
    EXPECT_TRUE(read_file(dir + "/home/config1").find("_RomDownFromKesp 01") != std::string::npos ||
                read_file(dir + "/home/config2").find("_RomDownFromKesp 01") != std::string::npos);
    EXPECT_EQ(g_bDownloading, 0);
}

TEST_F(Upgrade, FailedAttemptsEndWithTheWatchdogOn)
{
    CrcServer s;
    s.refuse = true;
    s.start();
    // No try block here: a reboot would throw Rebooted out of the body and fail the test.
    _RomDownFromKesp(nullptr);
    EXPECT_EQ(s.requests.load(), 10);
    EXPECT_EQ(watchdog_switch(), 1);
    // Unlike after a finished upgrade, the request stays set.
    EXPECT_EQ(setting("UPGRADE"), "YES");
    EXPECT_EQ(g_bDownloading, 0);
}

TEST_F(Upgrade, BadSettingsEndAtOnce)
{
    CrcServer s;
    s.start();
    // Each pair spoils one side only: the first four have a bad server and a good name, the last
    // three a good server and a bad name.
    const std::pair<const char *, const char *> cases[] = {
        {"10.0.0.5;x", "72K"}, {"0.0.0.0", "72K"}, {"255.255.255.255", "72K"}, {"127.0.0", "72K"},
        {"127.0.0.1", "../../etc/72K"}, {"127.0.0.1", "abc"}, {"127.0.0.1", "72K/x"},
    };
    for (const auto &[server, name] : cases) {
        // Cleared for each case, or the 1 left by the previous one would satisfy the check.
        set_watchdog_switch(0);
        ConfigSetParam("UPGR_SERV", server);
        ConfigSetParam("UPGR_FILENAME", name);
        _RomDownFromKesp(nullptr);
        EXPECT_EQ(watchdog_switch(), 1) << server << " " << name;
    }
    EXPECT_EQ(s.requests.load(), 0);
}

TEST_F(Upgrade, RevisionRefusalEndsAfterOneAttempt)
{
    CrcServer s;
    s.file = pack_test::pack({{6, "x", "x.cfg"}}, 0);
    s.start();
    // The pack is built for revision argument 0 while the board claims issue 3. The value is
    // shared process state, so it is put back right after the run for the tests that follow.
    main_state().board_issue = 3;
    _RomDownFromKesp(nullptr);
    main_state().board_issue = 0;
    // One request, against ten when the server answers with an error: a refused pack is not
    // fetched again.
    EXPECT_EQ(s.requests.load(), 1);
    EXPECT_EQ(watchdog_switch(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/etc/x.cfg"));
}

}

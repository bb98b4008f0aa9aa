// The bench stand-ins of the platform seams: what the board's code and the
// bench launcher rely on.
#include "board/ethdrv.h"
#include "board/faults.h"
#include "board/gpio.h"
#include "board/netgw.h"
#include "board/paths.h"
#include "board/reboot.h"
#include "board/relay.h"
#include "board/shell.h"
#include "tests/tmpdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One board root per test process.
class RootEnv : public ::testing::Environment {
public:
    // gtest runs this before the first test, so each board_path call made inside a test resolves
    // below this root. If the directory can't be made, the fatal failure keeps the tests from
    // running.
    void SetUp() override
    {
        const std::string root = test_tmp::make_for_process("vmb-seams-");
        ASSERT_FALSE(root.empty());
        board_set_root(root);
    }
};
// gtest takes ownership of the environment and deletes it itself. The pointer is there so that the
// registration happens during static initialization, ahead of RUN_ALL_TESTS.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new RootEnv);

// A file that can't be opened gives the same empty string as an empty one. The USB test relies on
// this to see that a file has gone after the unmount.
std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Needs off + 3 to lie inside s, which callers make sure of by asserting the size first. The cast
// to u8 comes before the widening: a char holding 0xA0 would otherwise sign-extend to 0xFFFFFFA0
// and flood the upper bytes. The bytes 64 A0 00 00 give 0xA064.
u32 le_at(const std::string &s, size_t off)
{
    return u32(u8(s[off])) | u32(u8(s[off + 1])) << 8 | u32(u8(s[off + 2])) << 16 | u32(u8(s[off + 3])) << 24;
}

class Gpio : public ::testing::Test {
protected:
    // The state words outlive a single test, so they are zeroed here. The tests compare absolute
    // values such as a pulse count of 4, which leftovers from an earlier test would shift.
    void SetUp() override
    {
        fd = board_gpio_open();
        ASSERT_GE(fd, 0) << strerror(errno);
        for (u32 i : {BENCH_GPIO_LEDS, BENCH_GPIO_WDT_ON, BENCH_GPIO_WDT_LEVEL, BENCH_GPIO_PULSES,
                      BENCH_GPIO_WDT_MS, BENCH_GPIO_SVC})
            bench_gpio_set_word(i, 0);
    }
    int fd = -1;
};

TEST_F(Gpio, EachLedRequestSwitchesOnlyItsLed)
{
    // In each pair the even request lights the LED and the odd one that follows puts it out.
    struct Case {
        u32 on, off, bit;
    } cases[] = {
        {86, 87, BENCH_LED_RECORD},
        {88, 89, BENCH_LED_PLAY},
        {90, 91, BENCH_LED_MEMORY},
        {92, 93, BENCH_LED_STATUS},
    };
    const u32 all = BENCH_LED_RECORD | BENCH_LED_PLAY | BENCH_LED_MEMORY | BENCH_LED_STATUS;
    // Switching on starts from no LED, which shows any extra bit that gets set. Switching off
    // starts from all four, which shows any extra bit that gets cleared.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.on);
        bench_gpio_set_word(BENCH_GPIO_LEDS, 0);
        EXPECT_EQ(board_gpio_ioctl(fd, c.on), 0);
        EXPECT_EQ(bench_gpio_word(BENCH_GPIO_LEDS), c.bit);
        bench_gpio_set_word(BENCH_GPIO_LEDS, all);
        EXPECT_EQ(board_gpio_ioctl(fd, c.off), 0);
        EXPECT_EQ(bench_gpio_word(BENCH_GPIO_LEDS), all & ~c.bit);
    }
}

TEST_F(Gpio, PulsesAreLevelChangesAndDrivingTheLineStartsTheWatchdog)
{
    EXPECT_EQ(board_gpio_ioctl(fd, 84), 0);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_WDT_ON), 0u);

    // Same level as the line already has: no pulse, but the line is driven.
    EXPECT_EQ(board_gpio_ioctl(fd, 83), 0);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_PULSES), 0u);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_WDT_ON), 1u);

    // Request 82 drives the line to 1 and 83 to 0. From level 0 the sequence gives 1, 0, 0, 1, 1,
    // 0: the changes are at the first, second, fourth and sixth requests, so four pulses and a
    // final level of 0.
    const u32 seq[] = {82, 83, 83, 82, 82, 83};
    for (u32 r : seq)
        EXPECT_EQ(board_gpio_ioctl(fd, r), 0);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_PULSES), 4u);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_WDT_LEVEL), 0u);

    // Stopped, then started by request 85 without any pulse.
    EXPECT_EQ(board_gpio_ioctl(fd, 84), 0);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_WDT_ON), 0u);
    EXPECT_EQ(board_gpio_ioctl(fd, 85), 0);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_WDT_ON), 1u);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_PULSES), 4u);
}

TEST_F(Gpio, PulseTimeIsTheMonotonicClockInMilliseconds)
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast to u32 drops the upper bits just as the 32-bit state word does, so the two values
    // stay comparable after the millisecond count has passed 2^32.
    u32 before = u32(u64(ts.tv_sec) * 1000 + u64(ts.tv_nsec) / 1000000);
    board_gpio_ioctl(fd, 82);
    u32 at = bench_gpio_word(BENCH_GPIO_WDT_MS);
    // The unsigned difference holds across a wrap: 0xFFFFFFF0 before and 0x10 after give 32. A
    // stamp earlier than `before` becomes a huge number and fails the same check.
    EXPECT_LE(u32(at - before), 1000u);
}

TEST_F(Gpio, SwitchAndIssueAnswerTheirLowByte)
{
    // Both words carry a bit above the low byte, so an answer that returned the whole word would
    // give 0x101 and 0x2FE in place of 1 and 0xFE.
    bench_gpio_set_word(BENCH_GPIO_SVC, 0x101);
    bench_gpio_set_word(BENCH_GPIO_ISSUE, 0x2FE);
    EXPECT_EQ(board_gpio_ioctl(fd, 81), 1);
    EXPECT_EQ(board_gpio_ioctl(fd, 94), 0xFE);
}

TEST_F(Gpio, RefusesUnknownRequestsAndForeignDescriptors)
{
    for (u32 r : {0u, 79u, 95u, 0x89F0u}) {
        // errno is cleared in each round because a call need not touch it on success; a value left
        // by the round before would otherwise satisfy the check.
        errno = 0;
        EXPECT_EQ(board_gpio_ioctl(fd, r), -1) << r;
        EXPECT_EQ(errno, EINVAL) << r;
    }
    // An open descriptor that is not the GPIO one. Request 92 is valid in itself, so the
    // descriptor is the sole reason for the refusal.
    int other = open("/dev/null", O_RDONLY);
    for (int bad : {-1, other, fd + 1000}) {
        errno = 0;
        EXPECT_EQ(board_gpio_ioctl(bad, 92), -1) << bad;
        EXPECT_EQ(errno, EBADF) << bad;
    }
    close(other);
}

// The file is read while the descriptor is still open, so the requests must show up in it at once.
// A word's index times 4 is its byte offset. With the line at 0 from SetUp, 82 and then 83 make
// two level changes and also start the watchdog.
TEST_F(Gpio, StateFileIsLittleEndianWordsAsTheLauncherReadsThem)
{
    board_gpio_ioctl(fd, 92);
    board_gpio_ioctl(fd, 82);
    board_gpio_ioctl(fd, 83);
    std::string s = slurp(board_path("/var/bench/gpio"));
    ASSERT_EQ(s.size(), size_t(BENCH_GPIO_WORDS) * 4);
    EXPECT_EQ(s.substr(0, 4), "VBGP");
    EXPECT_EQ(le_at(s, 4 * BENCH_GPIO_VERSION), 1u);
    EXPECT_EQ(le_at(s, 4 * BENCH_GPIO_LEDS), BENCH_LED_STATUS);
    EXPECT_EQ(le_at(s, 4 * BENCH_GPIO_PULSES), 2u);
    EXPECT_EQ(le_at(s, 4 * BENCH_GPIO_WDT_ON), 1u);
}

// The launcher writes the file before the board starts; the board keeps
// what it finds, and a file of another layout is started afresh. Each case
// runs in a fresh process (threadsafe death tests re-run the program), as a
// board maps its file once.
int open_on_file(const std::string &content)
{
    std::string dir = board_path("/var/bench");
    if (std::system(("mkdir -p " + dir).c_str()) != 0)
        return -1;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. A named stream could still hold the content in its buffer when the board opens the
    // file.
    std::ofstream(board_path("/var/bench/gpio"), std::ios::binary) << content;
    return board_gpio_open();
}

bool keeps_existing_state()
{
    std::string words(BENCH_GPIO_WORDS * 4, '\0');
    // Magic and version have to be right for the file to count as the board's own. The loop below
    // lays each value out low byte first, so 7 becomes 07 00 00 00 at four times the word's index.
    const u32 vals[][2] = {{BENCH_GPIO_MAGIC, BENCH_GPIO_MAGIC_VALUE}, {BENCH_GPIO_VERSION, 1},
                           {BENCH_GPIO_SVC, 1}, {BENCH_GPIO_ISSUE, 7}};
    for (auto &v : vals)
        for (int b = 0; b < 4; ++b)
            words[v[0] * 4 + b] = char(u8(v[1] >> (8 * b)));
    int fd = open_on_file(words);
    return fd >= 0 && board_gpio_ioctl(fd, 81) == 1 && board_gpio_ioctl(fd, 94) == 7;
}

bool resets_foreign_file()
{
    // Sixteen bytes that neither begin with VBGP nor have the length of the word array.
    int fd = open_on_file("not a state file");
    return fd >= 0 && board_gpio_ioctl(fd, 81) == 0 &&
           board_gpio_ioctl(fd, 94) == int(BENCH_GPIO_DEFAULT_ISSUE) &&
           slurp(board_path("/var/bench/gpio")).substr(0, 4) == "VBGP";
}

TEST(GpioFile, ExistingStateIsKeptAndForeignFileGetsTheDefaults)
{
    // gtest puts its flags back after each test, so this style applies to the two checks below and
    // not to later death tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The result leaves the child as its exit status. _exit skips the static destructors and exit
    // handlers of the copied test program.
    EXPECT_EXIT(_exit(keeps_existing_state() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(resets_foreign_file() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- reboot

void exit_seven() { _exit(7); }

TEST(Reboot, EndsWithStatus100AfterFlushingOutput)
{
    // The child writes here and the parent reads it once EXPECT_EXIT has waited for the child.
    // stdout on a regular file is fully buffered and the text has no newline, so it reaches the
    // file only if the restart flushes before the process ends.
    std::string out = board_path("/tmp-reboot-out");
    EXPECT_EXIT(
        {
            freopen(out.c_str(), "w", stdout);
            std::printf("not yet flushed");
            board_reboot();
        },
        ::testing::ExitedWithCode(100), "");
    EXPECT_EQ(slurp(out), "not yet flushed");
}

TEST(Reboot, TestHookTakesThePlaceOfTheRestart)
{
    // Status 7 can come only from the hook and 100 from the restart itself, so the status tells
    // which of them ran. The hooks are set inside the child and leave the parent untouched.
    // Setting nullptr brings the real restart back.
    EXPECT_EXIT(
        {
            board_set_reboot_hook(exit_seven);
            board_reboot_request();
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            board_set_reboot_hook(exit_seven);
            board_set_reboot_hook(nullptr);
            board_reboot();
        },
        ::testing::ExitedWithCode(100), "");
}

// ---------------------------------------------------------------- faults

TEST(FaultPoint, Sigusr2StallsOnlyTheNamedPointUntilTheNextOne)
{
    std::atomic<long> main_passes {0}, other_passes {0};
    std::atomic<bool> done {false};
    // The count goes up after board_fault_point returns, so a thread held in the fault point stops
    // counting while its loop is otherwise unchanged.
    auto runner = [&](const char *name, std::atomic<long> &count) {
        while (!done.load()) {
            board_fault_point(name);
            ++count;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread a(runner, "main", std::ref(main_passes));
    std::thread b(runner, "other", std::ref(other_passes));

    // Waits for at least three more passes, polling every 10 ms for up to about five seconds. It
    // returns as soon as they are seen, so the long limit costs time only on failure.
    auto advances = [](std::atomic<long> &c) {
        long start = c.load();
        for (int i = 0; i < 500; ++i) {
            if (c.load() > start + 2)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    // Shows that the loop is running before the stall. SIGUSR2 ends a process by default, so its
    // handler has to be in place by the time of the raise below.
    ASSERT_TRUE(advances(main_passes));

    raise(SIGUSR2);
    // Gives the thread time to come round to its fault point before the count is sampled.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    long stalled_at = main_passes.load();
    EXPECT_TRUE(advances(other_passes));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // One more pass is allowed, for a thread that had already left the fault point but had not yet
    // counted when the sample was taken.
    EXPECT_LE(main_passes.load(), stalled_at + 1);

    // The stall has to be lifted before the join: a thread held in the fault point never gets back
    // to its check of `done`, and join would wait for good.
    raise(SIGUSR2);
    EXPECT_TRUE(advances(main_passes));
    done = true;
    a.join();
    b.join();
}

// ---------------------------------------------------------------- shell

TEST(Shell, RunsTheCommandAndLogsIt)
{
    // The result is a wait status in the manner of system(), not the bare exit code, hence the
    // macros.
    int st = board_system("exit 3");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 3);
    EXPECT_EQ(board_system("true"), 0);
    std::string log = slurp(board_path("/var/bench/shell.log"));
    // Searched for and not compared whole, because other tests in this process may add commands to
    // the same log. The match still fixes the order and one command per line.
    EXPECT_NE(log.find("exit 3\ntrue\n"), std::string::npos) << log;
}

TEST(Shell, UsbStickMountsOnlyWhileItsDirectoryIsThere)
{
    const std::string stick = board_path("/var/bench/usb"), at = board_path("/mnt/usb");
    // Starts with the mount point present and the stick absent. The commands below name plain
    // board paths such as /mnt/usb, while the checks look at the same places under the test root.
    ASSERT_EQ(std::system(("mkdir -p '" + at + "' && rm -rf '" + stick + "'").c_str()), 0);
    const char mount[] = "mount -t vfat /dev/sda /mnt/usb", umount[] = "umount /mnt/usb";
    EXPECT_NE(board_system(mount), 0);   // no stick
    EXPECT_EQ(slurp(board_path("/proc/mounts")).find("/dev/sda"), std::string::npos);

    ASSERT_EQ(std::system(("mkdir -p '" + stick + "' && echo hello > '" + stick + "/f'").c_str()), 0);
    EXPECT_EQ(board_system(mount), 0);
    EXPECT_EQ(slurp(at + "/f"), "hello\n");
    EXPECT_NE(slurp(board_path("/proc/mounts")).find("/dev/sda /mnt/usb vfat"), std::string::npos);
    EXPECT_NE(board_system(mount), 0);                                  // already mounted
    EXPECT_NE(board_system("mount -t vfat /dev/sda1 /mnt/usb"), 0);     // no partition table
    EXPECT_EQ(board_system(umount), 0);
    // The file can't be read through the mount point any more, for which slurp returns an empty
    // string.
    EXPECT_EQ(slurp(at + "/f"), "");
    EXPECT_EQ(slurp(board_path("/proc/mounts")).find("/dev/sda"), std::string::npos);
    EXPECT_NE(board_system(umount), 0);
}

// --------------------------------------------------------- Ethernet driver

class EthDrv : public ::testing::Test {
protected:
    void SetUp() override
    {
        sock = board_ethdrv_open();
        ASSERT_GE(sock, 0);
    }
    void TearDown() override { board_ethdrv_close(sock); }
    int sock = -1;
};

TEST(EthDrvEncode, PrivateRequestDataIsBigEndian)
{
    u8 out[9];
    // One operation byte, then two 32-bit values with the high byte first: 264 is 0x108 and goes
    // out as 00 00 01 08.
    ethdrv_encode_private(out, ETHDRV_THREAD_LOOKUP, 0x12345678u, 264);
    const u8 want[9] = {0x02, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x01, 0x08};
    EXPECT_EQ(std::memcmp(out, want, 9), 0);
}

TEST_F(EthDrv, VlanTagPerPortSetGetReset)
{
    // Priority 5, VLAN 100: value 41,060 sent as 64 A0 00 00.
    u8 data[16] = {0x64, 0xA0, 0x00, 0x00};
    ASSERT_EQ(board_ethdrv_request(sock, "eth0", ETHDRV_VLAN_SET, data), 0);

    u8 get[16] = {0x02, 0x00};
    ASSERT_EQ(board_ethdrv_request(sock, "eth0", ETHDRV_VLAN_GET, get), 0);
    // The tag comes back high byte first, A0 64, although the set request took it low byte first,
    // 64 A0.
    EXPECT_EQ(get[0], 0xA0);
    EXPECT_EQ(get[1], 0x64);

    // A tag set on one port must not show on the other.
    u8 other[16] = {0x02, 0x00};
    ASSERT_EQ(board_ethdrv_request(sock, "wan0", ETHDRV_VLAN_GET, other), 0);
    EXPECT_EQ(other[0] | other[1], 0);

    std::string s = slurp(board_path("/var/bench/ethdrv"));
    ASSERT_EQ(s.size(), size_t(BENCH_ETH_WORDS) * 4);
    EXPECT_EQ(s.substr(0, 4), "VETH");
    EXPECT_EQ(le_at(s, 4 * BENCH_ETH_TAGGED), 1u);
    EXPECT_EQ(le_at(s, 4 * BENCH_ETH_TCI), 0xA064u);

    u8 zero[16] = {};
    ASSERT_EQ(board_ethdrv_request(sock, "eth0", ETHDRV_VLAN_RESET, zero), 0);
    u8 after[16] = {0x02};
    ASSERT_EQ(board_ethdrv_request(sock, "eth0", ETHDRV_VLAN_GET, after), 0);
    EXPECT_EQ(after[0] | after[1], 0);
}

TEST_F(EthDrv, RefusesUnknownInterfaceRequestAndSocket)
{
    u8 data[16] = {};
    // Each row spoils one argument and leaves the others valid, so errno names that one cause. A
    // null interface name is answered like an unknown one.
    struct Case {
        int sock;
        const char *ifname;
        u32 request;
        int err;
    } cases[] = {
        {sock, "eth1", ETHDRV_VLAN_GET, ENODEV},
        {sock, nullptr, ETHDRV_VLAN_GET, ENODEV},
        {sock, "eth0", 0x89F5, EOPNOTSUPP},
        {-1, "eth0", ETHDRV_VLAN_GET, EBADF},
    };
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(board_ethdrv_request(c.sock, c.ifname, c.request, data), -1) << c.request;
        EXPECT_EQ(errno, c.err) << c.request;
    }
}

// Builds a thread-name buffer: pid, tid (LE), then the name.
std::vector<u8> name_buf(u32 pid, u32 tid, const std::string &name, size_t room = 0)
{
    // `room` makes the buffer large enough for an answer longer than the name passed in. The
    // vector starts zeroed, so the byte after the copied name is already the terminator.
    std::vector<u8> b(8 + std::max(name.size() + 1, room));
    for (int i = 0; i < 4; ++i) {
        b[i] = u8(pid >> (8 * i));
        b[4 + i] = u8(tid >> (8 * i));
    }
    std::memcpy(b.data() + 8, name.data(), name.size());
    return b;
}

TEST_F(EthDrv, ThreadTableRegisterLookUpDelete)
{
    std::string longname(255, 'x');
    longname[0] = 'L';
    auto r1 = name_buf(100, 101, longname);
    // The length covers the 8 bytes of ids and the name but not its NUL: 255 + 8 = 263 here and 4
    // + 8 = 12 for "main".
    u32 len = u32(longname.size() + 8);
    ASSERT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_THREADS, ETHDRV_THREAD_REGISTER, r1.data(), &len), 0);
    auto r2 = name_buf(100, 102, "main");
    len = 12;
    ASSERT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_THREADS, ETHDRV_THREAD_REGISTER, r2.data(), &len), 0);

    // Walk the table: -1 is the first entry, -2 the second.
    auto q = name_buf(u32(-1), 0xFFFFFFFF, "", 256);
    // Going in, the length is the buffer's capacity; the call replaces it with the length of the
    // entry. 256 bytes of name room hold 255 characters and the NUL.
    len = 256 + 8;
    ASSERT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_THREADS, ETHDRV_THREAD_LOOKUP, q.data(), &len), 0);
    EXPECT_EQ(len, 263u);
    EXPECT_EQ(le_at(std::string(q.begin(), q.end()), 0), 100u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(q.data() + 8)), longname);

    // The buffer is built anew because the lookup has written the entry's ids over the index in
    // its first word.
    q = name_buf(u32(-2), 0xFFFFFFFF, "", 256);
    len = 264;
    ASSERT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_THREADS, ETHDRV_THREAD_LOOKUP, q.data(), &len), 0);
    EXPECT_EQ(len, 12u);
    EXPECT_STREQ(reinterpret_cast<char *>(q.data() + 8), "main");

    // A small buffer gets the name cut, still NUL-terminated.
    q = name_buf(u32(-1), 0xFFFFFFFF, "", 4);
    // Four bytes of name room leave three characters and the NUL, so the answered length is 8 + 3
    // = 11.
    len = 8 + 4;
    ASSERT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_THREADS, ETHDRV_THREAD_LOOKUP, q.data(), &len), 0);
    EXPECT_EQ(len, 11u);
    EXPECT_STREQ(reinterpret_cast<char *>(q.data() + 8), "Lxx");

    // Delete by thread id alone (pid 0); then the entry is gone.
    auto d = name_buf(0, 101, "");
    len = 8;
    ASSERT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_THREADS, ETHDRV_THREAD_DELETE, d.data(), &len), 0);
    errno = 0;
    EXPECT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_THREADS, ETHDRV_THREAD_DELETE, d.data(), &len), -1);
    EXPECT_EQ(errno, ENOENT);

    // One entry is left after the deletion, so there is no second one to find.
    q = name_buf(u32(-2), 0xFFFFFFFF, "", 256);
    len = 264;
    errno = 0;
    EXPECT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_THREADS, ETHDRV_THREAD_LOOKUP, q.data(), &len), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(EthDrv, RegisteringTheCallingThreadNamesItForTheKernel)
{
    // A thread of its own takes the name, so the test runner keeps its own. The name must be read
    // inside it, because /proc/thread-self means the reading thread. The kernel keeps 15
    // characters and a NUL, which cuts the 19 characters after "_UartThreadTcpT".
    std::thread t([this] {
        u32 tid = u32(gettid());
        auto r = name_buf(u32(getpid()), tid, "_UartThreadTcpTrace");
        u32 len = 19 + 8;
        ASSERT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_THREADS, ETHDRV_THREAD_REGISTER, r.data(), &len), 0);
        std::string comm = slurp("/proc/thread-self/comm");
        EXPECT_EQ(comm, "_UartThreadTcpT\n");
    });
    t.join();
}

TEST_F(EthDrv, DspMemoryAreas)
{
    struct Case {
        u8 op;
        u32 addr, size;
    } cases[] = {
        {ETHDRV_DSPMEM_FREE, BENCH_DSPMEM_FREE_ADDR, BENCH_DSPMEM_FREE_SIZE},
        {ETHDRV_DSPMEM_SMI, BENCH_DSPMEM_SMI_ADDR, BENCH_DSPMEM_SMI_SIZE},
    };
    for (const auto &c : cases) {
        u8 buf[8] = {};
        u32 len = 8;
        ASSERT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_DSPMEM, c.op, buf, &len), 0);
        std::string s(reinterpret_cast<char *>(buf), 8);
        EXPECT_EQ(le_at(s, 0), c.addr);
        EXPECT_EQ(le_at(s, 4), c.size);
    }
    u8 buf[8];
    u32 len = 8;
    // Operation 2 is refused even with room for the answer, and operation 0 is refused when the
    // buffer can't hold the 8 bytes of address and size.
    EXPECT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_DSPMEM, 2, buf, &len), -1);
    len = 4;
    EXPECT_EQ(board_ethdrv_private(sock, "eth0", ETHDRV_DSPMEM, 0, buf, &len), -1);
}

// ---------------------------------------------------------------- relay

TEST(Relay, RecordsEachRequestAndRefusesUnknownOnes)
{
    int fd = board_relay_open();
    ASSERT_GE(fd, 0);
    u8 block[8] = {0x01, 0x00, 0x00, 0x10, 0xAB, 0xCD, 0x00, 0xFF};
    EXPECT_EQ(board_relay_ioctl(fd, RELAY_REQ_DEL_RULE, block, sizeof block), 0);
    errno = 0;
    EXPECT_EQ(board_relay_ioctl(fd, 2, block, sizeof block), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(board_relay_ioctl(-1, RELAY_REQ_INIT, block, sizeof block), -1);
    EXPECT_EQ(errno, EBADF);
    close(fd);
    // The file is compared whole, so it also shows that the two refused requests left no line. The
    // line gives the request number, the block's length and its bytes in hex.
    EXPECT_EQ(slurp(board_path("/var/bench/relay.log")), "request 6 8 01000010abcd00ff\n");
}

TEST(Relay, KeyDerivationHandsBackItsInputAndChecksTheLength)
{
    int fd = board_relay_open();
    ASSERT_GE(fd, 0);
    std::vector<u8> b(RELAY_KEY_BLOCK, 0);
    const u8 in[5] = {1, 2, 3, 4, 5};
    std::memcpy(b.data() + RELAY_KEY_INPUT, in, 5);
    // The low byte of the length; the block was zeroed, so the higher bytes are already right.
    b[RELAY_KEY_INPUT_LEN] = 5;
    ASSERT_EQ(board_relay_ioctl(fd, RELAY_REQ_MAKE_KEY, b.data(), u32(b.size())), 0);
    EXPECT_EQ(std::memcmp(b.data() + RELAY_KEY_OUTPUT, in, 5), 0);

    b[RELAY_KEY_INPUT_LEN] = 0x01;
    b[RELAY_KEY_INPUT_LEN + 1] = 0x08; // 2,049: more than the area holds
    EXPECT_EQ(board_relay_ioctl(fd, RELAY_REQ_MAKE_KEY, b.data(), u32(b.size())), -1);
    EXPECT_EQ(board_relay_ioctl(fd, RELAY_REQ_MAKE_KEY, b.data(), 100), -1);
    close(fd);
}

// ----------------------------------------------------------------- Gateway

// The test's own network namespace (scripts/isolate) takes a veth pair with
// routes; removing one end at the end removes both and their routes.
class Gateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The commands below change addresses and routes, so without the isolated namespace the
        // test is skipped. `created` is then still false and TearDown removes nothing.
        const char *iso = std::getenv("VMB_ISOLATED");
        if (!iso || std::strcmp(iso, "1") != 0)
            GTEST_SKIP() << "needs its own network namespace (scripts/isolate)";
        // Noted before any later step can fail, so that TearDown removes the pair even if the
        // addresses can't be set.
        created = Ip("ip link add gwt0 type veth peer name gwt1") == 0;
        ASSERT_TRUE(created);
        ASSERT_EQ(Ip("ip addr add 10.77.0.5/24 dev gwt0 && ip link set gwt0 up && "
                     "ip link set gwt1 up && ip addr add 10.78.0.5/24 dev gwt1"),
                  0);
    }
    void TearDown() override
    {
        if (created)
            Ip("ip link del gwt0 2>/dev/null");
    }
    static int Ip(const char *cmd) { return std::system(cmd); }
    bool created = false;
};

TEST_F(Gateway, DefaultRouteOfTheInterfaceInNetworkOrder)
{
    // Another interface's default route and a network route through a
    // gateway on this one are not its default route.
    ASSERT_EQ(Ip("ip route add default via 10.78.0.1 dev gwt1 && "
                 "ip route add 10.88.0.0/16 via 10.77.0.9 dev gwt0"),
              0);
    // A recognizable value, to show that a failed call leaves the output alone.
    u32 gw = 0x12345678u;
    errno = 0;
    EXPECT_EQ(board_get_gateway("gwt0", &gw), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(gw, 0x12345678u) << "untouched without a gateway";

    // The metric makes this route differ from the default route already there through gwt1; with
    // the same metric the kernel would refuse the second one.
    ASSERT_EQ(Ip("ip route add default via 10.77.0.1 dev gwt0 metric 5"), 0);
    ASSERT_EQ(board_get_gateway("gwt0", &gw), 0);
    EXPECT_EQ(gw, inet_addr("10.77.0.1"));
    ASSERT_EQ(board_get_gateway("gwt1", &gw), 0);
    EXPECT_EQ(gw, inet_addr("10.78.0.1"));
    // The output pointer may be null when the caller wants to know just whether there is a
    // gateway.
    EXPECT_EQ(board_get_gateway("gwt0", nullptr), 0);
    EXPECT_EQ(board_get_gateway("nosuch0", &gw), -1);
}

} // namespace

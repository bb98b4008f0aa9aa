// Boot environment on the bench device: variables, network identity, flash
// sectors, device faults; the board clock helpers.
#include "board/bootenv.h"
#include "runtime/bootenv.h"
#include "store_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

using namespace store_test;

namespace {

// Checks the boot environment calls against a bench device kept in files under a temporary root.
// The tests go through the library calls, such as setbootenv and getflashsectordata, and through
// raw board_bootenv_ioctl requests, then compare one view with the other. set_fault makes chosen
// device operations fail until its file is removed, which gives the error paths something to meet.
// The descriptor is shared state of the library, so SetUp drops it before each test. The last test
// stands apart and covers the clock helpers, which also keep process-wide state.
class BootEnv : public ::testing::Test {
protected:
    TempRoot root;
    void SetUp() override { bootenv_forget_fd(); }
    void set_fault(const char *words)
    {
        std::filesystem::create_directories(root.path("/var/bench"));
        // The words name the operations that are to fail, such as "open" or "set flash". The fault
        // lasts until the file is removed.
        std::string w = words;
        write_bytes(root.path("/var/bench/bootenv.fault"), Bytes(w.begin(), w.end()));
    }
    // Gives the value, or the return code in angle brackets, so a missing variable reads "<-3>"
    // and a failure can be compared like any value.
    std::string get(const char *name)
    {
        char n[256], v[256];
        // The name goes into a writable buffer of full size because getbootenv also writes names:
        // with an index instead of -1 it fills in the name found there.
        std::snprintf(n, sizeof n, "%s", name);
        int rc = getbootenv(n, v, -1);
        return rc == 0 ? std::string(v) : "<" + std::to_string(rc) + ">";
    }
};

TEST_F(BootEnv, VariablesByNameAndByIndex)
{
    EXPECT_EQ(get("ipaddr"), "10.10.10.246");
    EXPECT_EQ(get("gatewayip"), "10.10.10.254");
    EXPECT_EQ(get("netmask"), "255.255.255.0");
    ASSERT_EQ(setbootenv("ipaddr", "192.168.1.20"), 0);
    ASSERT_EQ(setbootenv("CSP_sdram_base", "16"), 0);
    EXPECT_EQ(get("ipaddr"), "192.168.1.20");
    EXPECT_EQ(get("CSP_sdram_base"), "16");

    // The old content proves that the refused get clears the value and does not merely leave it
    // untouched.
    char n[256], v[256] = "junk";
    std::strcpy(n, "nosuch");
    EXPECT_EQ(getbootenv(n, v, -1), -3);
    EXPECT_STREQ(v, "") << "a refused get leaves the value empty";

    // Listing by position gives every variable once, with its value.
    std::map<std::string, std::string> listed;
    int i = 0;
    // The bound of 100 only stops a listing that never ends; normally the first refused index ends
    // the loop.
    for (; i < 100; i++) {
        if (getbootenv(n, v, i) != 0)
            break;
        listed[n] = v;
    }
    EXPECT_EQ(getbootenv(n, v, i), -3);
    // The map folds repeated names together, so an equal count proves that no variable was listed
    // twice.
    EXPECT_EQ(static_cast<size_t>(i), listed.size());
    EXPECT_EQ(listed["ipaddr"], "192.168.1.20");
    EXPECT_EQ(listed["CSP_sdram_base"], "16");
    EXPECT_EQ(listed["bootcmd"], "bootmsp i");

    // Kept in the bench file, so a restarted board finds them.
    Bytes file = read_bytes(root.path("/var/bench/bootenv"));
    std::string text(file.begin(), file.end());
    EXPECT_NE(text.find("ipaddr=192.168.1.20\n"), std::string::npos) << text;

    char version[64];
    EXPECT_EQ(get_armboot_version(version), static_cast<int>(std::strlen("bench 1.0")));
    EXPECT_STREQ(version, "bench 1.0");
}

TEST_F(BootEnv, BadArgumentsNeverReachTheDevice)
{
    set_fault("open"); // any device access would answer -2
    char n[256] = "x", v[256];
    // 256 characters leave no room for the NUL in the 256-byte name and value fields of the device
    // block, so both uses are refused.
    std::string long_text(256, 'a');
    EXPECT_EQ(setbootenv("", "x"), -1);
    EXPECT_EQ(setbootenv(nullptr, "x"), -1);
    EXPECT_EQ(setbootenv("x", nullptr), -1);
    EXPECT_EQ(setbootenv(long_text.c_str(), "x"), -1);
    EXPECT_EQ(setbootenv("x", long_text.c_str()), -1);
    EXPECT_EQ(getbootenv(nullptr, v, -1), -1);
    EXPECT_EQ(getbootenv(n, nullptr, -1), -1);
    // No descriptor was opened, so the refusals came from the argument checks and not from the
    // faulty device.
    EXPECT_EQ(bootenv_open_fd(), -1);
}

TEST_F(BootEnv, DeviceMissing)
{
    set_fault("open");
    char n[256] = "ipaddr", v[256], buf[16];
    EXPECT_EQ(getbootenv(n, v, -1), -2);
    EXPECT_EQ(setbootenv("ipaddr", "1.2.3.4"), -2);
    // The flash calls report a missing device as -1, while the variable calls and getemacreg use
    // -2.
    EXPECT_EQ(getflashsectorsize(0), -1);
    EXPECT_EQ(getflashsectorenv(), -1);
    EXPECT_EQ(getflashsectordata(0, sizeof buf, buf), -1);
    EXPECT_EQ(setflashsectordata(0, sizeof buf, buf), -1);
    EXPECT_EQ(getemacreg(buf), -2);
    char version[64];
    // The fallback text is still written, and the result is its length, so a caller can't tell
    // this failure by a negative code.
    EXPECT_EQ(get_armboot_version(version), 7);
    EXPECT_STREQ(version, "Unknown");

    // The device comes back: the next call opens it.
    std::filesystem::remove(root.path("/var/bench/bootenv.fault"));
    EXPECT_EQ(getbootenv(n, v, -1), 0);
    EXPECT_GE(bootenv_open_fd(), 0);
}

TEST_F(BootEnv, FailedWritesAreReported)
{
    ASSERT_EQ(setbootenv("bootcmd", "old"), 0);
    // Two faults at once: "set" stops the variable and network requests, "flash" stops the sector
    // write.
    set_fault("set flash");
    EXPECT_EQ(setbootenv("bootcmd", "bootmsp i"), -3);
    u32 net[3] = {1, 2, 3};
    EXPECT_EQ(board_bootenv_ioctl(env_getEnvFd(), BOOTENV_REQ_SET_NET, net), -1);
    Bytes data(8192, 0x5A);
    EXPECT_EQ(setflashsectordata(BENCH_FLASH_ENV_ADDR, 8192, data.data()), -1);
    std::filesystem::remove(root.path("/var/bench/bootenv.fault"));
    // The refused set must not have damaged the value stored before it.
    EXPECT_EQ(get("bootcmd"), "old");
    Bytes back(8192);
    ASSERT_EQ(getflashsectordata(BENCH_FLASH_ENV_ADDR, 8192, back.data()), 8192);
    EXPECT_EQ(back, Bytes(8192, 0xFF)) << "the failed write left the sector erased";
}

TEST_F(BootEnv, FlashSectors)
{
    EXPECT_EQ(getflashsectorenv(), static_cast<i32>(0x3F2000));
    struct Case {
        u32 address;
        i32 size;
    };
    // Sectors are 64 kB below 0x3F0000 and 8 kB from there to 0x3FFFFF. The cases sit on both
    // sides of that border and of the end of the flash, where 0x400000 is already outside.
    for (Case c : {Case{0, 0x10000}, Case{0x80000, 0x10000}, Case{0x3EFFFF, 0x10000}, Case{0x3F0000, 0x2000},
                   Case{0x3F2000, 0x2000}, Case{0x3FFFFF, 0x2000}, Case{0x400000, -2}})
        EXPECT_EQ(getflashsectorsize(c.address), c.size) << std::hex << c.address;

    Bytes data(8192);
    // The bytes run 3, 10, 17 and so on, and repeat only after 256, so data shifted by a few bytes
    // would not compare equal.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<u8>(i * 7 + 3);
    ASSERT_EQ(setflashsectordata(0x3F4000, 8192, data.data()), 8192);
    Bytes back(8192 + 16, 0);
    // Starts 8 bytes early and ends 8 bytes late, so one read crosses both sector borders and
    // shows that the neighbours are still erased.
    ASSERT_EQ(getflashsectordata(0x3F4000 - 8, 8192 + 16, back.data()), 8192 + 16);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 8), Bytes(8, 0xFF));
    EXPECT_EQ(Bytes(back.begin() + 8, back.begin() + 8 + 8192), data);
    EXPECT_EQ(Bytes(back.end() - 8, back.end()), Bytes(8, 0xFF));

    // A read running past the end of the flash answers what there is.
    Bytes tail(64);
    // The read starts at 0x3FFFF0, where 16 of the 64 bytes asked for are left. Starting at the
    // very end is an error, not a read of 0 bytes.
    EXPECT_EQ(getflashsectordata(0x400000 - 16, 64, tail.data()), 16);
    EXPECT_EQ(getflashsectordata(0x400000, 64, tail.data()), -2);
}

// The variable block laid out by hand: index at 0, name at 4, value at 260.
TEST_F(BootEnv, VariableBlockLayout)
{
    int fd = env_getEnvFd();
    ASSERT_GE(fd, 0);
    // 4 bytes of index, 256 of name and 256 of value make 516.
    u8 blk[516] = {};
    blk[0] = blk[1] = blk[2] = blk[3] = 0xFF; // -1: by name
    std::memcpy(blk + 4, "hand", 5);
    std::memcpy(blk + 260, "made", 5);
    ASSERT_EQ(board_bootenv_ioctl(fd, 7, blk), 0);
    EXPECT_EQ(get("hand"), "made");

    // Wiping the block removes "made", so finding it again proves that request 6 filled it in.
    std::memset(blk, 0, sizeof blk);
    blk[0] = blk[1] = blk[2] = blk[3] = 0xFF;
    std::memcpy(blk + 4, "hand", 5);
    ASSERT_EQ(board_bootenv_ioctl(fd, 6, blk), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(blk + 260), "made");

    // With an index of 0 or more the name field is an output, so the empty name is replaced by
    // that of the first variable.
    std::memset(blk, 0, sizeof blk); // index 0
    ASSERT_EQ(board_bootenv_ioctl(fd, 6, blk), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(blk + 4), "bootcmd");
    EXPECT_STREQ(reinterpret_cast<char *>(blk + 260), "bootmsp i");
}

TEST_F(BootEnv, NetworkIdentityRequests)
{
    int fd = env_getEnvFd();
    ASSERT_GE(fd, 0);
    u32 net[3];
    ASSERT_EQ(board_bootenv_ioctl(fd, BOOTENV_REQ_GET_NET, net), 0);
    // One byte per address part, highest first: 0x0A, 0x0A, 0x0A, 0xF6 is 10.10.10.246. The order
    // is address, gateway, netmask.
    EXPECT_EQ(net[0], 0x0A0A0AF6u);
    EXPECT_EQ(net[1], 0x0A0A0AFEu);
    EXPECT_EQ(net[2], 0xFFFFFF00u);

    u32 set[3] = {0xC0A80114u, 0xC0A80101u, 0xFFFF0000u};
    ASSERT_EQ(board_bootenv_ioctl(fd, BOOTENV_REQ_SET_NET, set), 0);
    EXPECT_EQ(get("ipaddr"), "192.168.1.20");
    EXPECT_EQ(get("gatewayip"), "192.168.1.1");
    EXPECT_EQ(get("netmask"), "255.255.0.0");
    ASSERT_EQ(board_bootenv_ioctl(fd, BOOTENV_REQ_GET_NET, net), 0);
    EXPECT_EQ(std::memcmp(net, set, sizeof set), 0);

    u8 mac[8] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0xF5, 0, 0};
    ASSERT_EQ(board_bootenv_ioctl(fd, BOOTENV_REQ_SET_MAC, mac), 0);
    EXPECT_EQ(get("ethaddr"), "00:1b:2c:3d:4e:f5");
    u8 got[8];
    // A filler that differs from the address, so bytes the request failed to write would show.
    // Only the first 6 of the 8 are compared.
    std::memset(got, 0xEE, sizeof got);
    ASSERT_EQ(board_bootenv_ioctl(fd, BOOTENV_REQ_GET_MAC, got), 0);
    EXPECT_EQ(std::memcmp(got, mac, 6), 0);

    u32 server = 0x0A000002u;
    ASSERT_EQ(board_bootenv_ioctl(fd, BOOTENV_REQ_SET_SERVER, &server), 0);
    u32 back = 0;
    ASSERT_EQ(board_bootenv_ioctl(fd, BOOTENV_REQ_GET_SERVER, &back), 0);
    EXPECT_EQ(back, server);
    EXPECT_EQ(get("serverip"), "10.0.0.2");

    // A descriptor that is not the device's is refused, even with a valid request and buffer.
    EXPECT_EQ(board_bootenv_ioctl(fd + 1000, BOOTENV_REQ_GET_NET, net), -1);
    u8 emac[16] = {};
    EXPECT_EQ(getemacreg(nullptr), -1);
    EXPECT_EQ(getemacreg(emac), -3) << "the bench has no EMAC to read";
}

TEST(BoardClock, TimeDifferenceAndBreakDown)
{
    timeval a {10, 900000}, b {11, 100000};
    EXPECT_EQ(dtimeMs(&a, &b), 200);
    // dtimeMs borrows inside the caller's second value: 11 s 100000 us becomes 10 s 1100000 us,
    // and 1100000 - 900000 gives the 200 ms. A caller must not expect that value unchanged.
    EXPECT_EQ(b.tv_sec, 10);
    EXPECT_EQ(b.tv_usec, 1100000);
    timeval c {5, 0}, d {3, 999999};
    // The parts are converted separately: -2 s is -2000 ms and 999999 us is cut to 999 ms, giving
    // -1001 where the true difference is -1000.001 ms.
    EXPECT_EQ(dtimeMs(&c, &d), -1001);

    // Fixes the zone, so the expected hours do not depend on the machine running the test.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        time_t t;
        // Day, month and two-digit year, then hour, minute and second. The century is lost: 1999
        // and 2099 both give 99.
        u8 date[3], time[3];
    };
    const Case cases[] = {
        {4102444799, {31, 12, 99}, {23, 59, 59}}, // 2099-12-31 23:59:59
        {1325419200, {1, 1, 12}, {12, 0, 0}},     // 2012-01-01 12:00:00
        {946684799, {31, 12, 99}, {23, 59, 59}},  // 1999-12-31 23:59:59
    };
    for (const Case &cs : cases) {
        u8 date[3] = {}, tm[3] = {};
        rtc_BreakDown(cs.t, date, tm);
        EXPECT_EQ(std::memcmp(date, cs.date, 3), 0) << cs.t;
        EXPECT_EQ(std::memcmp(tm, cs.time, 3), 0) << cs.t;
    }

    settimedifference(3600);
    timeval sys {}, ours {};
    gettimeofday(&sys, nullptr);
    ASSERT_EQ(rt_gettimeofday(&ours, nullptr), 0);
    // The two clocks are read one after the other and may straddle a second, hence the tolerance
    // of 1.
    EXPECT_NEAR(static_cast<double>(ours.tv_sec - sys.tv_sec), 3600.0, 1.0);
    u8 date[3], tm[3];
    // Read before and after the board clock, because the hour may change in between; either hour
    // is accepted.
    time_t before = time(nullptr);
    RTC_ReadTime(date, tm);
    time_t after = time(nullptr);
    struct tm lb {}, la {};
    gmtime_r(&before, &lb);
    gmtime_r(&after, &la);
    EXPECT_TRUE(tm[0] == lb.tm_hour || tm[0] == la.tm_hour) << "the board clock keeps the system's hour";
    // The offset is process-wide and would shift the time for later tests.
    settimedifference(0);
}

} // namespace

// Core dump: the device put into its boot loader, set up without firmware,
// and a memory area read in chunks into the caller's buffer.
#include "tests/unit/dsp/periph_env.h"

namespace {

constexpr u32 kArea1 = 0x09000000, kArea1Size = 0x2000;

std::vector<u8> expected(u32 addr, u32 n)
{
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; i++) v[i] = simdsp::Periph::pattern(addr + i);
    return v;
}

std::vector<u32> read_sizes(const std::vector<simdsp::Cmd> &reads)
{
    std::vector<u32> out;
    for (const auto &c : reads) out.push_back(c.words.size() > 2 ? c.words[2] : 0);
    return out;
}

} // namespace

TEST_F(Periph, CoreDumpPreparesTheDeviceAndReadsInChunks)
{
    open_boot_device();
    const std::vector<u8> mine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    sim.periph().poke(kArea1 + 10, mine);
    std::vector<u8> buf(4000, 0xEE);
    u32 got = 99;
    u8 end = 9;
    ASSERT_EQ(VDL_GetCoreDump(1, 1, buf.data(), (u32)buf.size(), &got, 0, &end), 0);
    EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_MEMREAD);
    // Set-up without firmware: MAC, clock, clock mode, memory controller,
    // chip selects; then reads of 1,400 bytes until the room left is less
    // than the area still holds.
    std::vector<u8> codes;
    for (const auto &c : boot_sent()) codes.push_back(c.type);
    EXPECT_EQ(codes, (std::vector<u8>{0x1B, 0x0C, 0x15, 0x0D, 0x0F, 0x04, 0x04}));
    auto reads = boot_sent(0x04);
    EXPECT_EQ(read_sizes(reads), (std::vector<u32>{1400, 1400}));
    EXPECT_EQ(reads[1].words[0], 0x0900);
    EXPECT_EQ(reads[1].words[1], 1400);
    EXPECT_EQ(got, 2800u);
    EXPECT_EQ(end, 0);
    auto want = expected(kArea1, 2800);
    std::copy(mine.begin(), mine.end(), want.begin() + 10);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin()));
    EXPECT_EQ(buf[2800], 0xEE);

    // The caller drives on to the end of the area; the device stays
    // prepared and is read at once.
    sim.clear_log();
    std::vector<u8> all(buf.begin(), buf.begin() + got);
    u32 off = got;
    while (!end) {
        ASSERT_EQ(VDL_GetCoreDump(1, 1, buf.data(), (u32)buf.size(), &got, off, &end), 0);
        all.insert(all.end(), buf.begin(), buf.begin() + got);
        off += got;
        ASSERT_LE(off, kArea1Size);
    }
    EXPECT_EQ(all.size(), kArea1Size);
    auto whole = expected(kArea1, kArea1Size);
    std::copy(mine.begin(), mine.end(), whole.begin() + 10);
    EXPECT_EQ(all, whole);
    EXPECT_EQ(boot_sent(0x1B).size(), 0u);
}

TEST_F(Periph, CoreDumpOfTheLastBytesAndOfOddSizes)
{
    open_boot_device();
    struct Case {
        u32 offset, bufSize, wantRead;
        u8 wantEnd;
    } cases[] = {
        {kArea1Size - 10, 100, 10, 1},
        {kArea1Size - 7, 100, 7, 1},   // read as 6 (made even) and then 1
        {kArea1Size - 1, 100, 1, 1},
        {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<u8> buf(c.bufSize + 1);
        u32 got = 0;
        u8 end = 0;
        ASSERT_EQ(VDL_GetCoreDump(1, 1, buf.data(), c.bufSize, &got, c.offset, &end), 0);
        EXPECT_EQ(got, c.wantRead);
        EXPECT_EQ(end, c.wantEnd);
        auto want = expected(kArea1 + c.offset, got);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin()));
    }
}

TEST_F(Periph, CoreDumpRefusals)
{
    open_boot_device();
    u8 buf[16];
    u32 got = 0;
    u8 end = 0;
    EXPECT_EQ(VDL_GetCoreDump(1, 3, buf, sizeof buf, &got, 0, &end), -68025);
    EXPECT_EQ(VDL_GetCoreDump(1, 1, buf, sizeof buf, &got, kArea1Size, &end), -68026);
    EXPECT_EQ(VDL_GetCoreDump(1, 1, nullptr, sizeof buf, &got, 0, &end), -68005);
    EXPECT_EQ(VDL_GetCoreDump(1, 1, buf, sizeof buf, nullptr, 0, &end), -68005);
    EXPECT_EQ(VDL_GetCoreDump(9, 1, buf, sizeof buf, &got, 0, &end), -68001);
    DMGR_GetDevice(1)->ucDevState = DEV_BOOTING;
    EXPECT_EQ(VDL_GetCoreDump(1, 1, buf, sizeof buf, &got, 0, &end), -68024);
    DMGR_GetDevice(1)->ucDevState = DEV_NOT_BOOTED;
    EXPECT_TRUE(boot_sent().empty());
    // A refused set-up leaves the device not booted and reads nothing.
    sim.periph().set_boot_refuse(0x0D);
    EXPECT_EQ(VDL_GetCoreDump(1, 1, buf, sizeof buf, &got, 0, &end), -68013);
    EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_NOT_BOOTED);
    EXPECT_TRUE(boot_sent(0x04).empty());
}

TEST_F(Periph, CoreDumpOfARunningDeviceReopensIt)
{
    // A device that needs no boot is up again at once: nothing is read.
    u8 buf[16];
    u32 got = 5;
    u8 end = 5;
    EXPECT_EQ(VDL_GetCoreDump(0, 0, buf, sizeof buf, &got, 0, &end), 0);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(DMGR_GetDevice(0)->ucDevState, DEV_UP);
    // One that needs a boot is back in its boot loader and read.
    open_boot_device();
    DMGR_GetDevice(1)->ucDevState = DEV_UP;
    EXPECT_EQ(VDL_GetCoreDump(1, 2, buf, sizeof buf, &got, 0, &end), 0);
    EXPECT_EQ(got, 16u);
    EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_MEMREAD);
    auto want = expected(0x08000000, 16);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buf));
}

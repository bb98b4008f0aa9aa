// Boot of a DSP that needs firmware: MAC assignment, the image loaded in
// chunks, checksum, start and the firmware's ready indication, and the
// refusals of bad images and bad devices.
#include <cstring>

#include "tests/unit/dsp/periph_env.h"

namespace {

// One load area for image(): its target address, its payload, and a name that image() copies with
// its closing zero into bytes 12 to 43 of the area head. A name can therefore hold 31 characters;
// a longer one would run into the payload's place.
struct Area {
    u32 addr;
    std::vector<u8> bytes;
    std::string name;
};

// Overwrites four bytes at byte offset at, low byte first, and never grows the vector, so the
// caller sizes it beforehand. Header fields are counted in words, hence the 4 * n offsets at the
// call sites.
void put32(std::vector<u8> &v, u32 at, u32 x)
{
    for (int i = 0; i < 4; i++) v[at + i] = (u8)(x >> (8 * i));
}

constexpr u32 kLoad = 0x00100000, kEntry = 0x40;

// The two patterns use different steps and starts, so code read back in place of data shows up.
// The pattern repeats every 256 bytes, but 1360 is not a multiple of that: the first chunk starts
// with 5 and the second with 21, so swapped or repeated chunks show as well.
u8 code_byte(u32 i) { return (u8)(i * 13 + 5); }
u8 data_byte(u32 i) { return (u8)(i * 29 + 11); }

// Header, code, data, then the load areas chained one after the other.
std::vector<u8> image(u32 code, u32 data, const std::vector<Area> &areas)
{
    std::vector<u8> img(128 + code + data, 0);
    put32(img, 4 * 3, kEntry);
    put32(img, 4 * 5, code);
    put32(img, 4 * 6, data);
    put32(img, 4 * 8, 64);
    put32(img, 4 * 10, kLoad);
    for (u32 i = 0; i < code; i++) img[128 + i] = code_byte(i);
    for (u32 i = 0; i < data; i++) img[128 + code + i] = data_byte(i);
    // Holds the offset of the word that must point to the next area. It starts at header word 14
    // and then moves to word 0 of each area just written. The last area's word stays 0, which ends
    // the chain, and with no areas the header word itself stays 0.
    u32 prevNext = 4 * 14;   // the header's first-area word
    for (const Area &a : areas) {
        const u32 at = (u32)img.size();
        put32(img, prevNext, at);
        // The head takes 44 bytes: next offset, address, size, then the name. The offset was taken
        // before this resize, so it is the old end of the image; the zero fill supplies both the
        // name's padding and the end-of-chain word.
        img.resize(at + 44 + a.bytes.size(), 0);
        put32(img, at + 4, a.addr);
        put32(img, at + 8, (u32)a.bytes.size());
        std::memcpy(&img[at + 12], a.name.c_str(), a.name.size() + 1);
        std::memcpy(&img[at + 44], a.bytes.data(), a.bytes.size());
        prevNext = at;
    }
    return img;
}

std::vector<u8> bytes(u32 n, u8 seed)
{
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; i++) v[i] = (u8)(seed + i * 7);
    return v;
}

// The payload of a CHECKSUM area, low byte first: 0x12345678 is stored as 78 56 34 12, while the
// checksum command carries it as the words 0x1234, 0x5678.
std::vector<u8> sum_bytes(u32 sum)
{
    std::vector<u8> v(4);
    put32(v, 0, sum);
    return v;
}

std::vector<u8> codes(const std::vector<simdsp::Cmd> &cmds)
{
    std::vector<u8> out;
    for (const auto &c : cmds) out.push_back(c.type);
    return out;
}

} // namespace

// Runs the blocking path on a type 0 device: assignment first, then the boot, each checked by the
// device state, the commands sent and the simulator's memory. The log is cleared between the two
// so that the boot's command list starts at its own first command.
TEST_F(Periph, BootLoadsTheImageInChunksAndEndsWhenTheFirmwareIsReady)
{
    open_boot_device();
    ASSERT_EQ(VDL_AssignBootMAC(1, nullptr), 0);
    EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_MAC_ASSIGNED);
    EXPECT_TRUE(sim.periph().mac_assigned());
    EXPECT_EQ(sim.periph().assigned_mac(), std::vector<u8>(kDev1Mac, kDev1Mac + 6));
    // The register write after the assignment, then its read.
    auto ww = boot_sent(0x0B);
    ASSERT_EQ(ww.size(), 1u);
    EXPECT_EQ(ww[0].words, (std::vector<u16>{0x100D, 0xE344, 0x10}));
    EXPECT_EQ(codes(boot_sent()), (std::vector<u8>{0x1B, 0x0B, 0x0A}));
    sim.clear_log();

    const std::vector<u8> fat = bytes(100, 3);
    const auto img = image(3000, 500, {{0x200000, fat, "FAT1"}, {0x300000, sum_bytes(0xCAFEF00D), "CHECKSUM"}});
    ASSERT_EQ(VDL_BootDevice(1, img.data(), (u32)img.size(), nullptr), 0);
    EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_UP);

    // Clock, clock mode, memory controller, chip selects, downloads, start:
    // no checksum step on a device of type 0.
    std::vector<u8> want{0x0C, 0x15, 0x0D, 0x0F, 5, 5, 5, 5, 5, 5, 0x06};
    EXPECT_EQ(codes(boot_sent()), want);
    // No download exceeds 1360 bytes, and code and data are split separately: 3000 bytes of code
    // make 1360 + 1360 + 280, and the 500 bytes of data start a new download instead of filling up
    // the third. The CHECKSUM area is loaded like the others even though no checksum command
    // follows.
    const std::vector<std::pair<u32, u32>> loads{{kLoad, 1360},        {kLoad + 1360, 1360}, {kLoad + 2720, 280},
                                                 {kLoad + 3000, 500},  {0x200000, 100},     {0x300000, 4}};
    EXPECT_EQ(sim.periph().downloads(), loads);
    std::vector<u8> code(3000), data(500);
    for (u32 i = 0; i < 3000; i++) code[i] = code_byte(i);
    for (u32 i = 0; i < 500; i++) data[i] = data_byte(i);
    EXPECT_EQ(sim.periph().peek(kLoad, 3000), code);
    EXPECT_EQ(sim.periph().peek(kLoad + 3000, 500), data);
    EXPECT_EQ(sim.periph().peek(0x200000, 100), fat);
    // The header's entry is relative to the load address: 0x40 + 0x00100000 gives a start at
    // 0x00100040.
    EXPECT_EQ(sim.periph().started_at(), (long long)(kEntry + kLoad));
    // The clock word as the Ethernet boot loader takes it.
    EXPECT_EQ(boot_sent(0x0C)[0].words, (std::vector<u16>{0x1400}));
}

TEST_F(Periph, BootOfADeviceOfTypeOneChecksTheImage)
{
    // The type is changed in the user's device table, so the library is closed and initialised
    // again before the devices are reopened. The entry goes back to 0 at the end because the table
    // outlives this change.
    usr_dev_entry(1)->ucDevType = 1;
    VDL_Close();
    ASSERT_EQ(VDL_Init(), 0);
    ASSERT_EQ(VDL_OpenDevice(0, nullptr), 0);
    open_boot_device();
    const auto img = image(100, 0, {{0x300000, sum_bytes(0x12345678), "CHECKSUM"}});
    // The matching result comes first. Its boot leaves the device up, so it needs the close and
    // reopen below; the failing round leaves the device unbooted and needs neither.
    for (u16 result : {1, 0}) {
        SCOPED_TRACE(result);
        sim.clear_log();
        sim.periph().set_checksum_result(result);
        ASSERT_EQ(VDL_AssignBootMAC(1, nullptr), 0);
        EXPECT_EQ(VDL_BootDevice(1, img.data(), (u32)img.size(), nullptr), result ? 0 : -68038);
        auto sum = boot_sent(0x10);
        ASSERT_EQ(sum.size(), 1u);
        EXPECT_EQ(sum[0].words, (std::vector<u16>{0x1234, 0x5678}));
        // The checksum is a gate before the start command: on a mismatch the boot ends with -68038
        // and 0x06 is not sent.
        EXPECT_EQ(boot_sent(0x06).size(), result ? 1u : 0u);
        if (result) {
            EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_UP);
            // Back into the boot loader for the next round.
            VDL_CloseDevice(1, 0);
            ASSERT_EQ(VDL_OpenDevice(1, nullptr), 0);
        }
    }
    usr_dev_entry(1)->ucDevType = 0;
}

TEST_F(Periph, ImagesThatDoNotFitAreRefusedBeforeAnythingIsSent)
{
    open_boot_device();
    auto header_says = [](std::vector<u8> img, u32 word, u32 value) {
        put32(img, 4 * word, value);
        return img;
    };
    // The good image is 512 bytes: a 128-byte header, 200 of code, 100 of data, and one area at
    // 428 with a 44-byte head and 40 bytes. Each case below breaks a single bound of this layout.
    const auto good = image(200, 100, {{0x200000, bytes(40, 1), "A"}});
    struct Case {
        const char *what;
        std::vector<u8> img;
    } cases[] = {
        {"code past the end", header_says(good, 5, 100000)},
        {"code size wraps", header_says(good, 5, 0xFFFFFF00u)},
        {"data past the end", header_says(good, 6, 5000)},
        {"first area head outside", header_says(good, 14, (u32)good.size() - 20)},
        {"first area bytes past the end", [&] {
             auto v = good;
             // Offset 436 is the size word of the area at 428. With 1000 there the head still
             // fits, but the payload would run from 472 to 1472.
             put32(v, 128 + 300 + 8, 1000);
             return v;
         }()},
        {"shorter than a header", std::vector<u8>(good.begin(), good.begin() + 100)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A refused boot drops the device to DEV_NOT_BOOTED, so every case assigns the MAC again.
        // The log is cleared after that, leaving only what the boot itself sends.
        ASSERT_EQ(VDL_AssignBootMAC(1, nullptr), 0);
        sim.clear_log();
        EXPECT_EQ(VDL_BootDevice(1, c.img.data(), (u32)c.img.size(), nullptr), -68010);
        EXPECT_TRUE(boot_sent().empty());
        EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_NOT_BOOTED);
    }
    // A later area that runs past the end is found on the walk.
    auto late = image(200, 0, {{0x200000, bytes(40, 1), "A"}, {0x210000, bytes(40, 2), "B"}});
    // The last area takes 44 + 40 = 84 bytes, so it starts at 496 - 84 = 412. Only its size is
    // damaged; the head, code and first area are in order, so this case checks the result and
    // state and not an empty log.
    const u32 second = (u32)late.size() - 84;
    put32(late, second + 8, 4000);
    ASSERT_EQ(VDL_AssignBootMAC(1, nullptr), 0);
    EXPECT_EQ(VDL_BootDevice(1, late.data(), (u32)late.size(), nullptr), -68010);
    EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_NOT_BOOTED);
    // A failed boot needs a new MAC assignment.
    EXPECT_EQ(VDL_BootDevice(1, good.data(), (u32)good.size(), nullptr), -68039);
}

// A looping chain is not an error: the boot still succeeds, but the walk has to be bounded. The
// image is 180 bytes, so at most 180 / 44 + 1 = 5 downloads are accepted.
TEST_F(Periph, AnAreaChainThatLoopsEnds)
{
    open_boot_device();
    auto img = image(0, 0, {{0x200000, bytes(8, 1), "A"}});
    put32(img, 128, 128);   // the area names itself as the next
    ASSERT_EQ(VDL_AssignBootMAC(1, nullptr), 0);
    EXPECT_EQ(VDL_BootDevice(1, img.data(), (u32)img.size(), nullptr), 0);
    EXPECT_LE(sim.periph().downloads().size(), img.size() / 44 + 1);
}

TEST_F(Periph, BootFailuresAndRefusals)
{
    open_boot_device();
    const auto img = image(64, 0, {{0x200000, bytes(8, 1), "A"}});
    // refuse is the boot command the simulator turns down, 0 for none; ready is the word in the
    // firmware's ready indication, where 0xFFFF lets a boot succeed and 0 makes it fail. Each
    // stage has its own error code.
    struct Case {
        const char *what;
        u8 refuse;
        u16 ready;
        i32 want;
    } cases[] = {
        {"clock refused", 0x0C, 0xFFFF, -68013},
        {"start refused", 0x06, 0xFFFF, -68035},
        {"firmware reports an error", 0, 0, -68036},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.periph().set_boot_refuse(c.refuse);
        sim.periph().set_ready_word(c.ready);
        ASSERT_EQ(VDL_AssignBootMAC(1, nullptr), 0);
        EXPECT_EQ(VDL_BootDevice(1, img.data(), (u32)img.size(), nullptr), c.want);
        EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_NOT_BOOTED);
    }
    sim.periph().set_boot_refuse(0x1B);
    EXPECT_EQ(VDL_AssignBootMAC(1, nullptr), -68034);
    EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_NOT_BOOTED);
    sim.periph().set_boot_refuse(0);
    sim.periph().set_ready_word(0xFFFF);

    // The device has no MAC assigned here, yet the result is -68005 and not -68039: the image
    // pointer and size are checked before the device's state.
    EXPECT_EQ(VDL_BootDevice(1, nullptr, 10, nullptr), -68005);
    EXPECT_EQ(VDL_BootDevice(1, img.data(), 0, nullptr), -68005);
    EXPECT_EQ(VDL_BootDevice(7, img.data(), (u32)img.size(), nullptr), -68001);
    EXPECT_EQ(VDL_AssignBootMAC(7, nullptr), -68001);
    // The board's own DSP is up without a boot.
    EXPECT_EQ(VDL_AssignBootMAC(0, nullptr), -68016);
    // An assignment is accepted only from DEV_NOT_BOOTED; a second one in a row gives -68039.
    ASSERT_EQ(VDL_AssignBootMAC(1, nullptr), 0);
    EXPECT_EQ(VDL_AssignBootMAC(1, nullptr), -68039);
}

TEST_F(Periph, AsynchronousBootReportsThroughItsCallback)
{
    open_boot_device();
    const auto img = image(64, 0, {{0x200000, bytes(8, 1), "A"}});
    SVdlRequest r{77, record_done};
    // With a request given, -68012 means accepted and still running; the outcome comes through
    // record_done. The boot waits for the first completion because it needs the assigned state.
    ASSERT_EQ(VDL_AssignBootMAC(1, &r), -68012);
    ASSERT_TRUE(g_done.wait(1, 3000));
    ASSERT_EQ(VDL_BootDevice(1, img.data(), (u32)img.size(), &r), -68012);
    ASSERT_TRUE(g_done.wait(2, 3000));
    std::lock_guard<std::mutex> g(g_done.mu);
    // The pair holds the device number and the result, not the request's 77. Index 1 is the boot,
    // index 0 the assignment.
    EXPECT_EQ(g_done.seen[1], (std::pair<u32, i32>{1, 0}));
    EXPECT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_UP);
}

TEST_F(Periph, DamagedImagesNeverLoadBytesFromOutsideTheImage)
{
    open_boot_device();
    const auto good = image(300, 100, {{0x200000, bytes(60, 1), "A"}, {0x300000, sum_bytes(7), "CHECKSUM"}});
    u32 seed = 12345;
    auto rnd = [&] {
        // A fixed seed makes every run damage the same fields in the same way. The low 8 bits are
        // dropped because in such a generator they repeat after short cycles, which would spoil
        // the % 4 and % 7 picks.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Code size, data size and first-area offset in the header, then next offset and size of the
    // area at 528 and of the one at 632. Addresses are left alone, as they do not decide which
    // image bytes are read.
    const u32 fields[] = {4 * 5, 4 * 6, 4 * 14, 128 + 400, 128 + 400 + 8, 128 + 400 + 104, 128 + 400 + 104 + 8};
    for (int round = 0; round < 120; round++) {
        SCOPED_TRACE(round);
        auto img = good;
        for (int k = 0; k < 2; k++) {
            const u32 at = fields[rnd() % 7];
            const u32 choice = rnd() % 4;
            // Four kinds of value: a random one up to 24 bits, one within 63 bytes of the image's
            // end, one just below 2^32 so that additions overflow, and a small one that may well
            // be plausible.
            const u32 v = choice == 0 ? rnd() : choice == 1 ? (u32)img.size() - rnd() % 64 : choice == 2 ? 0xFFFFFFF0u + rnd() % 16 : rnd() % 512;
            put32(img, at, v);
        }
        sim.clear_log();
        ASSERT_EQ(VDL_AssignBootMAC(1, nullptr), 0);
        const i32 r = VDL_BootDevice(1, img.data(), (u32)img.size(), nullptr);
        // Damage may leave a consistent image, for example with a smaller size, so success is
        // allowed; any other error than -68010 is not.
        EXPECT_TRUE(r == 0 || r == -68010) << r;
        u32 loaded = 0;
        for (const auto &dl : sim.periph().downloads()) loaded += dl.second;
        EXPECT_LE(loaded, img.size());
        if (r == 0) {
            VDL_CloseDevice(1, 0);
            ASSERT_EQ(VDL_OpenDevice(1, nullptr), 0);
        }
        sim.reset();
    }
}

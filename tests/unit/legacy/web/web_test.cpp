// The older build's web variants: page variables without DSP versions or
// link and LLDP rules, posts that store those names as plain settings, the
// smaller upload-name limits, greeting packs of types 1 to 3, no memory
// settings after a kernel update, and the fill of a full web volume.
#include "../../web/pack_writer.h"

#include "board/paths.h"
#include "channel/dsp/query.h"
#include "control/mainloop.h"
#include "legacy/web/virtualfile.h"
#include "runtime/bootenv.h"
#include "runtime/config.h"
#include "runtime/lineif.h"
#include "web/callbacks.h"
#include "web/http/http.h"
#include "web/packs/packs.h"
#include "web/voicefile.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/vfs.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include "tests/unit/printed.h"
#include "tests/tmpdir.h"

using pack_test::Bytes;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
}

std::string setting(const char *key)
{
    char v[128] = {};
    return ConfigGetParam(key, v, sizeof v) == CONFIG_OK ? v : "<none>";
}

class LegacyWeb : public ::testing::Test {
protected:
    std::string dir;
    HttpSocket slot{};
    void SetUp() override
    {
        dir = test_tmp::make("vmb-lweb-");
        board_set_root(dir);
        setenv("VMB_BOARD_ROOT", dir.c_str(), 1);
        for (const char *sub : {"/home/http", "/etc", "/dev", "/mnt/nand1/msg", "/mnt/nand2", "/var/bench"})
            std::filesystem::create_directories(dir + sub);
        ASSERT_EQ(ConfigParamInit(), 0);
        bootenv_forget_fd();
        forget_working_rom_dir();
        // The slot starts zeroed, and 0 is a valid descriptor, so both handles are set to -1 to
        // mean none.
        slot.iFileHandle = -1;
        slot.iSocket = -1;
        LI_PrnInitialize(0);
        LI_OpenPrint(0, 0, 1 << 16, 0);
    }
    void TearDown() override
    {
        LI_ClosePrint(0);
        // The volume test mounts a tmpfs here, which has to go before the directory can be
        // removed. In the other tests nothing is mounted, the call fails and its result is
        // ignored. MNT_DETACH lets the unmount succeed even while a file on it is open.
        umount2((dir + "/home/http").c_str(), MNT_DETACH);
        test_tmp::remove(dir);
    }
    std::string p(const std::string &abs) const { return dir + abs; }
    // Reading also empties what was collected, so tests call this once without using the result to
    // drop earlier output before the step they look at.
    std::string printed() { return printed_text(); }
    std::string var(const char *name)
    {
        HttpSubstVar v{};
        v.pcName = name;
        EXPECT_EQ(DefaultWebSubstCallback(&v), 1);
        return v.acValue;
    }
    // Hands the pairs to the post callback in the order given. Names and values are heap copies,
    // given back through http_free_post_vars, and the next page is copied out before that.
    int post(const std::vector<std::pair<std::string, std::string>> &vars, std::string *next = nullptr)
    {
        HttpPostVars v{};
        for (auto &pv : vars) {
            v.axVars[v.iCount].pcName = strdup(pv.first.c_str());
            v.axVars[v.iCount].pcValue = strdup(pv.second.c_str());
            ++v.iCount;
        }
        const int r = DefaultWebPostCallback(&slot, &v);
        if (next)
            *next = v.acNextPage;
        http_free_post_vars(&v);
        return r;
    }
};

// Values are stored first and then asked for by name. The DSP codes are set to real text, so an
// empty MSPVER shows that the variable does not come from them; once a setting of that name is
// stored, its text is what the page gets.
TEST_F(LegacyWeb, PageVariablesOfTheOlderBuild)
{
    set_dsp_codes("MSP 9.9", "SPU 2.1", dsp_t38_code());
    ConfigSetParam("APPDB_LINKB_STATUS", "4");
    ConfigSetParam("LAN1_MODE", "stored mode");
    ConfigSetParam("LLDP_MEDCTRL_LAN1", "7");
    const std::pair<const char *, std::string> cases[] = {
        {"SWREVISION", "4.0Lg - 14:27:26, Apr 14 2011"},
        // No rule of their own: the stored setting of the name, or nothing.
        {"MSPVER", ""}, {"SPUVER", ""}, {"LLDP_CTRL_LAN1", ""}, {"LLDP_MEDCTRL_LAN1", "7"},
        {"LLDP_SOMETHING", ""}, {"LAN1_AUTONEGO", ""}, {"LAN1_SPEED", ""}, {"LAN1_MODE", "stored mode"},
        {"IF0CONNSTATUS", "Up"}, {"MAC", ""}, {"PPT_VER0", "NO PROMPT"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(var(c.first), c.second) << c.first;
    ConfigSetParam("MSPVER", "kept");
    EXPECT_EQ(var("MSPVER"), "kept");
}

TEST_F(LegacyWeb, LinkAndLldpPostsAreStoredSettings)
{
    ConfigSetParam("APPDB_LINKB_STATUS", "4");
    // Drops what the setup and the line above printed, so the search at the end sees only the
    // output of the post.
    printed();
    std::string next;
    post({{"LAN1_SPEED", "100MBPS"}, {"LAN1_AUTONEGO", "ENABLED"}, {"LLDP_CTRL_LAN1", "1"},
          {"REDIRECT", "lanset.htm"}},
         &next);
    EXPECT_EQ(next, "lanset.htm");
    EXPECT_EQ(setting("LAN1_SPEED"), "100MBPS");
    EXPECT_EQ(setting("LAN1_AUTONEGO"), "ENABLED");
    EXPECT_EQ(setting("LLDP_CTRL_LAN1"), "1");
    // The redirect only names the next page: no link set, nothing stored.
    EXPECT_EQ(setting("APPDB_LINKB_STATUS"), "4");
    EXPECT_EQ(setting("REDIRECT"), "<none>");
    EXPECT_EQ(printed().find("mnt_ConfigSetParam"), std::string::npos);
}

TEST(LegacyWebNames, UploadNameLimits)
{
    const struct {
        const char *name;
        int type;
        u8 ok;
    } cases[] = {
        {"4_12.wav", 44, 0}, {"6_12.wav", 46, 0}, {"3_12.wav", 43, 1}, {"1_72.sys", 41, 1}, {"12.wav", 44, 1},
        {"73.wav", 44, 0},   {"300.wav", 11, 0},  {"255.wav", 11, 1},  {"256.ppt", 16, 0}, {"0.wav", 11, 1},
        {"SGTYPE4.rom", 34, 1}, {"ab74T1234.rom", 1, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_HttpCheckOrzFileName(c.name, c.type), c.ok) << c.name << " type " << c.type;
}

// The expected file is 27 bytes: 2 for the count, 6 for the two lengths, 5 for the name and 14 for
// the data. The name length field holds 5 + 4 = 9. The string is built with an explicit length
// because it contains zero bytes, and the literal is split before "5.sys" because the 5 would
// otherwise be read as part of the \x0e escape.
TEST_F(LegacyWeb, GreetingPacksOfTypesOneToThree)
{
    write_file(p("/mnt/nand1/msg/3_5.sys"), "greeting three");
    // A matching greeting exists for type 4 too, so the refusal of SGTYPE4.rom below cannot come
    // from a lack of files.
    write_file(p("/mnt/nand1/msg/4_5.sys"), "greeting four");
    EXPECT_EQ(ORZ_SystemGreetingDlProcess("SGTYPE3.rom"), 1);
    // count 1, then the entry: name length + 4, data length, name, data.
    EXPECT_EQ(read_file(p("/home/http/SGTYPE3.rom")),
              std::string("\x00\x01\x00\x09\x00\x00\x00\x0e" "5.sys" "greeting three", 2 + 6 + 5 + 14));
    // The name is compared with its case: SGTYPE3.ROM is refused although SGTYPE3.rom was just
    // built. A refused name must leave no file behind either.
    for (const char *name : {"SGTYPE4.rom", "SGTYPE6.rom", "SGTYPE0.rom", "SGTYPE3.ROM"}) {
        EXPECT_EQ(ORZ_SystemGreetingDlProcess(name), 0) << name;
        EXPECT_FALSE(std::filesystem::exists(p(std::string("/home/http/") + name))) << name;
    }
}

TEST_F(LegacyWeb, KernelUpdateWritesNoMemorySettings)
{
    write_file(p("/var/bench/flash.envaddr"), "3e0000\n");
    Bytes kernel(150000, '\0');
    for (size_t i = 0; i < kernel.size(); i++)
        kernel[i] = char(i * 13);
    write_file(p("/home/http/ab72Kx.rom"), pack_test::pack({{8, kernel, ""}}));
    ASSERT_EQ(DeMergeFile("/home/http", "/home/http/ab72Kx.rom", 1), 1);
    // This comes before the settings are looked at, because an update that wrote nothing would
    // leave them out as well. Comparing inside EXPECT_TRUE keeps 150000 bytes out of a failure
    // message.
    EXPECT_TRUE(read_file(p("/var/bench/flash")).substr(0x80000, kernel.size()) == kernel);
    char base[] = "CSP_sdram_base", size[] = "CSP_sdram_size", got[64] = {};
    // A result other than 0 means the name was not found.
    EXPECT_NE(getbootenv(base, got, -1), 0);
    EXPECT_NE(getbootenv(size, got, -1), 0);
}

// Uses the blocks open to unprivileged users, rounded down to whole KB. The cast comes before the
// multiplication, so the product is formed in 64 bits.
u64 free_kb(const std::string &path)
{
    struct statfs st;
    EXPECT_EQ(statfs(path.c_str(), &st), 0);
    return u64(st.f_bavail) * st.f_bsize / 1024;
}

TEST_F(LegacyWeb, VirtualFileFillsTheWebVolume)
{
    const std::string http = p("/home/http");
    // A small volume of its own makes the free space known exactly: from 600 KB down to the 512 KB
    // limit there are 88 KB to fill. Mounting needs the right to do so, and without it the test
    // fails here.
    ASSERT_EQ(mount("tmpfs", http.c_str(), "tmpfs", 0, "size=600k"), 0) << strerror(errno);
    ASSERT_EQ(free_kb(http), 600u);
    printed();
    make_http_virtual_file();
    const std::string first = printed();
    EXPECT_LE(free_kb(http), 512u);
    const std::string full = read_file(http + "/full.tmp");
    // 88 KB taken at most one block ago: the fill stopped at the first
    // check that found 512 KB or less.
    ASSERT_EQ(full.size() % 1600, 0u);
    // In numbers, 88 KB are 90112 bytes. 56 blocks make 89600, still below that, so a file of up
    // to 57 blocks (91200 bytes) passes and one of 58 does not.
    ASSERT_LT(full.size() - 1600, 88u * 1024);
    // The bytes run 1 to 10 over and over. 1600 is a multiple of 10, so the pattern goes on
    // unbroken from one block to the next.
    for (size_t i = 0; i < full.size(); i++)
        ASSERT_EQ(u8(full[i]), u8(i % 10 + 1)) << i;
    // One dot a block, then the end line.
    EXPECT_EQ(first, std::string(full.size() / 1600, '.') + "\r\nmake file on /home/http/ completed\r\n");
    // The volume is now at or below the limit, so a second call must say so and write no block:
    // there is no dot in its output.
    make_http_virtual_file();
    EXPECT_EQ(printed(), "drv[/home/http/] : Already Full!!\r\n");
    remove_http_virtual_file();
    EXPECT_EQ(printed(), "/home/http/full.tmp ->> removed!!\r\n");
    EXPECT_FALSE(std::filesystem::exists(http + "/full.tmp"));
}

} // namespace

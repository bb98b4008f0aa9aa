// The pack installer on the bench devices: every entry type, the header
// checks, names that try to leave their directories, the end items, gzip
// entries, flash writing with the environment moved, and the marker.
#include "pack_writer.h"

#include "board/paths.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "runtime/bootenv.h"
#include "runtime/config.h"
#include "web/packs/packs.h"
#include "tests/tmpdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace pack_test;

namespace {

// A file that is missing reads as an empty string, so a test for absence has to ask the file
// system instead.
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

// The same seed gives the same bytes on every run. The bytes come from the middle of the state
// because the low bits of such a generator repeat quickly. The result hardly compresses, so gzip
// streams of it stay about as long as the data.
Bytes noise(size_t n, u32 seed)
{
    Bytes s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

// Each test gets its own board directory. Product calls take board paths such as /home/http, while
// the checks go through p(), which puts the test's directory in front.
class Packs : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = test_tmp::make("vmb-packs-");
        board_set_root(dir);
        // Scripts run from a pack are separate processes that do not see board_set_root; they find
        // the directory through this variable.
        setenv("VMB_BOARD_ROOT", dir.c_str(), 1);
        for (const char *d : {"/home/http", "/etc", "/dev", "/mnt/nand1/ppt/1", "/mnt/nand1/msg/4", "/var/bench"})
            std::filesystem::create_directories(dir + d);
        ConfigParamInit();
        // These values outlive a test. Without the resets, a descriptor or running slot remembered
        // from the previous test would be used with a directory that is already gone.
        bootenv_forget_fd();
        forget_working_rom_dir();
        pack_clear_refused();
        main_state().board_issue = 1;
    }
    void TearDown() override
    {
        test_tmp::remove(dir);
    }
    std::string p(const std::string &abs) const { return dir + abs; }
    // The pack always lands under the same name, and the installer takes the file away whether it
    // succeeds or fails, so every call has to write it anew.
    i32 install(const Bytes &pack_bytes)
    {
        write_file(p("/home/http/ab72Kx.rom"), pack_bytes);
        return DeMergeFile("/home/http", "/home/http/ab72Kx.rom", 1);
    }
    // Every file under the root except the bench's device state.
    std::set<std::string> files() const
    {
        std::set<std::string> out;
        for (auto &e : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string rel = e.path().string().substr(dir.size());
            // Both prefixes are left out because device state and configuration may change during
            // an install. The content is part of each string, as in /etc/passwd=root, so an
            // overwritten file shows up as well as an added one.
            if (e.is_regular_file() && rel.rfind("/var/", 0) != 0 && rel.rfind("/home/config", 0) != 0)
                out.insert(rel + "=" + read_file(e.path().string()));
        }
        return out;
    }
};

TEST_F(Packs, EveryEntryTypeInstalls)
{
    const Bytes image = noise(300000, 1);
    const Bytes html = items({{"page.htm", "<p>pack page</p>"}, {"logo.gif", noise(500, 2)},
                              {"zHtmlEnd.dat", Bytes("ZQ72R ____") + Bytes(90, '\0')}});
    const Bytes etc_file = "etc text\n";
    const Bytes driver = noise(4000, 3);
    // The last value is the inflated size, which the installer compares with what the stream
    // really gives.
    Entry gz_image{5, gzip(image), "", true, u32(image.size())};
    Entry html_entry{4, html, ""};
    // The version is four bytes without a terminating NUL, so it is copied with memcpy.
    memcpy(html_entry.version, "A1b2", 4);
    Entry drv{7, driver, "drv.ko"};
    // The four bytes are two pairs of major and minor number, first for the block device and then
    // for the character device. With 10, 3, 200, 7 and the name drv.ko they give b 10 3 /dev/drvb
    // and c 200 7 /dev/drvc.
    drv.dev[0] = 10;
    drv.dev[1] = 3;
    drv.dev[2] = 200;
    drv.dev[3] = 7;
    Entry gz_etc{6, gzip(etc_file), "hosts.txt", true, u32(etc_file.size())};
    const Bytes script = "echo ran > \"$VMB_BOARD_ROOT/home/ran.txt\"\n";
    // Type 13 is unknown to the installer. It is passed over, and the pack as a whole still counts
    // as installed.
    const std::vector<Entry> entries = {
        {1, "boot application", ""}, gz_image, html_entry, gz_etc, drv, {9, script, ""},
        {10, "tar data", ""}, {12, "tgz data", ""}, {16, "tar2", ""}, {19, "tar3", ""}, {11, noise(250, 4), ""},
        {13, "unknown type", ""},
    };
    ASSERT_EQ(install(pack(entries)), 1);
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/ab72Kx.rom"))) << "the pack is removed";
    EXPECT_EQ(read_file(p("/home/http/bootapp.rom")), "boot application");
    // No marker: slot 2 runs, so the image goes to slot 1 and the marker names it.
    EXPECT_TRUE(read_file(p("/home/_main_app1.rom")) == image);
    EXPECT_EQ(read_file(p("/etc/autoload")), "/home/_main_app1.rom");
    EXPECT_FALSE(std::filesystem::exists(p("/etc/autoload.new")));
    EXPECT_EQ(read_file(p("/home/http/page.htm")), "<p>pack page</p>");
    EXPECT_EQ(read_file(p("/home/http/zHtmlEnd.dat")).size(), 100u);
    // This name joins the start of the end item, ZQ72R, with the version A1b2 of the entry. No
    // such file may be left in the web directory.
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/ZQ72RA1b2.rom")));
    EXPECT_EQ(read_file(p("/etc/hosts.txt")), etc_file);
    EXPECT_TRUE(read_file(p("/home/drv.ko")) == driver);
    EXPECT_EQ(read_file(p("/var/bench/devnodes")), "b 10 3 /dev/drvb\nc 200 7 /dev/drvc\n");
    EXPECT_EQ(read_file(p("/home/ran.txt")), "ran\n");
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/execute.sh")));
    EXPECT_EQ(read_file(p("/execute.tar")), "tar data");
    EXPECT_EQ(read_file(p("/execute.tgz")), "tgz data");
    EXPECT_EQ(read_file(p("/execute2.tar")), "tar2");
    EXPECT_EQ(read_file(p("/execute3.tar")), "tar3");
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/thirdparty.rom")));
    // Files from type 6 entries end up with full permissions for everyone.
    EXPECT_EQ(std::filesystem::status(p("/etc/hosts.txt")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::all);
}

TEST_F(Packs, ImageGoesToTheSlotNotRunning)
{
    write_file(p("/etc/autoload"), "/home/_main_app1.rom");
    write_file(p("/home/_main_app1.rom"), "running image");
    ASSERT_EQ(install(pack({{5, "new image", ""}})), 1);
    // The marker names slot 1 as running, so slot 2 is written. The two slots lie in different
    // directories: slot 1 in /home, slot 2 in /home/http.
    EXPECT_EQ(read_file(p("/home/http/_main_app2.rom")), "new image");
    EXPECT_EQ(read_file(p("/home/_main_app1.rom")), "running image");
    EXPECT_EQ(read_file(p("/etc/autoload")), "/home/http/_main_app2.rom");
    // The running slot is read once: a second image goes to the same slot.
    ASSERT_EQ(install(pack({{5, "newer image", ""}})), 1);
    // The marker names slot 2 by now. Reading it again would choose slot 1 and overwrite the image
    // that is still running.
    EXPECT_EQ(read_file(p("/home/http/_main_app2.rom")), "newer image");
}

struct BadCase {
    const char *what;
    Bytes bytes;
};

TEST_F(Packs, BadPacksInstallNothing)
{
    // With slot 2 marked as running, an image that slipped through would appear in slot 1, which
    // is where the loop looks for it.
    write_file(p("/etc/autoload"), "/home/http/_main_app2.rom");
    const Bytes good = pack({{6, "new", "x.conf"}, {5, "image", ""}});
    Bytes bad_crc = good;
    // The header is 32 bytes long, so byte 40 is offset 8 of the first entry, the start of its
    // version. Changing it leaves all lengths and types intact, and only the CRC can tell.
    bad_crc[40] ^= 1;
    Bytes bad_len = good;
    // The data length fills bytes 24 to 27 with the high byte first, so this changes the stated
    // length by one.
    bad_len[27] ^= 1;
    const BadCase cases[] = {
        {"crc", bad_crc},
        {"length", bad_len},
        {"cut", good.substr(0, good.size() - 3)},
        {"header only", good.substr(0, 20)},
        {"empty", ""},
    };
    for (const BadCase &c : cases) {
        const auto before = files();
        EXPECT_EQ(install(c.bytes), 0) << c.what;
        EXPECT_FALSE(std::filesystem::exists(p("/home/http/ab72Kx.rom"))) << c.what;
        auto after = files();
        EXPECT_EQ(after.size(), before.size() - (c.bytes.empty() ? 0 : 0)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(p("/etc/x.conf"))) << c.what;
        EXPECT_FALSE(std::filesystem::exists(p("/home/_main_app1.rom"))) << c.what;
        EXPECT_EQ(read_file(p("/etc/autoload")), "/home/http/_main_app2.rom") << c.what;
    }
    // A pack of no entries whose header matches installs nothing and succeeds.
    EXPECT_EQ(install(pack({})), 1);
}

TEST_F(Packs, RevisionZeroIsRefusedOnNewBoards)
{
    main_state().board_issue = 3;
    Bytes bytes = pack({{6, "new", "x.conf"}}, 0);
    // The refusal therefore has to come from the header alone; a CRC failure would return 0 and
    // not -2.
    bytes[40] ^= 1;   // refused before its CRC is looked at
    EXPECT_EQ(install(bytes), -2);
    EXPECT_EQ(pack_refused_for_revision(), 1);
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/ab72Kx.rom")));
    // Issue 2 still takes revision 0, so the refusal begins above it. The refused flag is not
    // cleared by this test but by the next SetUp.
    main_state().board_issue = 2;
    EXPECT_EQ(install(pack({{6, "new", "x.conf"}}, 0)), 1);
}

TEST_F(Packs, NamesThatLeaveTheirDirectoryFailThePack)
{
    write_file(p("/etc/passwd"), "root");
    write_file(p("/home/keep"), "keep");
    Entry bad4{4, items({{"ok.htm", "x"}}), ""};
    // The version becomes part of a file name, so it can carry a path just as an entry name can.
    memcpy(bad4.version, "../x", 4);
    // pack() computes a matching length and CRC for each of these, so nothing but the names can
    // make them fail. Where ok.htm stands before a bad item, it must not appear either, which
    // means all item names are checked before the first is written.
    const std::vector<std::vector<Entry>> packs = {
        {{6, "evil", "../passwd"}},
        {{6, "evil", "sub/passwd"}},
        {{6, "evil", ".."}},
        {{7, "evil", "../etc/passwd"}},
        {{7, "evil", "a b"}},
        {{6, "evil", "name-of-twenty-chars"}},   // no NUL inside the field
        {bad4},
        {{4, items({{"ok.htm", "fine"}, {"../../etc/passwd", "evil"}}), ""}},
        {{4, items({{"ok.htm", "fine"}, {"sub/x.htm", "evil"}}), ""}},
        {{4, items({{"..", "evil"}}), ""}},
    };
    for (size_t i = 0; i < packs.size(); ++i) {
        const auto before = files();
        const i32 r = install(pack(packs[i]));
        EXPECT_EQ(read_file(p("/etc/passwd")), "root") << i;
        EXPECT_EQ(read_file(p("/home/keep")), "keep") << i;
        EXPECT_FALSE(std::filesystem::exists(p("/home/http/ok.htm"))) << "no item of a bad item pack, " << i;
        // Comparing the whole tree also catches a file written to a place that the checks above do
        // not think of.
        EXPECT_EQ(files(), before) << i;
        EXPECT_EQ(r, 0) << i;
    }
}

TEST_F(Packs, EndItemsOfEveryLength)
{
    // The product's writer ends with 100 bytes, an older one with 200 or more.
    const struct {
        Bytes end;
        size_t kept;
    } cases[] = {{Bytes(100, 'e'), 100}, {Bytes(200, 'e'), 200}, {Bytes(300, 'e'), 200}, {"", 0}};
    for (const auto &c : cases) {
        const Bytes html = items({{"a.htm", "A"}, {"zHtmlEnd.dat", c.end}});
        write_file(p("/home/http/h.rom"), html);
        EXPECT_EQ(_HttpCommonHtmlProcess("/home/http/h.rom"), 1);
        EXPECT_EQ(read_file(p("/home/http/a.htm")), "A");
        EXPECT_EQ(read_file(p("/home/http/zHtmlEnd.dat")).size(), c.kept);
    }
    // No item is read after the end item.
    write_file(p("/home/http/h.rom"), items({{"zHtmlEnd.dat", Bytes(300, 'e')}, {"after.htm", "never"}}));
    EXPECT_EQ(_HttpCommonHtmlProcess("/home/http/h.rom"), 1);
    // The 100 bytes beyond the limit must not be taken for the header of a further item.
    EXPECT_EQ(read_file(p("/home/http/zHtmlEnd.dat")).size(), 200u);
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/after.htm")));
    // The writer's end item comes uncounted after the counted items.
    Bytes uncounted = items({{"f.htm", "F"}, {"zHtmlEnd.dat", Bytes(100, 'z')}}, 1);
    write_file(p("/home/http/h.rom"), uncounted);
    EXPECT_EQ(_HttpCommonHtmlProcess("/home/http/h.rom"), 1);
    EXPECT_EQ(read_file(p("/home/http/zHtmlEnd.dat")), Bytes(100, 'z'));
    // A count that runs out before any end item installs what it counted.
    write_file(p("/home/http/h.rom"), items({{"b.htm", "B"}, {"c.htm", "C"}}, 1));
    EXPECT_EQ(_HttpCommonHtmlProcess("/home/http/h.rom"), 1);
    EXPECT_EQ(read_file(p("/home/http/b.htm")), "B");
    // Past the count, only an end item is accepted; an ordinary item there is ignored without
    // failing the pack.
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/c.htm")));
    // An item longer than the pack installs nothing.
    Bytes cut = items({{"d.htm", "DDDD"}, {"e.htm", "EEEE"}});
    // The cut falls in the second item. The first one is complete and still must not be installed,
    // so the lengths of all items are checked before any is written.
    write_file(p("/home/http/h.rom"), cut.substr(0, cut.size() - 2));
    EXPECT_EQ(_HttpCommonHtmlProcess("/home/http/h.rom"), 0);
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/d.htm")));
}

TEST_F(Packs, GzipEntries)
{
    const Bytes a = noise(70000, 8), b = "stored after the gzip one";
    // The plain entry behind the compressed one shows that the reader steps on by the stored
    // length: reading ahead while inflating must not shift the start of the next entry.
    ASSERT_EQ(install(pack({{6, gzip(a), "a.bin", true, u32(a.size())}, {6, b, "b.bin"}})), 1);
    EXPECT_TRUE(read_file(p("/etc/a.bin")) == a);
    EXPECT_EQ(read_file(p("/etc/b.bin")), b);
    // A stream that ends before the inflated size fails and leaves no file.
    const Bytes z = gzip(a);
    // Length field and CRC are computed from the halved stream and so are correct; only inflating
    // it reveals the loss.
    EXPECT_EQ(install(pack({{6, z.substr(0, z.size() / 2), "c.bin", true, u32(a.size())}})), 0);
    EXPECT_FALSE(std::filesystem::exists(p("/etc/c.bin")));
    // An inflated size larger than the stream gives.
    EXPECT_EQ(install(pack({{6, z, "d.bin", true, u32(a.size() + 1)}})), 0);
    EXPECT_FALSE(std::filesystem::exists(p("/etc/d.bin")));
}

TEST_F(Packs, BootLoaderAndKernelGoToFlash)
{
    const Bytes boot = noise(70000, 9), kernel = noise(150000, 10);
    // The environment lies elsewhere: it moves to its place first.
    write_file(p("/var/bench/flash.envaddr"), "3e0000\n");
    char name[] = "bootcmd", value[256] = "old";
    // The old value makes sure that the installer replaces a boot command that is already set.
    setbootenv(name, value);
    std::vector<u8> env(8192);
    for (size_t i = 0; i < env.size(); ++i)
        env[i] = u8(i * 7);
    // A recognisable pattern fills the old place at 0x3e0000, so the same 8,192 bytes found at
    // 0x3f2000 afterwards can only have been moved there.
    ASSERT_EQ(setflashsectordata(0x3e0000, 8192, env.data()), 8192);
    ASSERT_EQ(install(pack({{0, boot, ""}, {8, kernel, ""}})), 1);
    const Bytes flash = read_file(p("/var/bench/flash"));
    ASSERT_EQ(flash.size(), 0x400000u);
    // The loader starts at offset 0 and the kernel at 0x80000. The 70,000 bytes of the loader end
    // well below that, so neither write may disturb the other.
    EXPECT_TRUE(flash.substr(0, boot.size()) == boot);
    EXPECT_TRUE(flash.substr(0x80000, kernel.size()) == kernel);
    EXPECT_TRUE(flash.substr(0x3f2000, 8192) == Bytes(reinterpret_cast<char *>(env.data()), 8192));
    char got[256] = {};
    getbootenv(name, got, -1);
    // Installing also sets the variables the new kernel starts with, over the old value.
    EXPECT_STREQ(got, "bootmsp i");
    char base[] = "CSP_sdram_base";
    getbootenv(base, got, -1);
    EXPECT_STREQ(got, "16");
}

TEST_F(Packs, WritersMakeWhatTheReadersTake)
{
    // HTML pack from a directory whose end file comes out last.
    write_file(p("/src/html/zHtmlEnd.dat"), "own end");
    write_file(p("/src/html/one.htm"), "one");
    write_file(p("/src/html/two.gif"), noise(20000, 11));
    ASSERT_EQ(MakeHtmlMergeFile("/src/html", "/src/html.rom", 0, 0), 1);
    const Bytes hp = read_file(p("/src/html.rom"));
    // This check has to come first: npos is the largest value, so a missing end item would pass
    // the comparison of positions below.
    EXPECT_NE(hp.rfind("zHtmlEnd.dat"), std::string::npos);
    EXPECT_GT(hp.rfind("zHtmlEnd.dat"), hp.rfind("two.gif"));
    // Prompt pack without an end file: the writer's 100-byte end item.
    write_file(p("/src/ppt/1.ppt"), "p1");
    write_file(p("/src/ppt/2.ppt"), "p2");
    // The last argument selects a prompt pack, whose end item is prompt.ver instead of
    // zHtmlEnd.dat.
    ASSERT_EQ(MakeHtmlMergeFile("/src/ppt", "/home/http/ppt.rom", 0, 1), 1);
    // Number 4 installs into /mnt/nand1/msg/4, whereas number 1, used in a later test, goes to
    // /mnt/nand1/ppt/1.
    ASSERT_EQ(ORZPromptProcess(4, "/home/http/ppt.rom"), 1);
    EXPECT_EQ(read_file(p("/mnt/nand1/msg/4/1.ppt")), "p1");
    EXPECT_EQ(read_file(p("/mnt/nand1/msg/4/prompt.ver")).substr(0, 10), "ZQ74T ____");
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/ppt.rom")));

    write_file(p("/src/etc/my.conf"), "conf");
    write_file(p("/src/image"), noise(50000, 12));
    // Source, type and version share one index per entry. The list starts zeroed, so versions that
    // are not set stay zero bytes.
    MergeFileList list{};
    memcpy(list.version[0], "v001", 4);
    snprintf(list.source[0], 256, "/src/html.rom");
    list.type[0] = 4;
    snprintf(list.source[1], 256, "/src/etc/my.conf");
    list.type[1] = 6;
    snprintf(list.source[2], 256, "/src/image");
    list.type[2] = 5;
    snprintf(list.pack, sizeof list.pack, "/home/http/made.rom");
    list.revision = 1;
    // The merger builds its pack by way of MergeTemp.dat in the directory given last and must
    // remove that file when done.
    ASSERT_EQ(MergeFile(&list, 3, "/src"), 1);
    EXPECT_FALSE(std::filesystem::exists(p("/src/MergeTemp.dat")));
    // Installing the pack just made proves that writer and reader agree on the format,
    // independently of the test's own pack writer.
    ASSERT_EQ(DeMergeFile("/home/http", "/home/http/made.rom", 1), 1);
    EXPECT_EQ(read_file(p("/home/http/one.htm")), "one");
    EXPECT_EQ(read_file(p("/home/http/zHtmlEnd.dat")), "own end");
    EXPECT_EQ(read_file(p("/etc/my.conf")), "conf");
    EXPECT_TRUE(read_file(p("/home/_main_app1.rom")) == read_file(p("/src/image")));
    // A name the readers would refuse is not written either.
    write_file(p("/src/bad/a b.htm"), "x");
    // The space makes the name invalid. The writer fails as a whole and leaves no partial pack
    // behind.
    EXPECT_EQ(MakeHtmlMergeFile("/src/bad", "/src/bad.rom", 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(p("/src/bad.rom")));
}

TEST_F(Packs, PromptPackIsCheckedBeforeAnythingIsWritten)
{
    write_file(p("/mnt/nand1/ppt/1/7.ppt"), "old prompt");
    // The harmless item comes first on purpose: installing item by item would already have
    // replaced the old prompt when the bad name is met.
    write_file(p("/home/http/p.rom"), items({{"7.ppt", "new"}, {"../../../../etc/x", "evil"}}));
    EXPECT_FALSE(item_pack_check("/home/http/p.rom", "prompt.ver"));
    EXPECT_EQ(ORZPromptProcess(1, "/home/http/p.rom"), 0);
    EXPECT_EQ(read_file(p("/mnt/nand1/ppt/1/7.ppt")), "old prompt");
    EXPECT_FALSE(std::filesystem::exists(p("/etc/x")));
    // The prompt installer removes its pack after a failure as well, so it is written again below.
    EXPECT_FALSE(std::filesystem::exists(p("/home/http/p.rom")));
    write_file(p("/home/http/p.rom"), items({{"7.ppt", "new"}, {"prompt.ver", "ZQ74T 1.0"}}));
    // The check only reads: the same file is still there for the install that follows.
    EXPECT_TRUE(item_pack_check("/home/http/p.rom", "prompt.ver"));
    EXPECT_EQ(ORZPromptProcess(1, "/home/http/p.rom"), 1);
    EXPECT_EQ(read_file(p("/mnt/nand1/ppt/1/7.ppt")), "new");
}

TEST_F(Packs, FileLayer)
{
    const Bytes data = noise(40000, 13);
    write_file(p("/home/a"), data);
    EXPECT_EQ(MergeFileCopy("/home/a", "/home/b", 0), 1);
    EXPECT_TRUE(read_file(p("/home/b")) == data);
    // With 1 as the last argument the copy becomes a move, and the source is gone afterwards.
    EXPECT_EQ(MergeFileCopy("/home/b", "/home/c", 1), 1);
    EXPECT_FALSE(std::filesystem::exists(p("/home/b")));
    EXPECT_EQ(MergeFileCopy("/home/none", "/home/d", 0), 0);
    EXPECT_GT(MergeGetDirFreeSize("/home"), 0u);
    EXPECT_EQ(MergeGetDirFreeSize("/no/such/dir"), 0u);
    const int fd = MergeFileOpen("/home/a", O_RDONLY);
    i64 len = 0;
    // The CRC starts at offset 100 and runs to the end of the file, so 39,900 bytes are counted.
    // The descriptor is back at offset 0 afterwards, ready for reading from the start.
    const u32 crc = GetFileCRC32(fd, 100, &len);
    EXPECT_EQ(len, 40000 - 100);
    EXPECT_EQ(crc, u32(crc32(0, reinterpret_cast<const Bytef *>(data.data() + 100), uInt(data.size() - 100))));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    close(fd);
}

}

// Configuration store: layout, lookups, commits to alternating files,
// repair, reset, wrap of the generation, full store, failed writes and
// power cuts in the middle of a commit.
#include "runtime/config.h"
#include "store_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace store_test;

namespace {

class Store : public ::testing::Test {
protected:
    TempRoot root;
    std::string f1 = root.path("/home/config1");
    std::string f2 = root.path("/home/config2");
    Bytes file(int which) { return read_bytes(which == 1 ? f1 : f2); }
    std::string get(const char *name)
    {
        char buf[128];
        int rc = ConfigGetParam(name, buf, sizeof buf);
        return rc == 0 ? std::string(buf) : "<" + std::to_string(rc) + ">";
    }
};

TEST(Crc16, CheckValueAndContinuation)
{
    const u8 *digits = reinterpret_cast<const u8 *>("123456789");
    EXPECT_EQ(EccCrc16(0, digits, 9), 0x2189);
    EXPECT_EQ(EccCrc16(EccCrc16(0, digits, 4), digits + 4, 5), 0x2189);
    EXPECT_EQ(EccCrc16(0x1234, digits, 0), 0x1234);
    Bytes noise(1000);
    std::mt19937 rng(7);
    for (auto &b : noise)
        b = static_cast<u8>(rng());
    for (u16 init : {u16{0}, u16{0xFFFF}, u16{0x5A5A}})
        EXPECT_EQ(EccCrc16(init, noise.data(), 1000), [&] {
            u16 r = init;
            for (u8 b : noise) {
                r ^= b;
                for (int k = 0; k < 8; k++)
                    r = (r & 1) ? static_cast<u16>((r >> 1) ^ 0x8408) : static_cast<u16>(r >> 1);
            }
            return r;
        }());
}

TEST_F(Store, FreshBoardResetsBothFilesAndFirstCommitWritesFileTwo)
{
    ConfigParamInit();
    Bytes empty(8192, 0xFF);
    empty[2] = 4;
    empty[3] = 0;
    empty[4] = 0;
    empty[5] = 0;
    seal(empty);
    EXPECT_EQ(file(1), empty);
    EXPECT_EQ(file(2), empty);
    EXPECT_EQ(config_file_loaded(), 1);
    for (const std::string &p : {f1, f2}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }

    ASSERT_EQ(ConfigSetParam("A", "1"), 0);
    EXPECT_EQ(config_buffer_length(), 256);
    const u8 rec[] = {2, 2, 0, 0, 'A', 0, '1', 0, 0};
    EXPECT_EQ(std::memcmp(config_image() + 4, rec, sizeof rec), 0);
    ASSERT_EQ(ConfigCommit(), 0);
    Bytes expect = config_file(5, {{"A", "1"}});
    EXPECT_EQ(file(2), expect);
    EXPECT_EQ(file(1), empty);
    EXPECT_EQ(config_file_loaded(), 2);
    EXPECT_EQ(config_changed(), 0);
}

TEST_F(Store, WrongLengthFileIsReplacedAndRepaired)
{
    write_bytes(f1, config_file(20, {{"IP", "10.0.0.1"}}));
    write_bytes(f2, Bytes(100, 0));
    ConfigParamInit();
    EXPECT_EQ(get("IP"), "10.0.0.1");
    EXPECT_EQ(file(2), file(1));
}

TEST_F(Store, LookupSizesAndLengthLimits)
{
    ConfigParamInit();
    ASSERT_EQ(ConfigSetParam("A", "1"), 0);
    char buf[200];
    EXPECT_EQ(ConfigGetParam("A", buf, 2), 4);
    EXPECT_EQ(ConfigGetParam("A", buf, 3), 0);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(ConfigGetParam("A", buf, 0x10002), 4) << "only the low 16 bits of the size count";
    EXPECT_EQ(ConfigGetParam("a", buf, sizeof buf), 2) << "names are case-sensitive";
    EXPECT_EQ(ConfigGetParam("AB", buf, sizeof buf), 2);

    std::string v99(99, 'v'), v100(100, 'v'), n99(99, 'n'), n100(100, 'n');
    ASSERT_EQ(ConfigSetParam("LONG", v99.c_str()), 0);
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(ConfigGetParam("LONG", buf, 100), 4);
    EXPECT_EQ(buf[0], '#') << "nothing copied on 4";
    EXPECT_EQ(ConfigGetParam("LONG", buf, 101), 0);
    EXPECT_EQ(std::string(buf), v99);
    ASSERT_EQ(ConfigSetParam(n99.c_str(), "x"), 0);
    EXPECT_EQ(get(n99.c_str()), "x");

    u32 used_before = 0;
    ASSERT_EQ(ConfigGetInfo(nullptr, &used_before), 0);
    EXPECT_EQ(ConfigSetParam("LONG", v100.c_str()), 3);
    EXPECT_EQ(ConfigSetParam(n100.c_str(), "x"), 3);
    EXPECT_EQ(ConfigSetParam("", "x"), 3);
    EXPECT_EQ(ConfigSetParam(nullptr, "x"), 3);
    u32 used_after = 0, total = 0;
    ASSERT_EQ(ConfigGetInfo(&total, &used_after), 0);
    EXPECT_EQ(total, 8192u);
    EXPECT_EQ(used_after, used_before);
    EXPECT_EQ(std::string(buf), v99);
    EXPECT_EQ(get("LONG"), v99);

    ASSERT_EQ(ConfigSetParam("LONG", "short"), 0);
    EXPECT_EQ(get("LONG"), "short");
    EXPECT_EQ(get("A"), "1");
}

TEST_F(Store, ReplaceDeleteAndNames)
{
    ConfigParamInit();
    for (const char *n : {"K1", "K2", "K3"})
        ASSERT_EQ(ConfigSetParam(n, n), 0);
    ASSERT_EQ(ConfigCommit(), 0);
    Bytes written = file(2);
    Bytes other = file(1);

    // Same value: nothing changes and nothing is written.
    EXPECT_EQ(ConfigSetParam("K2", "K2"), 0);
    EXPECT_EQ(config_changed(), 0);
    EXPECT_EQ(ConfigCommit(), 0);
    EXPECT_EQ(file(1), other);
    EXPECT_EQ(config_file_loaded(), 2);

    // Deleting an absent name is no change either.
    EXPECT_EQ(ConfigSetParam("NONE", nullptr), 0);
    EXPECT_EQ(config_changed(), 0);

    // Replacing moves the record to the end; deleting closes the gap.
    ASSERT_EQ(ConfigSetParam("K1", "new"), 0);
    ASSERT_EQ(ConfigSetParam("K2", ""), 0);
    char name[8];
    const char *order[] = {"K3", "K1"};
    for (u32 i = 0; i < 2; i++) {
        ASSERT_EQ(ConfigGetParamName(i + 1, name, sizeof name), 0);
        EXPECT_STREQ(name, order[i]);
    }
    EXPECT_EQ(ConfigGetParamName(3, name, sizeof name), 2);
    EXPECT_EQ(ConfigGetParamName(1, name, 3), 4);
    EXPECT_EQ(get("K2"), "<2>");
    ASSERT_EQ(ConfigCommit(), 0);
    EXPECT_EQ(file(1), config_file(6, {{"K3", "K3"}, {"K1", "new"}}));
    EXPECT_EQ(file(2), written);
}

TEST_F(Store, RoundTripAcrossRestartsAlternatesFiles)
{
    ConfigParamInit();
    const int rounds = 5;
    for (int i = 0; i < rounds; i++) {
        std::string key = "KEY" + std::to_string(i);
        ASSERT_EQ(ConfigSetParam(key.c_str(), std::to_string(i * 11).c_str()), 0);
        ASSERT_EQ(ConfigCommit(), 0);
        int written = (i % 2 == 0) ? 2 : 1;
        EXPECT_EQ(generation(file(written)), 5 + i);
        EXPECT_EQ(generation(file(3 - written)), i == 0 ? 4 : 4 + i);

        ConfigParamInit(); // as after a reboot
        EXPECT_EQ(config_file_loaded(), written);
        for (int k = 0; k <= i; k++)
            EXPECT_EQ(get(("KEY" + std::to_string(k)).c_str()), std::to_string(k * 11));
    }
}

TEST_F(Store, ChoiceOfFile)
{
    struct Case {
        const char *what;
        u16 gen1, gen2;
        int loaded;
        int next_written;
        u16 next_gen;
    };
    const Case cases[] = {
        {"newer file 2", 10, 11, 2, 1, 12},
        {"newer file 1", 11, 10, 1, 2, 12},
        {"equal generations", 10, 10, 1, 2, 11},
        {"file 2 wrapped", 65278, 4, 2, 1, 5},
        {"file 1 wrapped", 4, 65278, 1, 2, 5},
        {"65277 then 65278", 65277, 65278, 2, 1, 4},
        {"generation 3 is invalid", 3, 10, 2, 1, 11},
        {"generation 65279 is invalid", 65279, 10, 2, 1, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes one = config_file(c.gen1, {{"WHO", "one"}});
        Bytes two = config_file(c.gen2, {{"WHO", "two"}});
        write_bytes(f1, one);
        write_bytes(f2, two);
        ConfigParamInit();
        EXPECT_EQ(config_file_loaded(), c.loaded);
        EXPECT_EQ(get("WHO"), c.loaded == 1 ? "one" : "two");
        ASSERT_EQ(ConfigSetParam("X", "1"), 0);
        ASSERT_EQ(ConfigCommit(), 0);
        EXPECT_EQ(generation(file(c.next_written)), c.next_gen);
        EXPECT_EQ(config_file_loaded(), c.next_written);
        EXPECT_EQ(get("WHO"), c.loaded == 1 ? "one" : "two");
        EXPECT_EQ(get("X"), "1");
    }
}

// Ways a file can be bad; the good one is loaded and copied over it.
TEST_F(Store, BadFileIsRepairedFromTheGoodOne)
{
    struct Case {
        const char *what;
        void (*spoil)(Bytes &);
    };
    const Case cases[] = {
        {"one flipped byte", [](Bytes &b) { b[9] ^= 0x01; }},
        {"flipped byte in the free tail", [](Bytes &b) { b[8000] ^= 0x80; }},
        {"flipped CRC", [](Bytes &b) { b[0] ^= 0xFF; }},
        {"record running past the file, CRC intact",
         [](Bytes &b) {
             // 80 records of 99+99 characters would need 16 kB: the walk
             // must stop at the file's end.
             std::fill(b.begin() + 4, b.end(), 0);
             for (size_t off = 4; off + 4 <= b.size(); off += 4 + 200) {
                 b[off] = 100;
                 b[off + 1] = 100;
                 for (size_t i = off + 4; i < std::min(b.size(), off + 204); i++)
                     b[i] = 'z';
             }
             seal(b);
         }},
        {"last record leaves no room for the end entry, CRC intact",
         [](Bytes &b) {
             // One record that ends 2 bytes before the file's end.
             b[4] = 100;
             b[5] = 255;
             std::fill(b.begin() + 8, b.begin() + 8 + 100 + 255, 'z');
             b[4 + 4 + 100 + 255] = 0;
             for (size_t off = 4 + 4 + 100 + 255; off + 4 + 255 + 255 <= b.size() - 2;) {
                 b[off] = 255;
                 b[off + 1] = 255;
                 std::fill(b.begin() + off + 4, b.begin() + off + 4 + 510, 'y');
                 off += 4 + 510;
                 b[off] = 0;
             }
             // Fill the last gap exactly, so the walk lands 2 bytes short.
             size_t off = 4;
             while (b[off] != 0)
                 off += 4 + b[off] + b[off + 1];
             size_t gap = b.size() - 2 - off - 4;
             b[off] = static_cast<u8>(gap / 2);
             b[off + 1] = static_cast<u8>(gap - gap / 2);
             seal(b);
         }},
    };
    for (const Case &c : cases) {
        for (int bad : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", file " + std::to_string(bad));
            Bytes good = config_file(bad == 1 ? 30 : 31, {{"N", "good"}});
            Bytes spoiled = config_file(bad == 1 ? 31 : 30, {{"N", "newer"}});
            c.spoil(spoiled);
            write_bytes(bad == 1 ? f1 : f2, spoiled);
            write_bytes(bad == 1 ? f2 : f1, good);
            ConfigParamInit();
            EXPECT_EQ(config_file_loaded(), 3 - bad);
            EXPECT_EQ(get("N"), "good");
            EXPECT_EQ(file(bad), good);
        }
    }
}

// A record the walk can step over is not a reason to drop the whole file:
// the file stays the newest and every other setting is read from it.
TEST_F(Store, OddRecordsTheWalkStepsOverKeepTheFile)
{
    struct Case {
        const char *what;
        Bytes record;   // header and texts, placed between A=1 and B=2
    };
    const Case cases[] = {
        {"empty name", {1, 2, 0, 0, 0, 'x', 0}},
        {"name without its NUL", {1, 2, 0, 0, 'Q', 'x', 0}},
        {"value length 0", {2, 0, 0, 0, 'D', 0}},
        {"value without its NUL", {2, 2, 0, 0, 'E', 0, 'x', 'y'}},
        {"nonzero padding", {2, 2, 7, 7, 'F', 0, 'x', 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes newer = config_file(41, {{"A", "1"}});
        Bytes tail = config_file(41, {{"B", "2"}, {"C", "3"}});
        const size_t at = 4 + 4 + 2 + 2;   // after A=1
        std::copy(c.record.begin(), c.record.end(), newer.begin() + at);
        const size_t rest = newer.size() - at - c.record.size();
        std::copy(tail.begin() + 4, tail.begin() + 4 + rest, newer.begin() + at + c.record.size());
        seal(newer);
        Bytes older = config_file(40, {{"A", "old"}});
        write_bytes(f1, older);
        write_bytes(f2, newer);
        ConfigParamInit();
        EXPECT_EQ(config_file_loaded(), 2);
        EXPECT_EQ(get("A"), "1");
        EXPECT_EQ(get("B"), "2");
        EXPECT_EQ(get("C"), "3");
        EXPECT_EQ(file(2), newer);   // not repaired
        char name[8];
        EXPECT_EQ(ConfigGetParamName(3, name, sizeof name), 0);
        EXPECT_STREQ(name, "B");
        // The store goes on working with the odd record in it.
        ASSERT_EQ(ConfigSetParam("B", "two"), 0);
        ASSERT_EQ(ConfigCommit(), 0);
        EXPECT_EQ(config_file_loaded(), 1);
        EXPECT_EQ(get("B"), "two");
        EXPECT_EQ(get("C"), "3");
    }
}

TEST_F(Store, BothFilesBadResetToGenerationFour)
{
    Bytes a = config_file(50, {{"N", "a"}});
    Bytes b = config_file(51, {{"N", "b"}});
    a[20] ^= 1;
    b[2] = 0; // generation out of range
    b[3] = 0;
    seal(b);
    write_bytes(f1, a);
    write_bytes(f2, b);
    ConfigParamInit();
    EXPECT_EQ(get("N"), "<2>");
    EXPECT_EQ(generation(file(1)), 4);
    EXPECT_EQ(file(1), file(2));
    EXPECT_EQ(config_file_loaded(), 1);
    ASSERT_EQ(ConfigSetParam("N", "c"), 0);
    ASSERT_EQ(ConfigCommit(), 0);
    EXPECT_EQ(generation(file(2)), 5);
}

TEST_F(Store, ClearAllEmptiesBothFiles)
{
    ConfigParamInit();
    ASSERT_EQ(ConfigSetParam("N", "1"), 0);
    ASSERT_EQ(ConfigCommit(), 0);
    ASSERT_EQ(ConfigSetParam("N", "2"), 0);
    ASSERT_EQ(ConfigCommit(), 0);
    EXPECT_EQ(ConfigClearAll(), 0);
    EXPECT_EQ(get("N"), "<2>");
    EXPECT_EQ(generation(file(1)), 4);
    EXPECT_EQ(file(1), file(2));
    ConfigParamInit();
    EXPECT_EQ(get("N"), "<2>");
}

TEST_F(Store, FullStore)
{
    ConfigParamInit();
    // Records of 104 bytes until the store refuses.
    std::string value(90, 'v');
    int n = 0;
    int rc = 0;
    char name[16];
    for (; n < 200; n++) {
        std::snprintf(name, sizeof name, "NAME%04d", n);
        rc = ConfigSetParam(name, value.c_str());
        if (rc != 0)
            break;
    }
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(get(name), "<2>") << "the refused name is absent";
    u32 used = 0;
    ASSERT_EQ(ConfigGetInfo(nullptr, &used), 0);
    // Each record takes 4 + 9 + 91 = 104 bytes; the refused one would have
    // put its end entry past byte 8,191.
    EXPECT_EQ(used, static_cast<u32>(n) * 104);
    EXPECT_GT(4 + used + 104 + 4, 8191u);
    EXPECT_EQ(config_buffer_length(), 8192);

    // Smaller records still fit into the rest; the end entry always ends
    // before byte 8,192.
    for (int k = 0;; k++) {
        std::snprintf(name, sizeof name, "F%d", k);
        if (ConfigSetParam(name, "1") != 0)
            break;
    }
    ASSERT_EQ(ConfigGetInfo(nullptr, &used), 0);
    u32 refused = 4 + static_cast<u32>(std::strlen(name)) + 1 + 2;
    EXPECT_LT(4 + used + 4, 8192u);
    EXPECT_GE(4 + used + refused + 4, 8192u);

    // Replacing a value by a longer one that no longer fits loses it.
    EXPECT_EQ(ConfigSetParam("NAME0000", (value + "vvvvvvvvv").c_str()), 1);
    EXPECT_EQ(get("NAME0000"), "<2>");

    ASSERT_EQ(ConfigCommit(), 0);
    ConfigParamInit();
    EXPECT_EQ(get("NAME0001"), value);
    EXPECT_EQ(config_buffer_length(), 8192);
}

// The commit's target cannot be opened: the caller is told, the change stays
// in RAM, and the file loaded last is left alone.
TEST_F(Store, CommitThatCannotOpenItsFile)
{
    ConfigParamInit();
    ASSERT_EQ(ConfigSetParam("OLD", "1"), 0);
    ASSERT_EQ(ConfigCommit(), 0); // file 2 loaded
    Bytes loaded = file(2);
    ASSERT_EQ(unlink(f1.c_str()), 0);
    ASSERT_EQ(mkdir(f1.c_str(), 0700), 0);

    ASSERT_EQ(ConfigSetParam("NEW", "2"), 0);
    EXPECT_EQ(ConfigCommit(), -1);
    EXPECT_EQ(get("NEW"), "2");
    EXPECT_EQ(config_changed(), 1);
    EXPECT_EQ(file(2), loaded);

    ASSERT_EQ(rmdir(f1.c_str()), 0);
    write_bytes(f1, Bytes(8192, 0));
    EXPECT_EQ(ConfigCommit(), 0);
    ConfigParamInit();
    EXPECT_EQ(get("NEW"), "2");
    EXPECT_EQ(get("OLD"), "1");
    EXPECT_EQ(generation(file(1)), 6) << "a failed commit uses no generation";
}

// A write cut short (file size limit): -1, RAM keeps the change, and a
// restart finds the settings of the last good commit.
TEST_F(Store, ShortCommitWrite)
{
    ConfigParamInit();
    ASSERT_EQ(ConfigSetParam("OLD", "1"), 0);
    // Records past byte 4,096 in both files, so that a file cut there mixes
    // old and new bytes.
    std::string value(90, 'v');
    char name[16];
    for (int n = 0; n < 45; n++) {
        std::snprintf(name, sizeof name, "NAME%04d", n);
        ASSERT_EQ(ConfigSetParam(name, value.c_str()), 0);
    }
    ASSERT_EQ(ConfigCommit(), 0);
    ASSERT_EQ(ConfigSetParam("OLD", "2"), 0);
    ASSERT_EQ(ConfigCommit(), 0);
    ASSERT_EQ(ConfigSetParam("OLD", "1"), 0);
    ASSERT_EQ(ConfigCommit(), 0);
    EXPECT_TRUE(holds_under_file_limit(4096, [] {
        char buf[8];
        return ConfigSetParam("NEW", "2") == 0 && ConfigCommit() == -1 &&
               ConfigGetParam("NEW", buf, sizeof buf) == 0 && config_changed() == 1;
    }));
    ConfigParamInit();
    EXPECT_EQ(get("OLD"), "1");
    EXPECT_EQ(get("NEW"), "<2>");
    EXPECT_EQ(file(1), file(2)) << "the cut file is repaired";
}

// A file that cannot be opened at the load: the store is empty, and a
// commit never writes over the file that holds the settings.
TEST_F(Store, UnopenableFileAtLoad)
{
    for (int gone : {1, 2}) {
        SCOPED_TRACE(gone);
        const std::string &g = gone == 1 ? f1 : f2;
        const std::string &kept = gone == 1 ? f2 : f1;
        Bytes keep = config_file(100, {{"N", "kept"}});
        std::filesystem::remove(g);
        write_bytes(kept, keep);
        // A link to itself: no open can succeed, not even with O_CREAT.
        ASSERT_EQ(symlink(g.c_str(), g.c_str()), 0);
        ConfigParamInit();
        EXPECT_EQ(get("N"), "<2>");
        ASSERT_EQ(ConfigSetParam("N", "lost?"), 0);
        EXPECT_EQ(ConfigCommit(), -1);
        EXPECT_EQ(read_bytes(kept), keep);
        ASSERT_EQ(unlink(g.c_str()), 0);
        ConfigParamInit();
        EXPECT_EQ(get("N"), "kept");
    }
}

// Threads set, read and commit at once: every thread's last value is in
// the store afterwards, and no read sees a value that was never set.
TEST_F(Store, ThreadsShareTheStore)
{
    ConfigParamInit();
    const int threads = 4, rounds = 40;
    std::vector<std::thread> pool;
    std::atomic<int> bad {0};
    for (int t = 0; t < threads; t++)
        pool.emplace_back([t, &bad] {
            std::string key = "T" + std::to_string(t);
            for (int i = 0; i < rounds; i++) {
                std::string v = std::to_string(i) + std::string(static_cast<size_t>(i % 30), '+');
                if (ConfigSetParam(key.c_str(), v.c_str()) != 0 || (i % 4 == 0 && ConfigCommit() != 0))
                    bad++;
                char buf[64];
                if (ConfigGetParam(key.c_str(), buf, sizeof buf) != 0 || v != buf)
                    bad++;
                char other[64];
                std::string okey = "T" + std::to_string((t + 1) % threads);
                if (ConfigGetParam(okey.c_str(), other, sizeof other) == 0 && !std::isdigit(static_cast<unsigned char>(other[0])))
                    bad++;
            }
        });
    for (auto &th : pool)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    ASSERT_EQ(ConfigCommit(), 0);
    ConfigParamInit();
    for (int t = 0; t < threads; t++)
        EXPECT_EQ(get(("T" + std::to_string(t)).c_str()), std::to_string(rounds - 1) + std::string((rounds - 1) % 30, '+'));
}

// A process commits and is killed with SIGKILL: either at a random moment of
// a commit loop, or right after a commit whose write stopped at byte `cut`
// (file size limit), which leaves the file as a power cut at that byte
// would. Every load afterwards finds the settings of one commit, all of
// them, never an empty store or a mix.
TEST_F(Store, PowerCutDuringCommit)
{
    const int keys = 8;
    auto value_of = [](int n, int k) {
        // Values of varying length, so that records move between commits.
        return std::to_string(n) + std::string(static_cast<size_t>((n * 7 + k) % 60), '.');
    };
    auto set_all = [&](int n) {
        for (int k = 0; k < keys; k++)
            if (ConfigSetParam(("K" + std::to_string(k)).c_str(), value_of(n, k).c_str()) != 0)
                return false;
        return ConfigSetParam("N", std::to_string(n).c_str()) == 0;
    };
    ConfigParamInit();
    ASSERT_TRUE(set_all(0));
    ASSERT_EQ(ConfigCommit(), 0);

    std::mt19937 rng(12345);
    int last = 0;
    for (int round = 0; round < 80; round++) {
        // Cut points over the records and beyond; 0 means a timed kill.
        const long cut = round % 2 ? static_cast<long>(1 + rng() % 700) : (round % 8 == 4 ? 4000 : 0);
        const int commits = static_cast<int>(rng() % 3);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            ConfigParamInit();
            char buf[16];
            int n = ConfigGetParam("N", buf, sizeof buf) == 0 ? std::atoi(buf) : -1000;
            for (int i = 0; cut == 0 || i < commits; i++) {
                n++;
                if (!set_all(n) || ConfigCommit() != 0)
                    _exit(2);
                if (write(fds[1], &n, sizeof n) != sizeof n)
                    _exit(3);
            }
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim {static_cast<rlim_t>(cut), static_cast<rlim_t>(cut)};
            setrlimit(RLIMIT_FSIZE, &lim);
            set_all(n + 1);
            ConfigCommit();
            raise(SIGKILL);
            _exit(4);
        }
        close(fds[1]);
        int acked = last;
        if (cut == 0) {
            for (int i = 0; i < commits; i++)
                ASSERT_EQ(read(fds[0], &acked, sizeof acked), static_cast<ssize_t>(sizeof acked));
            usleep(rng() % 1500);
            kill(pid, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": child ended with " << status;
        int v;
        while (read(fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v))
            acked = v;
        close(fds[0]);

        ConfigParamInit();
        std::string n = get("N");
        ASSERT_NE(n[0], '<') << "round " << round << ": store lost its settings";
        int got = std::stoi(n);
        EXPECT_TRUE(got == acked || got == acked + 1)
            << "round " << round << " cut " << cut << ": got " << got << ", last commit " << acked;
        for (int k = 0; k < keys; k++)
            EXPECT_EQ(get(("K" + std::to_string(k)).c_str()), value_of(got, k)) << "round " << round;
        last = got;
    }
}

} // namespace

// Fault log records, trimming, thread names through the Ethernet driver,
// symbol map lookups and whole-file reads.
#include "runtime/faultlog.h"
#include "runtime/sysinfo.h"
#include "store_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace store_test;

namespace {

// n appears in the time, the thread name and the PC, which tells records apart. Since stack only
// adds the dump lines, record(n, false) is also the text expected when record(n, true) is read
// without its stack. cr puts a carriage return before the two dump markers.
std::string record(int n, bool stack, bool cr = false)
{
    std::string r = "=== Fault Time : Mon Dec 21 10:00:" + std::to_string(n % 60) + " 2026\n";
    r += "thread: t" + std::to_string(n) + "\n";
    char pc[32];
    std::snprintf(pc, sizeof pc, "PC is at %08x\n", 0xC0000000u + static_cast<unsigned>(n));
    r += pc;
    if (stack) {
        r += std::string(cr ? "\r" : "") + "SP-dump Start: 0xbe000000\n";
        r += "be000000: 00000001 00000002\n";
        r += std::string(cr ? "\r" : "") + "SP-dump End: 0xbe000010\n";
    }
    r += "LR is at 0000abcd\n";
    return r;
}

class FaultLog : public ::testing::Test {
protected:
    // Must stay declared before log, whose initialiser uses it.
    TempRoot root;
    std::string log = root.path("/fault_log.txt");
    void write_log(const std::string &text) { write_bytes(log, Bytes(text.begin(), text.end())); }
    std::string log_text()
    {
        Bytes b = read_bytes(log);
        return std::string(b.begin(), b.end());
    }
    std::string read(i32 index, i32 count, i32 with_stack, int *rc = nullptr)
    {
        // Index -2 asks for a buffer size that fits any single record, so multiplying by count
        // gives room for all those requested. The floor of 1 keeps the buffer from being empty
        // when there is no log or the count is zero.
        i32 size = getfaultlog(-2, 0, nullptr, 0);
        std::string buf(static_cast<size_t>(size > 0 ? size : 1) * static_cast<size_t>(count > 0 ? count : 1), '#');
        int r = getfaultlog(index, count, buf.data(), with_stack);
        if (rc)
            *rc = r;
        // Cut at the first NUL, so a missing terminator would leave '#' characters in the result
        // and fail the comparison.
        return r > 0 ? std::string(buf.c_str()) : "";
    }
};

// Negative indexes select other jobs: -1 counts records, -2 gives the buffer size, -3 deletes the
// log and -4 fetches a record's PC. Zero and up read records.
TEST_F(FaultLog, CountsSizesAndReads)
{
    EXPECT_EQ(getfaultlog(-1, 0, nullptr, 0), -1) << "no log";
    // Text before the first header line is not a record, so the count is 0, in contrast to the -1
    // for a missing file.
    write_log("boot noise before any record\n");
    EXPECT_EQ(getfaultlog(-1, 0, nullptr, 0), 0);
    EXPECT_EQ(getfaultlog(-2, 0, nullptr, 0), 0);

    std::string text = record(0, true) + record(1, false) + record(2, true, true) + record(3, true);
    write_log(text);
    EXPECT_EQ(getfaultlog(-1, 0, nullptr, 0), 4);
    // The carriage returns make record 2 the longest, and the answer is its length plus 80.
    EXPECT_EQ(getfaultlog(-2, 0, nullptr, 0), static_cast<int>(record(2, true, true).size() + 80));

    int rc = 0;
    EXPECT_EQ(read(0, 1, 1, &rc), record(0, true));
    EXPECT_EQ(rc, static_cast<int>(record(0, true).size()));
    EXPECT_EQ(read(0, 1, 0), record(0, false));
    EXPECT_EQ(read(2, 1, 0), record(2, false)) << "dump lines starting with CR left out too";
    EXPECT_EQ(read(1, 2, 1), record(1, false) + record(2, true, true));
    EXPECT_EQ(read(3, 5, 1), record(3, true)) << "reading stops at the end";
    // Four records have indexes 0 to 3, so index 4 is the first one out of range.
    read(4, 1, 1, &rc);
    EXPECT_EQ(rc, -3);

    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // For -4 the second argument is the record's index, not a count. The result is the 8 hex
    // digits, with a terminator behind them.
    EXPECT_EQ(getfaultlog(-4, 3, buf, 0), 8);
    EXPECT_STREQ(buf, "c0000003");
    EXPECT_EQ(getfaultlog(-4, 9, buf, 0), -3);
    EXPECT_EQ(getfaultlog(-4, -1, buf, 0), -2);
    EXPECT_EQ(getfaultlog(0, 0, buf, 0), -2);
    EXPECT_EQ(getfaultlog(-5, 1, buf, 0), -2);

    // The result is -1 even though the file is removed, so success has to be checked on disk.
    EXPECT_EQ(getfaultlog(-3, 0, nullptr, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(FaultLog, RecordWithoutPcAndLastPcWins)
{
    write_log("=== Fault Time : x\nno pc here\n=== Fault Time : y\nPC is at 00000001\nPC is at 0000beef\n");
    char buf[16];
    // The search stays within its record: the first one has no PC line and must not borrow the one
    // from the second.
    EXPECT_EQ(getfaultlog(-4, 0, buf, 0), -4);
    EXPECT_EQ(getfaultlog(-4, 1, buf, 0), 8);
    EXPECT_STREQ(buf, "0000beef");
}

// A record whose header is long: the size answered still holds it, and a
// read never writes past that size.
TEST_F(FaultLog, SizeHoldsEveryRecord)
{
    std::string big = "=== Fault Time : " + std::string(300, 'h') + "\nPC is at 00000010\n";
    write_log(record(0, false) + big);
    i32 size = getfaultlog(-2, 0, nullptr, 0);
    ASSERT_GE(size, static_cast<i32>(big.size()) + 1);
    // The 64 extra bytes lie beyond the reported size and must still be '#' after the read.
    std::string buf(static_cast<size_t>(size) + 64, '#');
    ASSERT_EQ(getfaultlog(1, 1, buf.data(), 1), static_cast<int>(big.size()));
    EXPECT_EQ(std::string(buf.c_str()), big);
    EXPECT_EQ(buf.substr(static_cast<size_t>(size)), std::string(64, '#'));
}

TEST_F(FaultLog, TrimKeepsTheLastRecords)
{
    // Keeping zero records is refused before the missing log is noticed, hence -1 here and -2 on
    // the next line.
    EXPECT_EQ(resizefaultlog(0), -1);
    EXPECT_EQ(resizefaultlog(20), -2) << "no log";
    std::string all, last20;
    for (int i = 0; i < 25; i++) {
        std::string r = record(i, i % 3 == 0, i % 2 == 0);
        all += r;
        // Of records 0 to 24 the last 20 are 5 to 24. The mixed stacks and carriage returns check
        // that records of different shapes are copied unchanged.
        if (i >= 5)
            last20 += r;
    }
    write_log("noise\n" + all);
    // 0 means the log was rewritten, which also drops the noise before the first record. When
    // there is nothing to cut, the number of records held is returned instead, 20 for both limits
    // 20 and 25.
    EXPECT_EQ(resizefaultlog(20), 0);
    EXPECT_EQ(log_text(), last20);
    EXPECT_FALSE(std::filesystem::exists(root.path("/_fault_log.txt")));
    EXPECT_EQ(resizefaultlog(20), 20);
    EXPECT_EQ(log_text(), last20) << "left alone";
    EXPECT_EQ(resizefaultlog(25), 20);
    EXPECT_EQ(resizefaultlog(1), 0);
    EXPECT_EQ(log_text(), record(24, true, true));
}

TEST_F(FaultLog, TrimThatCannotWriteKeepsTheLog)
{
    std::string all;
    for (int i = 0; i < 3; i++)
        all += record(i, true);
    write_log(all);
    // The new file's place is taken by a directory.
    std::filesystem::create_directory(root.path("/_fault_log.txt"));
    // A directory cannot be opened for writing even by root, so this failure does not depend on
    // file permissions. The old log must survive it whole.
    EXPECT_EQ(resizefaultlog(1), -3);
    EXPECT_EQ(log_text(), all);
}

TEST(ThreadNames, RegisterLookUpDelete)
{
    std::string long_name(300, 'n');
    ASSERT_EQ(setthreadname(long_name.c_str()), 0);
    char name[1000];
    // id -1 stands for the calling thread and is replaced by its real id, which equals the process
    // id in the main thread. len goes in as the buffer size and comes back as the name's length.
    i32 id = -1, len = sizeof name;
    ASSERT_EQ(getthreadname(&id, name, &len), 0);
    EXPECT_EQ(id, getpid());
    EXPECT_EQ(len, 255);
    EXPECT_EQ(std::string(name), std::string(255, 'n')) << "registered with 255 characters";

    // Another thread's entry, removed by its id.
    u32 other = 0;
    std::thread t([&] {
        setthreadname("worker");
        other = static_cast<u32>(syscall(SYS_gettid));
    });
    // After the join other can be read without a race, and the checks below show that the entry
    // outlives its thread.
    t.join();
    // -2 finds the worker's entry here. Once that is deleted it gives -3, although the main
    // thread's own name is still registered. id and len are set again before the lookups because
    // calls write to them.
    id = -2;
    len = sizeof name;
    ASSERT_EQ(getthreadname(&id, name, &len), 0);
    EXPECT_STREQ(name, "worker");
    // A small buffer gets a cut name.
    id = -2;
    // Four bytes hold three characters and the terminator.
    len = 4;
    ASSERT_EQ(getthreadname(&id, name, &len), 0);
    EXPECT_STREQ(name, "wor");
    EXPECT_EQ(len, 3);

    ASSERT_EQ(delthreadname(other), 0);
    id = -2;
    len = sizeof name;
    EXPECT_EQ(getthreadname(&id, name, &len), -3);
    // 0 removes the calling thread's own entry.
    ASSERT_EQ(delthreadname(0), 0);
    id = -1;
    EXPECT_EQ(getthreadname(&id, name, &len), -3);
    EXPECT_EQ(delthreadname(0), -2) << "nothing left to remove";
    EXPECT_EQ(getthreadname(&id, nullptr, &len), -1);

    u32 addr = 0, size = 0;
    EXPECT_EQ(getmemorymspnotused(&addr, &size), 0);
    EXPECT_NE(size, 0u);
    EXPECT_EQ(getmemorymspsmi(nullptr, &size), 0);
    EXPECT_EQ(setrevision("rev 1"), 0);
}

TEST(SymbolMap, Lookup)
{
    TempRoot root;
    // A null line is refused before the map is opened. With a buffer, the missing map gives -1.
    EXPECT_EQ(getsymbol("00010000", nullptr), -4);
    char line[SYMBOL_LINE_MAX];
    EXPECT_EQ(getsymbol("00010000", line), -1);
    std::filesystem::create_directories(root.path("/etc"));
    std::string map = "00008000 T _start\n00010000 T main\n00010100 t helper\n00020000 A _end\n";
    write_bytes(root.path("/etc/_app.map"), Bytes(map.begin(), map.end()));
    struct Case {
        const char *addr;
        int rc;
        const char *line;
    };
    // An address resolves to the last symbol at or below it, so 000100ff still belongs to main and
    // 00010100 is helper. The result is the line's length, 15 for "00010000 T main". Addresses
    // above _end give -3 and those below the first symbol -4.
    for (Case c : {Case{"00010000", 15, "00010000 T main"}, Case{"00010050", 15, "00010000 T main"},
                   Case{"000100ff", 15, "00010000 T main"}, Case{"00010100", 17, "00010100 t helper"},
                   Case{"00020000", 15, "00020000 A _end"}, Case{"00020001", -3, ""},
                   Case{"00001000", -4, ""}}) {
        // Zeroed so that the failing lookups can be compared with an empty string.
        std::memset(line, 0, sizeof line);
        EXPECT_EQ(getsymbol(c.addr, line), c.rc) << c.addr;
        EXPECT_STREQ(line, c.line) << c.addr;
    }
    // The same map without its _end line is rejected with -2, even for an address it lists.
    std::string bad = "00008000 T _start\n00010000 T main\n";
    write_bytes(root.path("/etc/_app.map"), Bytes(bad.begin(), bad.end()));
    EXPECT_EQ(getsymbol("00010000", line), -2);
}

TEST(ProcFiles, WholeFile)
{
    // A null pointer makes the function allocate the buffer, which the caller then has to free.
    char *buf = nullptr;
    int n = getprocfs(&buf, "/proc/self/status");
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, 5), "Name:");
    std::free(buf);
    char small[8];
    char *p = small;
    // A buffer of the caller's own is filled up to the given size. All 8 bytes are file content,
    // so it must not be read as a terminated string.
    EXPECT_EQ(getprocfs(&p, "/proc/self/status", sizeof small), 8);
    EXPECT_LT(getprocfs(&p, "/nonexistent/file"), 0);
}

} // namespace

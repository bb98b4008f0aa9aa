// Print and input drivers and the print calls.
#include "runtime/consoleops.h"
#include "lines_support.h"
#include "runtime/print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <regex>
#include <thread>

using namespace lines_test;

namespace {

// The console's login state, as the console would answer it.
u32 s_logState;

class Drivers : public ::testing::Test {
protected:
    void SetUp() override
    {
        LI_PrnInitialize(0);
        LI_InpInitialize(0);
        s_logState = 0;
        // The hook is replaced by a lambda without captures, so a test sets the login state simply
        // by writing s_logState. SetUp puts it back to 0 for each test.
        g_uartConsole.log_state = [] { return s_logState; };
    }
    void TearDown() override { close_all_drivers(); }
};

// A print driver on user line 2, which records what is drained to it.
class DrainedDrivers : public Drivers {
protected:
    PtyRoot root;
    CaptureLine cap;
    void SetUp() override
    {
        // The base SetUp must be called by hand, because this override replaces it. Without the
        // call the drivers and the login state would not be reset.
        Drivers::SetUp();
        COMM_Initialize(0, 0, 0);
        ASSERT_NE(cap.open(2), nullptr);
    }
    void TearDown() override
    {
        Drivers::TearDown();
        COMM_Close_Line_IF(2);
    }
};

// One row of the queue test: the free bytes before the put, the count the put must return, and the
// message that must then be found behind the filler.
struct CutCase {
    u32 room;
    int result;
    std::string stored;   // empty: nothing queued
};

// GoogleTest finds this function through the namespace of CutCase, so the two must stay together.
// It names the room in failure messages in place of a dump of the struct's bytes.
void PrintTo(const CutCase &c, std::ostream *os) { *os << "room " << c.room; }

// Drivers already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in Test a second time.
class QueueCut : public Drivers, public ::testing::WithParamInterface<CutCase> {};

TEST_P(QueueCut, TextMeetsRoomLeftInQueue)
{
    const CutCase &c = GetParam();
    constexpr u32 kCapacity = 200;
    ASSERT_EQ(LI_OpenPrint(0, 0, kCapacity, 1), 0);
    // The filler leaves exactly c.room bytes free: for room 50 it is 150 of the 200 bytes.
    std::string filler(kCapacity - c.room, 'f');
    if (!filler.empty()) {
        ASSERT_EQ(LI_PutStringPrn(0, filler.data(), static_cast<u32>(filler.size())),
                  static_cast<int>(filler.size()));
    }

    std::string text;
    for (int i = 0; i < 100; i++)
        text += static_cast<char>('a' + i % 26);
    EXPECT_EQ(LI_PutStringPrn(0, text.data(), 100), c.result);

    // Each put comes back as a message of its own, oldest first, so the filler is checked and
    // taken off before the text under test.
    auto msgs = drain(0);
    if (!filler.empty()) {
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs.front(), filler);
        msgs.erase(msgs.begin());
    }
    if (c.stored.empty()) {
        EXPECT_TRUE(msgs.empty());
    } else {
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0], c.stored);
    }
}

std::string alpha(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>('a' + i % 26);
    return s;
}

// A text that does not fit is cut so that the cut plus the 3-byte mark fills the room: with 50
// free, 47 letters + 3 = 50. Room 3 holds the mark alone, and with less than that nothing is
// queued. Rooms 100 and 101 take the 100 bytes whole, without a mark, so the boundary is covered
// from both sides.
INSTANTIATE_TEST_SUITE_P(
    Rooms, QueueCut,
    ::testing::Values(CutCase{50, 50, alpha(47) + "~\n\r"}, CutCase{2, 0, ""}, CutCase{0, 0, ""},
                      CutCase{3, 3, "~\n\r"}, CutCase{100, 100, alpha(100)},
                      CutCase{101, 100, alpha(100)}));

TEST_F(Drivers, RefusedPutsQueueNothing)
{
    ASSERT_EQ(LI_OpenPrint(0, 0, 1024, 1), 0);
    ASSERT_EQ(LI_OpenPrint(1, 0, 1024, 1), 0);
    LI_ChangePrintState(1, 1, 0, 1, 1);   // puts off
    // A refused string put returns 0 in all three cases. Only the character put tells them apart:
    // -1 for drivers 5 and 10, which are not open, and 0 for driver 1, which is open with its puts
    // turned off.
    struct {
        u32 driver;
        int char_result;
    } cases[] = {{10, -1}, {5, -1}, {1, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.driver);
        EXPECT_EQ(LI_PutStringPrn(c.driver, "abc", 3), 0);
        EXPECT_EQ(LI_PutCharPrn(c.driver, 'x'), c.char_result);
    }
    EXPECT_TRUE(drain(1).empty());
    LI_ChangePrintState(1, 0, 1, 0, 0);   // puts on again
    EXPECT_EQ(LI_PutCharPrn(1, 'x'), 1);
    // Only the new character comes out, so the refused puts were dropped rather than held back
    // until the driver was turned on.
    EXPECT_EQ(drain(1), std::vector<std::string>{"x"});
}

TEST_F(Drivers, TextsLongerThanAMessageAreCutAndMarked)
{
    // The queues are far larger than the texts, so the cuts below come from the limit on one
    // message and not from the room left.
    ASSERT_EQ(LI_OpenPrint(0, 0, 16384, 1), 0);
    ASSERT_EQ(LI_OpenPrint(2, 0, 16384, 1), 0);
    std::string big = alpha(3000);

    EXPECT_EQ(mt_printf("%s", big.c_str()), 2047);
    EXPECT_EQ(LI_PutStringPrn(0, big.data(), 3000), 2048);
    EXPECT_EQ(ht_printf("%s", big.c_str()), 2047);

    auto m0 = drain(0);
    ASSERT_EQ(m0.size(), 2u);
    // The formatted calls stop at 2047 bytes, 2044 letters + 3 for the mark; the plain put stops
    // at 2048, 2045 + 3.
    EXPECT_EQ(m0[0], big.substr(0, 2044) + "~\n\r");
    EXPECT_EQ(m0[1], big.substr(0, 2045) + "~\n\r");
    auto m2 = drain(2);
    ASSERT_EQ(m2.size(), 1u);
    // The prefix counts towards the limit: 7 + 2037 + 3 = 2047.
    EXPECT_EQ(m2[0], "[HTTP] " + big.substr(0, 2037) + "~\n\r");
}

TEST_F(Drivers, PrintCallsGoToTheirDrivers)
{
    for (u32 d = 0; d < 3; d++)
        ASSERT_EQ(LI_OpenPrint(d, 0, 4096, 1), 0);
    EXPECT_EQ(mt_printf("a%dz", 1), 3);
    EXPECT_EQ(vm_printf("v%d", 2), 2);
    // The returned count includes the prefix a call adds: "RAW-rx" is 6 bytes and "[HTTP] h" is 8.
    EXPECT_EQ(vm_printf_raw("r%s", "x"), 6);
    EXPECT_EQ(ht_printf("h"), 8);
    EXPECT_EQ(mt_putstring("ps", 2), 2);
    EXPECT_EQ(mt_putchar(0x141), 1);   // low byte only

    s_logState = 1;
    // In login state 1 the call returns 1 and queues nothing. The 1 is not a length, since
    // "hidden" has 6 letters.
    EXPECT_EQ(lm_printf("hidden"), 1);
    s_logState = 0;
    EXPECT_EQ(lm_printf("shown"), 5);

    EXPECT_EQ(drain(0), (std::vector<std::string>{"a1z", "ps", "A", "shown"}));
    EXPECT_EQ(drain(1), (std::vector<std::string>{"v2", "RAW-rx"}));
    EXPECT_EQ(drain(2), (std::vector<std::string>{"[HTTP] h"}));
}

TEST_F(Drivers, PrintingBeforeTheDriverOpensIsLost)
{
    EXPECT_EQ(mt_printf("early"), 0);
    EXPECT_EQ(mt_putchar('x'), -1);
    EXPECT_EQ(LI_GetStringPrn(0, nullptr), -1);
}

// Nobody drains: printing returns at once, fills the queue, cuts one text
// to the room left and drops the rest.
TEST_F(Drivers, UndrainedConsoleNeverBlocksPrinting)
{
    ASSERT_EQ(LI_OpenPrint(0, 0, 16384, 1), 0);
    std::string text = alpha(98) + "\n\r";
    std::map<int, int> results;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; i++)
        results[mt_printf("%s", text.c_str())]++;
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    // 163 texts of 100 bytes use 16300 of the 16384, leaving 84. The next text is cut to 81 bytes
    // + the 3-byte mark, which fills the queue, and the other 836 of the 1000 calls return 0.
    EXPECT_EQ(results, (std::map<int, int>{{100, 163}, {84, 1}, {0, 836}}));

    auto msgs = drain(0);
    ASSERT_EQ(msgs.size(), 164u);
    EXPECT_EQ(msgs.back(), text.substr(0, 81) + "~\n\r");
}

// What one pass drains of a driver goes to its line in one write.
TEST_F(DrainedDrivers, DrainPassTakesAtMostSevenPerDriver)
{
    ASSERT_EQ(LI_OpenPrint(0, 2, 8192, 1), 0);
    ASSERT_EQ(LI_OpenPrint(1, 2, 8192, 1), 0);
    // The result tells whether the pass drained anything; a caller can use 0 as its cue to sleep.
    EXPECT_EQ(LI_PrintAll(), 0);
    char t[16];
    for (int i = 0; i < 20; i++) {
        int n = std::snprintf(t, sizeof t, "d0-%02d", i);
        LI_PutStringPrn(0, t, static_cast<u32>(n));
    }
    for (int i = 0; i < 3; i++) {
        int n = std::snprintf(t, sizeof t, "d1-%d", i);
        LI_PutStringPrn(1, t, static_cast<u32>(n));
    }
    EXPECT_EQ(LI_PrintAll(), 1);
    // The limit of seven counts messages and applies to each driver separately, so a busy driver 0
    // cannot hold up driver 1. Its 20 messages leave in passes of 7, 7 and 6.
    EXPECT_EQ(cap.writes, (std::vector<std::string>{"d0-00d0-01d0-02d0-03d0-04d0-05d0-06", "d1-0d1-1d1-2"}));
    cap.writes.clear();
    EXPECT_EQ(LI_PrintAll(), 1);
    EXPECT_EQ(LI_PrintAll(), 1);
    EXPECT_EQ(cap.writes, (std::vector<std::string>{"d0-07d0-08d0-09d0-10d0-11d0-12d0-13", "d0-14d0-15d0-16d0-17d0-18d0-19"}));
    EXPECT_EQ(LI_PrintAll(), 0);
}

TEST_F(DrainedDrivers, DisabledLineKeepsOtherDriversQueued)
{
    ASSERT_EQ(LI_OpenPrint(0, 2, 8192, 1), 0);
    ASSERT_EQ(LI_OpenPrint(1, 2, 8192, 1), 0);
    LI_DisablePrintLine(2, 0);
    mt_printf("zero");
    vm_printf("one");
    LI_PrintAll();
    EXPECT_EQ(cap.writes, std::vector<std::string>{"zero"});
    LI_PrintAll();
    EXPECT_EQ(cap.writes.size(), 1u);
    LI_EnablePrintLine(2, 0);
    LI_PrintAll();
    EXPECT_EQ(cap.writes, (std::vector<std::string>{"zero", "one"}));
}

TEST_F(Drivers, TakeOverAndReturnOfTheConsole)
{
    for (u32 d = 0; d < 4; d++)
        ASSERT_EQ(LI_OpenPrint(d, 0, 1024, 1), 0);
    ASSERT_EQ(LI_OpenInput(0, 0, 1024, 1), 0);

    LI_ChangeAllPrintLine(10);   // refused
    EXPECT_EQ(LI_GetPrintLine(3), 0);

    // The line number is taken from driver 0 before the move; afterwards the same call would give
    // 4.
    LI_EnablePrintLine(static_cast<u32>(LI_GetPrintLine(0)), 0);
    LI_ChangeAllPrintLine(4);
    EXPECT_EQ(LI_ChangeIputLine(0, 4), 0);
    for (u32 d = 0; d < 4; d++)
        EXPECT_EQ(LI_GetPrintLine(d), 4);
    EXPECT_EQ(LI_GetPrintLine(4), -1);   // closed drivers stay closed
    EXPECT_EQ(LI_GetIputLine(0), 4);

    // This returns the print drivers to their earlier lines. The input driver is not covered and
    // is moved back by its own call, which returns the line it leaves, 4.
    LI_RecoverBackupPrintLine();
    EXPECT_EQ(LI_ChangeIputLine(0, 0), 4);
    LI_ChangeInputState(0, 1, 1, 0, 0);
    for (u32 d = 0; d < 4; d++) {
        EXPECT_EQ(LI_GetPrintLine(d), 0);
        // -1 marks that no earlier line is stored any more.
        EXPECT_EQ(li_print_driver_at(d).backup.load(), -1);
    }
    EXPECT_EQ(LI_GetIputLine(0), 0);
    EXPECT_EQ(LI_ChangePrintLine(7, 0), -1);
    EXPECT_EQ(LI_ChangePrintLine(12, 0), -1);
}

// A reader of the console's input learns that the console moved: the
// binding changes with every move (also back to a line number seen before)
// and a waiting reader wakes at once.
TEST_F(Drivers, AMoveOfTheInputDriverChangesItsBindingAndEndsAWait)
{
    ASSERT_EQ(LI_OpenInput(0, 0, 1024, 1), 0);
    const u32 first = LI_InputBinding(0);
    // Moving to the line the driver already has returns that line and leaves the binding alone, so
    // readers are not disturbed.
    EXPECT_EQ(LI_ChangeIputLine(0, 0), 0);        // no move
    EXPECT_EQ(LI_InputBinding(0), first);
    EXPECT_EQ(LI_ChangeIputLine(0, 4), 0);
    EXPECT_EQ(LI_ChangeIputLine(0, 0), 4);
    EXPECT_EQ(LI_ChangeIputLine(0, 4), 0);
    const u32 again = LI_InputBinding(0);
    EXPECT_NE(again, first);
    EXPECT_EQ(LI_GetIputLine(0), 4);

    // The reader waits without a limit: only a move ends its wait. It may
    // start waiting after a move, so the console keeps moving until it ends.
    std::atomic<int> result{1};
    std::thread reader([&] {
        u8 c;
        result = LI_WaitCharInput(0, &c, -1);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    u32 line = 4;
    while (result == 1 && std::chrono::steady_clock::now() < deadline) {
        line ^= 4;
        LI_ChangeIputLine(0, line);
        usleep(1000);
    }
    if (result == 1)
        LI_CloseInput(0);   // let the reader end
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_NE(LI_InputBinding(0), again);
}

TEST_F(Drivers, OneQueuingInputDriverPerLine)
{
    ASSERT_EQ(LI_OpenInput(0, 0, 1024, 1), 0);
    EXPECT_EQ(LI_OpenInput(0, 3, 1024, 1), -1);   // already open
    EXPECT_EQ(LI_OpenInput(1, 0, 1024, 1), -1);   // driver 0 queues line 0
    EXPECT_EQ(LI_OpenInput(10, 5, 1024, 1), -1);
    ASSERT_EQ(LI_OpenInput(1, 5, 1024, 1), 0);
    EXPECT_EQ(LI_ChangeIputLine(1, 0), -1);
    EXPECT_EQ(LI_ChangeIputLine(2, 0), -1);       // another queues line 0
    EXPECT_EQ(LI_ChangeIputLine(2, 7), -2);       // closed
    EXPECT_EQ(LI_ChangeIputLine(11, 7), -2);

    LI_ChangeInputState(0, 1, 0, 1, 1);           // driver 0 stops queuing
    EXPECT_EQ(LI_ChangeIputLine(1, 0), 5);
    EXPECT_EQ(LI_GetIputLine(1), 0);
}

TEST_F(Drivers, InputLockIsExclusivePerLine)
{
    ASSERT_EQ(LI_OpenInput(0, 0, 1024, 1), 0);
    LI_ChangeInputState(0, 1, 0, 1, 1);
    ASSERT_EQ(LI_OpenInput(1, 0, 1024, 1), 0);
    LI_ChangeInputState(0, 1, 1, 1, 0);

    EXPECT_EQ(LI_LockInputLine(0), 0);
    EXPECT_EQ(LI_GetInputMode(0), 1);
    EXPECT_EQ(LI_LockInputLine(1), -1);
    EXPECT_EQ(LI_UnlockInputLine(0), 0);
    // Once driver 0 has let go, driver 1 can take the lock and driver 0 is the one refused.
    EXPECT_EQ(LI_LockInputLine(1), 0);
    EXPECT_EQ(LI_LockInputLine(0), -1);
    EXPECT_EQ(LI_LockInputLine(4), -1);           // closed
    EXPECT_EQ(LI_UnlockInputLine(4), -1);
    EXPECT_EQ(LI_GetInputMode(4), -1);
}

TEST_F(DrainedDrivers, TypedCharactersReachTheInputQueue)
{
    ASSERT_EQ(LI_OpenInput(0, 2, 1024, 1), 0);
    cap.input = "ab";
    EXPECT_EQ(LI_PutCharInput(0), 1);   // one character per call
    EXPECT_EQ(cap.input, "b");
    // Serves the open input drivers in one call and takes over the "b" that was still waiting on
    // the line.
    LI_PutCharAll();
    EXPECT_EQ(LI_PutCharInput(0), 0);   // none waiting

    u8 c = 0;
    EXPECT_EQ(mt_getchar(&c), 0);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(LI_GetCharInput(0, &c), 0);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(mt_getchar(&c), -1);

    LI_ChangeInputState(0, 1, 0, 1, 1);   // puts off: read and dropped
    cap.input = "c";
    EXPECT_EQ(LI_PutCharInput(0), 0);
    // The character is taken from the line even though it is not queued. Left there, it would turn
    // up as stale input once puts are on again.
    EXPECT_TRUE(cap.input.empty());
    LI_ChangeInputState(0, 1, 1, 1, 0);
    EXPECT_EQ(mt_getchar(&c), -1);

    cap.input = "de";
    LI_PutCharInput(0);
    LI_PutCharInput(0);
    // "d" and "e" are queued, but a driver with gets off does not hand them out.
    LI_ChangeInputState(0, 0, 1, 1, 1);   // gets off
    EXPECT_EQ(LI_GetCharInput(0, &c), -1);
    // Gets are turned on again before the flush, so the -1 that follows is due to the emptied
    // queue and not to the driver's state.
    LI_ChangeInputState(0, 1, 1, 1, 0);
    mt_flush();
    EXPECT_EQ(LI_GetCharInput(0, &c), -1);

    // Driver 3 is closed and answers -2 to both calls, while driver 10 answers -1 to a get and 0
    // to a put. A caller that tests for one exact value would miss the other.
    EXPECT_EQ(LI_GetCharInput(3, &c), -2);
    EXPECT_EQ(LI_PutCharInput(3), -2);
    EXPECT_EQ(LI_GetCharInput(10, &c), -1);
    EXPECT_EQ(LI_PutCharInput(10), 0);
}

TEST_F(Drivers, FullTypeAheadDropsWithoutWaiting)
{
    PtyRoot root;
    COMM_Initialize(0, 0, 0);
    CaptureLine cap;
    ASSERT_NE(cap.open(2), nullptr);
    // The queue holds 4 characters, so of six puts the first four return 1 and the last two return
    // 0.
    ASSERT_EQ(LI_OpenInput(0, 2, 4, 1), 0);
    cap.input = "123456";
    int moved = 0;
    for (int i = 0; i < 6; i++)
        moved += LI_PutCharInput(0);
    EXPECT_EQ(moved, 4);
    COMM_Close_Line_IF(2);
}

// Character and string puts are drained alike, and a driver opened again
// after its close starts empty: what its old queue held is gone with it.
TEST_F(DrainedDrivers, PutsOfBothKindsAreDrainedAndAReopenedDriverStartsEmpty)
{
    ASSERT_EQ(LI_OpenPrint(0, 2, 1024, 1), 0);
    EXPECT_EQ(LI_PutStringPrn(0, "ab", 2), 2);
    // A single character put between two strings must keep its place, which the drained "abcde"
    // shows.
    EXPECT_EQ(LI_PutCharPrn(0, 'c'), 1);
    EXPECT_EQ(LI_PutStringPrn(0, "de", 2), 2);
    EXPECT_EQ(LI_PrintAll(), 1);
    EXPECT_EQ(cap.all(), "abcde");
    EXPECT_EQ(LI_PrintAll(), 0);

    EXPECT_EQ(LI_PutStringPrn(0, "lost", 4), 4);
    // Closing discards the queued "lost", and the next pass finds nothing even though the same
    // driver is open on the same line again.
    LI_ClosePrint(0);
    ASSERT_EQ(LI_OpenPrint(0, 2, 1024, 1), 0);
    EXPECT_EQ(LI_PrintAll(), 0);
    EXPECT_EQ(LI_PutStringPrn(0, "f", 1), 1);
    EXPECT_EQ(LI_PrintAll(), 1);
    EXPECT_EQ(LI_PrintAll(), 0);
    EXPECT_EQ(cap.all(), "abcdef");
}

// Texts from several threads reach the serial console whole and, per
// thread, in the order they were printed.
TEST_F(Drivers, ConcurrentPrintersArriveWholeAndInOrder)
{
    PtyRoot root;
    COMM_Initialize(0, 0, 0);
    // Must come before the printers start, because a text printed while its driver is closed is
    // lost.
    UL_OpenLineDefault();
    std::atomic<bool> stop{false};
    // Drains while the printers run, since a full queue cuts or drops texts. It sleeps only after
    // a pass that found nothing, so it keeps up while there is work.
    std::thread drainer([&] {
        while (!stop) {
            if (!LI_PrintAll())
                vm_DataSleep(1);
        }
    });
    constexpr int kThreads = 4, kLines = 100;
    std::vector<std::thread> printers;
    for (int t = 0; t < kThreads; t++)
        printers.emplace_back([t] {
            for (int i = 0; i < kLines; i++)
                mt_printf("T%d L%03d %s\n\r", t, i, "the quick brown fox");
        });
    for (auto &p : printers)
        p.join();
    // Waits for 4 * 100 = 400 line endings, or for the limit. The drainer has to keep running
    // until then, so stop is set only afterwards; setting it earlier could leave texts in the
    // queue.
    std::string out = root.read_until(
        [](const std::string &s) {
            size_t n = 0;
            for (size_t p = 0; (p = s.find("fox", p)) != std::string::npos; p++)
                n++;
            return n == kThreads * kLines;
        },
        10000);
    stop = true;
    drainer.join();

    // The pattern allows one digit for the thread and three for the line, so more than 10 threads
    // or 1000 lines per thread would need a wider one.
    std::regex line(R"(^T(\d) L(\d{3}) the quick brown fox$)");
    int next[kThreads] = {};
    size_t start = 0, count = 0;
    while (start < out.size()) {
        // Splits at either end-of-line character, so the "\n\r" of each text also yields empty
        // pieces, which are skipped.
        size_t end = out.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = out.size();
        std::string l = out.substr(start, end - start);
        start = end + 1;
        if (l.empty())
            continue;
        std::smatch m;
        // The whole piece has to match, so a text broken up by another thread's output fails here.
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        int t = std::stoi(m[1]);
        // Each thread has its own expected number. Threads may interleave freely, but within one
        // thread a lost, repeated or swapped line fails.
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
        count++;
    }
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

// Key and type numbers count from 1 in a fresh process.
TEST(IpcKeys, CountFromOne)
{
    // The threadsafe style starts the test program anew for the child, so its counters are fresh.
    // A plain fork would inherit whatever earlier tests had already counted. The && chain runs
    // left to right, which fixes the order of the four calls.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = seed_genMsgKey() == 0x33550001u && seed_genMsgKey() == 0x33550002u &&
                      seed_genMsgType() == 1u && seed_genMsgType() == 2u;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

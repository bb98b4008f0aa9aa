// The console's services used by its neighbours: argument splitter,
// decimal conversion, PSU control message.
#include "console/console.h"
#include "console/par.h"
#include "control/boardorders.h"
#include "tests/unit/runtime/lines_support.h"
#include "runtime/print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/msg.h>
#include <thread>

using namespace lines_test;

namespace {

std::vector<std::string> words(const par_args &b)
{
    std::vector<std::string> w;
    for (i32 i = 0; i < b.count; i++)
        w.emplace_back(b.word[i]);
    return w;
}

TEST(ParParse, SplitsOnBlanksInPlace)
{
    struct {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"ver", {"ver"}},
        {"  ver \t -a  ", {"ver", "-a"}},
        {"a\rb\nc\vd\fe", {"a", "b", "c", "d", "e"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        par_args b{};
        std::strcpy(b.line, c.line);
        EXPECT_EQ(par_parse(&b), static_cast<i32>(c.words.size()));
        EXPECT_EQ(words(b), c.words);
        EXPECT_STREQ(b.raw, c.line);
        EXPECT_EQ(b.rawlen, static_cast<i32>(std::strlen(c.line)));
        for (i32 i = b.count; i < PAR_MAX_WORDS; i++)
            EXPECT_STREQ(b.word[i], "");
        for (i32 i = 0; i < b.count; i++) {   // words lie inside the line text
            EXPECT_GE(b.word[i], b.line);
            EXPECT_LT(b.word[i], b.line + sizeof b.line);
        }
    }
}

TEST(ParParse, StopsAfterTwentyWords)
{
    par_args b{};
    std::string line;
    for (int i = 0; i < 25; i++)
        line += "w" + std::to_string(i) + " ";
    std::strcpy(b.line, line.c_str());
    EXPECT_EQ(par_parse(&b), 20);
    EXPECT_STREQ(b.word[19], "w19");
    EXPECT_STREQ(b.word[0], "w0");
    EXPECT_EQ(std::string(b.raw), line);
}

TEST(ParParse, FullLineStaysTerminated)
{
    par_args b;
    std::memset(&b, 'x', sizeof b);   // no terminator anywhere
    EXPECT_EQ(par_parse(&b), 1);
    EXPECT_EQ(std::strlen(b.word[0]), static_cast<size_t>(PAR_MAX_LINE));
    EXPECT_EQ(b.rawlen, PAR_MAX_LINE);
}

TEST(Char2Num, DecimalDigitsOnly)
{
    LI_PrnInitialize(0);
    ASSERT_EQ(LI_OpenPrint(0, 0, 4096, 1), 0);
    struct {
        std::string text;
        u32 value;
        bool complains;
    } cases[] = {
        {"", 0, false},
        {"007", 7, false},
        {"4294967295", 4294967295u, false},
        {"4294967296", 0, false},   // wraps modulo 2^32
        {"12a", 0, true},
        {"-1", 0, true},
        {std::string(256, '9'), 0, false},   // length counted in 8 bits
        {std::string(255, '0') + "12", 0, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(char2num(c.text.c_str()), c.value);
        auto msgs = drain(0);
        EXPECT_EQ(msgs, c.complains ? std::vector<std::string>{" invalid message number\r\n\r\n"}
                                    : std::vector<std::string>{});
    }
    EXPECT_EQ(char2num(std::string(257, '0').append("8").c_str()), 0u);
    LI_ClosePrint(0);
}

TEST(PsuControl, MessageGoesToTheControlQueueWithoutWaiting)
{
    psu_open_ctrl_queue();
    const u8 start[4] = {1, 0, 0x01, 0x2C};
    EXPECT_EQ(mnt_SendPsuCtrl(start, 4), 4);
    const u8 stop[1] = {0};
    EXPECT_EQ(mnt_SendPsuCtrl(stop, 1), 1);
    struct {
        long type;
        u8 b[24];
    } m;
    ASSERT_EQ(msgrcv(psu_ctrl_queue(), &m, sizeof m.b, psu_ctrl_type(), IPC_NOWAIT), 4);
    EXPECT_EQ(std::vector<u8>(m.b, m.b + 4), std::vector<u8>(start, start + 4));
    ASSERT_EQ(msgrcv(psu_ctrl_queue(), &m, sizeof m.b, psu_ctrl_type(), IPC_NOWAIT), 1);
    EXPECT_EQ(m.b[0], 0);
    // A full queue refuses the message: -1 (the console gets a line).
    int refused = 0;
    for (int i = 0; i < 100; i++) {
        int r = mnt_SendPsuCtrl(start, 4);
        if (r == -1)
            refused++;
        else
            EXPECT_EQ(r, 4);
    }
    EXPECT_GT(refused, 0);
    psu_close_ctrl_queue();
}

TEST(ConsoleState, MaintenanceFlagOnlyForTheShell)
{
    EXPECT_EQ(mnt_setInMaintenance("other", 1), 0);
    EXPECT_EQ(mnt_getInMaintenance(), 0u);
    EXPECT_EQ(mnt_setInMaintenance("Maint_Task", 5), 1);
    EXPECT_EQ(mnt_getInMaintenance(), 1u);
    EXPECT_EQ(mnt_setInMaintenance("Maint_Task", 0), 1);
    EXPECT_EQ(mnt_getInMaintenance(), 0u);
    EXPECT_EQ(trace_switch(TR_CALLS), 1);
    EXPECT_EQ(trace_switch(TR_MAIL) | trace_switch(TR_NMS) | trace_switch(TR_MESSAGES) | cabinet_check(), 0);
}

// The state letter of a thread ('S': asleep), by the name of its entry
// under /proc (the test may run in a namespace of its own, whose thread ids
// are not those of /proc).
char thread_state(const std::string &entry)
{
    if (entry.empty())
        return '?';
    std::ifstream f("/proc/" + entry + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// The line monitor moves the console to a remote line and at once reads
// the first key typed there, while the login of the old line still waits
// in the editor: that login ends, and the key stays queued for the login of
// the new line. The old login shares the line monitor's processor and does
// not take it from the monitor when it wakes, so it comes to the queue only
// after the key is in it.
TEST(ConsoleMove, AKeyTypedOnTheNewLineIsLeftForItsLogin)
{
    PtyRoot root;
    COMM_Initialize(0, 0, 0);
    LI_PrnInitialize(0);
    LI_InpInitialize(0);
    CaptureLine remote;
    ASSERT_NE(remote.open(2), nullptr);
    ASSERT_EQ(LI_OpenInput(0, 5, 1024, 1), 0);

    cpu_set_t was, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

    std::mutex entry_mx;
    std::string entry;
    std::atomic<i32> result{1};
    par_args block{};
    std::thread login([&] {
        sched_param batch{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
        char self[64] = {};
        if (readlink("/proc/thread-self", self, sizeof self - 1) > 0) {
            std::lock_guard<std::mutex> g(entry_mx);
            entry = self;
        }
        result = PAR_GetArguments(-1, 0, 0, 0, &block, -1, nullptr);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto state = [&] {
        std::lock_guard<std::mutex> g(entry_mx);
        return thread_state(entry);
    };
    while (state() != 'S' && std::chrono::steady_clock::now() < deadline)
        usleep(1000);
    if (state() != 'S') {
        ADD_FAILURE() << "the login never waited for a key";
        LI_CloseInput(0);
        login.join();
        sched_setaffinity(0, sizeof was, &was);
        COMM_Close_Line_IF(2);
        return;
    }

    remote.input = "\r";
    EXPECT_EQ(LI_ChangeIputLine(0, 2), 5);
    EXPECT_EQ(LI_PutCharInput(0), 1);
    login.join();
    sched_setaffinity(0, sizeof was, &was);

    EXPECT_EQ(result, PAR_CLOSED);
    u8 c = 0;
    EXPECT_EQ(LI_GetCharInput(0, &c), 0);
    EXPECT_EQ(c, '\r');
    LI_CloseInput(0);
    COMM_Close_Line_IF(2);
}

} // namespace

// The agent thread on eth0: its start and stop, its one-second tick from
// the monotonic clock, the control socket and the signal handlers.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "control/startup.h"
#include "lldp/agent.h"
#include "lldp/lldp.h"
#include "lldp/tx.h"
#include "lldp/values.h"
#include "lldp/views.h"
#include "tests/unit/lldp/lldp_env.h"

using namespace lldp_test;

namespace {

// Counts the threads of this process, the caller included, by their entries in /proc/self/task.
// Tests compare it with a count taken before the start, so threads that were already running do
// not matter.
int threads()
{
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

bool is_socket(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Uses up the whole time even after frames have come, so a result of 0 or 1 also says that nothing
// further arrived until the end. The deadline is fixed once, and each wait gets only what is left
// of it.
int frames_within(Peer &peer, int ms)
{
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return n;
        if (!peer.next(left).empty()) n++;
    }
}

// Members are built in the order root, veth, peer and destroyed in reverse, after TearDown. The
// agent is therefore stopped while its interface and its directory still exist.
struct Agent : ::testing::Test {
    Root root;
    Veth veth;
    Peer peer;
    void SetUp() override { set_own_mac(kBoardMac); }
    void TearDown() override
    {
        set_lldp_enabled(0);
        lldp_stop_agent();
    }
    std::string node() const { return root.dir + "/var/run/lldpd.sock"; }
};

} // namespace

// A start with the setting at 0 still returns 0 and sends one frame. The 300 ms spent counting
// frames also give the thread time to end before the threads are counted again.
TEST_F(Agent, DisabledAtStartSendsOneLldpduAndEnds)
{
    ConfigSetParam("LLDP_CTRL_LAN1", "0");
    const int before = threads();
    ASSERT_EQ(LLDPService(), 0);
    EXPECT_EQ(Root::get("LLDP_MEDCTRL_LAN1"), "0");
    EXPECT_EQ(frames_within(peer, 300), 1);
    EXPECT_EQ(threads(), before);
    lldp_port_view v;
    EXPECT_FALSE(lldp_port_view_get(&v));
    EXPECT_FALSE(is_socket(node()));
}

// LLDP_CTRL_LAN1 is not set here, so the 1 read back after the start is the default the service
// stored.
TEST_F(Agent, RunningAgentHoldsItsControlSocketAndShowsItsPort)
{
    ASSERT_EQ(LLDPService(), 0);
    EXPECT_EQ(Root::get("LLDP_CTRL_LAN1"), "1");
    EXPECT_EQ(frames_within(peer, 200), 1);
    EXPECT_TRUE(is_socket(node()));
    lldp_port_view v;
    ASSERT_TRUE(lldp_port_view_get(&v));
    EXPECT_STREQ(v.if_name, "eth0");
    EXPECT_EQ(v.if_index, veth.index);
    EXPECT_EQ(v.txTTL, 120);
    EXPECT_EQ(0, std::memcmp(v.source_mac, kBoardMac, 6));
    EXPECT_EQ(0, std::memcmp(v.source_ipaddr, kBoardIp, 4));

    // Switched off: the thread leaves at its next pass and takes its port
    // and control socket with it, without a further LLDPDU.
    set_lldp_enabled(0);
    // 1500 ms is longer than the one-second tick, so the thread has come round to its next pass
    // and seen the switch before the port and socket are checked.
    EXPECT_EQ(frames_within(peer, 1500), 0);
    EXPECT_FALSE(lldp_port_view_get(&v));
    EXPECT_FALSE(is_socket(node()));
}

// The switch goes off and on again faster than the running thread's tick, so that thread may not
// notice it was off. The second start has to deal with the old thread itself, and the count is
// taken as soon as it returns.
TEST_F(Agent, OffAndOnWithinASecondLeavesOneThreadAndOnePort)
{
    const int before = threads();
    ASSERT_EQ(LLDPService(), 0);
    EXPECT_EQ(threads(), before + 1);
    set_lldp_enabled(0);
    set_lldp_enabled(1);
    ASSERT_EQ(LLDPService(), 0);
    EXPECT_EQ(threads(), before + 1);
    // One LLDPDU per start, and only one thread sending afterwards.
    EXPECT_EQ(frames_within(peer, 500), 2);
    EXPECT_TRUE(is_socket(node()));
}

TEST_F(Agent, ConsoleOffThenOnWithinASecondLeavesOneThread)
{
    const int before = threads();
    ASSERT_EQ(LLDPService(), 0);
    // The first start's frame is taken off here, so the single frame counted at the end belongs to
    // the restart from the console.
    ASSERT_EQ(frames_within(peer, 200), 1);
    char lldp[] = "lldp", set[] = "set", one[] = "1", zero[] = "0";
    char *off[] = {lldp, set, zero, zero};
    char *on[] = {lldp, set, one, zero};
    mnt_lldp_process(4, off);
    mnt_lldp_process(4, on);
    EXPECT_EQ(threads(), before + 1);
    EXPECT_EQ(Root::get("LLDP_CTRL_LAN1"), "1");
    EXPECT_EQ(frames_within(peer, 500), 1);
    lldp_port_view v;
    EXPECT_TRUE(lldp_port_view_get(&v));
}

// The variable stays set, yet the second start must succeed: the fault is used up by the first
// one. A refused start must also leave nothing behind that would block the next.
TEST_F(Agent, RefusedThreadStartLeavesNoAgentAndIsReported)
{
    setenv("VMB_FAULT_THREAD", "_lldpEvtThread:1", 1);
    const int before = threads();
    EXPECT_NE(LLDPService(), 0);
    EXPECT_EQ(threads(), before);
    EXPECT_EQ(frames_within(peer, 100), 0);
    // The next start runs.
    EXPECT_EQ(LLDPService(), 0);
    EXPECT_EQ(frames_within(peer, 300), 1);
}

// No agent thread runs in this test. It sets up the port itself and calls lldp_run_pass by hand,
// so each tick can be seen in txTTR, which goes down by one a tick.
TEST_F(Agent, ThreadSleepsUntilItsTickAndTicksOncePerSecond)
{
    ConfigSetParam("LLDP_CTRL_LAN1", "1");
    lldp_init_val();
    lldp_only_interface("eth0");
    ASSERT_EQ(initializeLLDP(), 1);
    ASSERT_NE(lldp_first_port(), nullptr);
    ASSERT_EQ(frames_within(peer, 200), 1);
    lldp_port *p = lldp_first_port();

    // The first pass's deadline is now: it ticks at once.
    u64 next = 0;
    lldp_run_pass(&next, -1);
    EXPECT_EQ(p->portEnabled, 1);
    EXPECT_EQ(p->tx.txTTR, 29);

    // Then one pass waits for the deadline a second later and ticks once.
    const auto t0 = std::chrono::steady_clock::now();
    lldp_run_pass(&next, -1);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(p->tx.txTTR, 28);
    // The second is counted from the previous deadline, not from t0, so a little less than 1000 ms
    // may be left. The upper bound leaves room for a busy machine.
    EXPECT_GE(waited.count(), 900);
    EXPECT_LE(waited.count(), 1500);

    // A frame before the deadline is read without a tick.
    Bytes frame(64, 0);
    // The LLDP multicast address, followed at offset 12 by the LLDP type 0x88CC. The copy has an
    // explicit length because the address contains zero bytes.
    std::memcpy(frame.data(), "\x01\x80\xC2\x00\x00\x0E", 6);
    frame[12] = 0x88;
    frame[13] = 0xCC;
    peer.send(frame);
    // The frame was sent with most of the second still left, so this pass wakes for it and not for
    // the deadline: txTTR stays at 28.
    lldp_run_pass(&next, -1);
    EXPECT_EQ(p->tx.txTTR, 28);
    EXPECT_EQ(p->rx.recvsize, 64);
    // The ports were made here and not by the service, so the test releases them itself.
    lldp_release_ports();
}

// Each signal is raised in a forked child, so the test program outlives it. A child killed by the
// signal's default action fails WIFEXITED, and one whose handler returns ends with 7, so only a
// handler that ends the process itself gives 0.
TEST_F(Agent, TerminationSignalsEndTheProcessWithZeroAndRemoveTheNode)
{
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            LLDPService();
            raise(sig);
            _exit(7);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
        EXPECT_FALSE(is_socket(node())) << sig;
    }
}

// The default action of SIGHUP would end the whole test program, so reaching the checks already
// shows that the signal was caught or ignored.
TEST_F(Agent, HangUpChangesNothing)
{
    ASSERT_EQ(LLDPService(), 0);
    ASSERT_EQ(frames_within(peer, 200), 1);
    raise(SIGHUP);
    EXPECT_TRUE(is_socket(node()));
    lldp_port_view v;
    EXPECT_TRUE(lldp_port_view_get(&v));
}

TEST_F(Agent, SegmentationFaultWritesItsLineAndEndsWith255)
{
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(err[1], STDERR_FILENO);
        LLDPService();
        raise(SIGSEGV);
        _exit(7);
    }
    // The parent's copy of the write end has to be closed, or the read loop would not see the end
    // of the pipe once the child is gone and would wait forever.
    close(err[1]);
    std::string said;
    char buf[512];
    // Reads up to the end of the pipe before waiting for the child, so a child with much to say
    // cannot get stuck on a full pipe.
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_NE(said.find("[FATAL] SIGSEGV  (Segmentation Fault)!\n"), std::string::npos) << said;
}

TEST(AgentWithoutRawSockets, ThreadEndsAndTheProcessGoesOn)
{
    Root root;
    Veth veth;
    Peer peer;
    // The rights are given up in a child, so this process keeps its own. unshare has to come
    // before LLDPService, because a process with more than one thread may not enter a new user
    // namespace. Exit code 3 means that unshare failed, 4 that a port was still shown, and 0 that
    // the process went on without one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A user namespace of its own: no right to the raw sockets of this
        // network namespace.
        if (unshare(CLONE_NEWUSER) != 0) _exit(3);
        LLDPService();
        lldp_port_view v;
        const bool port = lldp_port_view_get(&v);
        lldp_stop_agent();
        _exit(port ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(frames_within(peer, 100), 0);
}

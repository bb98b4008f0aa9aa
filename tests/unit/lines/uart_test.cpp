// Console start-up and the watchdog guard.
#include "console/console.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "lines_support.h"
#include "runtime/uart.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

using namespace lines_test;

namespace {

// Pulses of a stalled loop, one check per call: 49 and then none.
TEST(WatchdogGuard, CoversFortyNineChecksOfAStall)
{
    struct {
        u8 watchdog;
        int pulses;
    } cases[] = {{1, 49}, {0, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.watchdog);
        g_watchdog = c.watchdog;
        time_cnt_interval = 3;   // not a multiple of 5: only a forced pulse counts
        uart_guard_state st;
        st.last_ticks = 3;
        u32 before = g_tmp;
        int pulsed = 0;
        for (int i = 0; i < 80; i++)
            pulsed += uart_GuardCheck(&st);
        EXPECT_EQ(pulsed, c.pulses);
        EXPECT_EQ(g_tmp - before, static_cast<u32>(c.pulses));
    }

    // The loop moves again: the stall count starts from 0.
    g_watchdog = 1;
    uart_guard_state st;
    time_cnt_interval = 8;
    for (int i = 0; i < 70; i++)
        uart_GuardCheck(&st);
    time_cnt_interval = 9;
    EXPECT_EQ(uart_GuardCheck(&st), 0);   // a change is no stall
    int pulsed = 0;
    for (int i = 0; i < 70; i++)
        pulsed += uart_GuardCheck(&st);
    EXPECT_EQ(pulsed, 49);
    g_watchdog = 0;
}

TEST(ConsoleStart, BringsUpTheConsoleAndGuardsAStalledLoop)
{
    PtyRoot root;
    g_watchdog = 1;
    time_cnt_interval = 13;
    u32 before = g_tmp;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(UartInit(), 0);

    // The console's greeting comes once the start-up is complete, and a key
    // shows the password screen once the DSP start event has passed too.
    std::string out = root.read_until([](const std::string &s) { return s.find("Maintenance Utility") != std::string::npos; });
    EXPECT_NE(out.find("\n\r Tovra System, RUMO Maintenance Utility "), std::string::npos) << out;
    root.type("\r");
    out = root.read_until([](const std::string &s) { return s.find("ENTER PASSWORD: ") != std::string::npos; });
    EXPECT_NE(out.find("ENTER PASSWORD: "), std::string::npos);

    // The line monitor serves the TCP port.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(5003);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = false;
    for (int i = 0; i < 100 && !connected; i++) {
        connected = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
        if (!connected)
            vm_DataSleep(20);
    }
    EXPECT_TRUE(connected);
    close(fd);

    // Late waiters pass: one on the second initial post, the other on the
    // posts the start-up task makes while anyone waits.
    std::atomic<int> passed{0};
    std::thread w1([&] { WaitTaskStartEventNormal(); passed++; });
    std::thread w2([&] { WaitTaskStartEventNormal(); passed++; });
    w1.join();
    w2.join();
    EXPECT_EQ(passed.load(), 2);

    // The loop never moved: 49 pulses, one per 100 ms check, then none.
    auto end = t0 + std::chrono::seconds(20);
    while (g_tmp - before < 49 && std::chrono::steady_clock::now() < end)
        vm_DataSleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4800));
    vm_DataSleep(800);
    EXPECT_EQ(g_tmp - before, 49u);
    g_watchdog = 0;
}

} // namespace

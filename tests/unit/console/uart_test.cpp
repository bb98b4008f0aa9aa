// Console start-up with the maintenance console: the shell's prompt, the
// TCP line and the guard of a stalled loop.
#include "console/console.h"
#include "runtime/consoleops.h"
#include "runtime/gpio.h"
#include "runtime/ticks.h"
#include "tests/unit/runtime/lines_support.h"
#include "runtime/uart.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

using namespace lines_test;

namespace {

TEST(ConsoleStart, BringsUpTheConsoleAndGuardsAStalledLoop)
{
    PtyRoot root;
    // The console, as apps/ binds it.
    g_uartConsole = {MNT_Initialize, BULS_Initialize, uart_IPCFG_Initialize, mnt_getInMaintenance, mnt_IsLogState};
    set_watchdog_switch(1);
    set_second_ticks(13);
    u32 before = watchdog_pulses();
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
    while (watchdog_pulses() - before < 49 && std::chrono::steady_clock::now() < end)
        vm_DataSleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4800));
    vm_DataSleep(800);
    EXPECT_EQ(watchdog_pulses() - before, 49u);
    set_watchdog_switch(0);
}

} // namespace

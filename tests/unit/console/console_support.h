// Helpers of the console tests: a board root with a store, print driver 0
// drained into a string, and a scripted keyboard with a clock that moves
// only while the editor waits.
#pragma once
#include "board/paths.h"
#include "console/par.h"
#include "runtime/config.h"
#include "runtime/lineif.h"
#include "tests/tmpdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace console_test {

// Keyboard events besides bytes 0..255.
constexpr int CLOSED = -2;
constexpr int PAUSE = 0x10000;   // PAUSE + n: n ticks pass without a key
constexpr int MOVED = -3;        // the console moves to another line

struct Keyboard {
    static inline std::deque<int> keys;
    static inline u32 now = 1000;
    static inline u32 moves = 0;

    static int wait(u32, u32 bound, u8 *c, i32 ms)
    {
        if (bound != moves)
            return LI_MOVED;
        if (keys.empty()) {
            if (ms < 0)
                return -2;   // nothing more will come
            now += static_cast<u32>((ms + 9) / 10);
            return -1;
        }
        int k = keys.front();
        keys.pop_front();
        if (k == CLOSED)
            return -2;
        if (k == MOVED) {
            moves++;
            return LI_MOVED;
        }
        if (k >= PAUSE) {
            now += static_cast<u32>(k - PAUSE);
            return -1;
        }
        *c = static_cast<u8>(k);
        return 0;
    }
    static u32 ticks() { return now; }
    static u32 binding(u32) { return moves; }

    static void type(const std::string &s)
    {
        for (unsigned char c : s)
            keys.push_back(c);
    }
    static void push(int k) { keys.push_back(k); }
};

inline const std::string UP = "\x1b[A";
inline const std::string DOWN = "\x1b[B";

class ConsoleTest : public ::testing::Test {
protected:
    std::string dir;
    par_io io{Keyboard::wait, Keyboard::ticks, Keyboard::binding};
    std::mutex mutex;
    std::string collected;
    std::atomic<bool> draining{false};
    std::thread drainer;

    void SetUp() override
    {
        dir = test_tmp::make("vmb-console-");
        std::filesystem::create_directories(dir + "/home");
        std::filesystem::create_directories(dir + "/var/bench");
        board_set_root(dir);
        ConfigParamInit();
        LI_PrnInitialize(0);
        LI_OpenPrint(0, 0, 16384, 0);
        Keyboard::keys.clear();
        Keyboard::now = 1000;
        par_set_io(&io);
    }
    void TearDown() override
    {
        stop_draining();
        par_set_io(nullptr);
        LI_ClosePrint(0);
        test_tmp::remove(dir);
    }

    // Takes what is queued on print driver 0.
    bool take_one()
    {
        std::lock_guard<std::mutex> g(mutex);
        static char buf[LI_MAX_TEXT];
        int n = LI_GetStringPrn(0, buf);
        if (n > 0)
            collected.append(buf, static_cast<size_t>(n));
        return n > 0;
    }
    // A reader as slow as the line monitor: a few messages per pass.
    void start_draining()
    {
        draining = true;
        drainer = std::thread([this] {
            while (draining) {
                for (int i = 0; i < 7 && take_one(); i++) {
                }
                usleep(1000);
            }
        });
    }
    void stop_draining()
    {
        draining = false;
        if (drainer.joinable())
            drainer.join();
    }
    // Everything printed since the last call.
    std::string out()
    {
        while (take_one()) {
        }
        std::lock_guard<std::mutex> g(mutex);
        std::string s;
        s.swap(collected);
        return s;
    }
    std::string setting(const char *key)
    {
        char v[CONFIG_TEXT_MAX + 1];
        return ConfigGetParam(key, v, sizeof v) == CONFIG_OK ? std::string(v) : std::string("<none>");
    }
};

} // namespace console_test

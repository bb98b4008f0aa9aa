// Helpers of the console line tests: a board root whose /dev/ttyS0 is a
// pty held by the test, and a user line that records what is written to it.
#pragma once
#include "board/paths.h"
#include "runtime/comm.h"
#include "runtime/lineif.h"
#include "tests/unit/starved.h"
#include "tests/tmpdir.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace lines_test {

struct PtyRoot {
    std::string dir;
    int master = -1;

    PtyRoot()
    {
        dir = test_tmp::make("vmb-lines-");
        mkdir((dir + "/dev").c_str(), 0755);
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        grantpt(master);
        unlockpt(master);
        symlink(ptsname(master), (dir + "/dev/ttyS0").c_str());
        board_set_root(dir);
    }
    ~PtyRoot()
    {
        close(master);
        test_tmp::remove(dir);
    }
    // Types text on the console keyboard.
    void type(const std::string &s) const { (void)!write(master, s.data(), s.size()); }
    // Reads what the board wrote to the console until `done` holds or the
    // time runs out; returns everything read.
    template <class Pred>
    std::string read_until(Pred done, int ms = 5000) const
    {
        std::string out;
        test_time::Deadline end(ms);
        while (!done(out) && !end.passed()) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) == 1) {
                char b[4096];
                ssize_t n = read(master, b, sizeof b);
                if (n > 0)
                    out.append(b, static_cast<size_t>(n));
            }
        }
        return out;
    }
    std::string read_for(int ms) const
    {
        return read_until([](const std::string &) { return false; }, ms);
    }
};

// A user line whose operations record their calls.
struct CaptureLine {
    std::vector<std::string> writes;
    std::string input;          // bytes the line delivers, one per read
    std::vector<void *> privs;  // private pointers the operations received
    bool closed = false;

    static CaptureLine *of(void *priv)
    {
        CaptureLine *c;
        std::memcpy(&c, priv, sizeof c);
        c->privs.push_back(priv);
        return c;
    }
    static int rx_char(u8 *out, void *priv)
    {
        CaptureLine *c = of(priv);
        if (c->input.empty())
            return 0;
        *out = static_cast<u8>(c->input.front());
        c->input.erase(0, 1);
        return 1;
    }
    static int tx_char(u32 ch, void *priv)
    {
        of(priv)->writes.emplace_back(1, static_cast<char>(ch));
        return 1;
    }
    static int rx_packet(u8 *, u32, void *priv)
    {
        of(priv);
        return 0;
    }
    static int tx_packet(const u8 *d, u32 n, void *priv)
    {
        of(priv)->writes.emplace_back(reinterpret_cast<const char *>(d), n);
        return static_cast<int>(n);
    }
    static int check_rx(void *priv) { return of(priv)->input.empty() ? 0 : 1; }
    static int close_fn(void *priv)
    {
        of(priv)->closed = true;
        return 0;
    }

    comm_line_ops *open(u32 line)
    {
        CaptureLine *self = this;
        return COMM_Open_Line_IF(line, rx_char, tx_char, rx_packet, tx_packet, check_rx, close_fn,
                                 reinterpret_cast<const u8 *>(&self), sizeof self);
    }
    std::string all() const
    {
        std::string s;
        for (auto &w : writes)
            s += w;
        return s;
    }
};

// Drains every message of a print driver.
inline std::vector<std::string> drain(u32 driver)
{
    std::vector<std::string> out;
    char buf[LI_MAX_TEXT];
    int n;
    while ((n = LI_GetStringPrn(driver, buf)) > 0)
        out.emplace_back(buf, static_cast<size_t>(n));
    return out;
}

inline void close_all_drivers()
{
    for (u32 i = 0; i < LI_DRIVERS; i++) {
        LI_ClosePrint(i);
        LI_CloseInput(i);
    }
}

// What run() prints through the console's print driver, one message a print.
template <class Run>
std::vector<std::string> printed_by(Run run, u32 room = 16384)
{
    LI_PrnInitialize(0);
    LI_InpInitialize(0);
    std::vector<std::string> out;
    if (LI_OpenPrint(0, 0, room, 1) != 0)
        return out;
    run();
    out = drain(0);
    close_all_drivers();
    return out;
}

} // namespace lines_test

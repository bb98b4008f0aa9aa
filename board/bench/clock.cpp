// CLOCK_MONOTONIC, or virtual time that a test moves. On virtual time a
// deadline descriptor is an event counter that the clock signals when it
// is moved past the deadline; a sleep waits on such a descriptor of its
// own thread.
#include "board/clock.h"
#include "board/clock_real.h"
#include "board/hotpath.h"

#include <atomic>
#include <map>
#include <mutex>
#include <sys/eventfd.h>
#include <vector>

namespace {

VMB_TICK_STATE std::atomic<bool> s_virtual{false};
// Virtual time in microseconds, changed only under s_mu but read without it.
VMB_TICK_STATE std::atomic<i64> s_now{0};
// When set, a poll that finds nothing ready moves the clock to its own deadline instead of waiting
// for the test to do so.
bool s_jump;
std::mutex s_mu;
std::map<int, i64> s_armed;   // virtual deadline descriptors: deadline, -1 none or spent

void signal(int fd)
{
    u64 one = 1;
    ssize_t w = write(fd, &one, sizeof one);
    (void)w;
}

// Under s_mu.
void fire_due(i64 now)
{
    // Each deadline is signalled once and then marked -1, so moving the clock further does not
    // signal it again.
    for (auto &a : s_armed)
        if (a.second >= 0 && a.second <= now) {
            signal(a.first);
            a.second = -1;
        }
}

// One descriptor for each thread, made at its first wait and closed when the thread ends.
struct ThreadSleeper {
    int fd = -1;
    ~ThreadSleeper() { board_deadline_close(fd); }
    int get()
    {
        if (fd < 0)
            fd = board_deadline_fd();
        return fd;
    }
};
thread_local ThreadSleeper t_sleeper;

int virtual_poll(pollfd *fds, nfds_t n, i64 deadline_us, bool mayJump = true)
{
    // In jump mode the descriptors are checked without waiting. If none is ready, the time moves
    // to the deadline and 0 is returned, as after a timeout.
    if (s_jump && mayJump) {
        timespec zero{0, 0};
        int r = ppoll(fds, n, &zero, nullptr);
        if (r != 0)
            return r;
        bench_clock_advance_to(deadline_us);
        return 0;
    }
    const int tfd = t_sleeper.get();
    if (tfd < 0)
        return -1;
    std::vector<pollfd> all(fds, fds + n);
    // The deadline joins the caller's descriptors, so ppoll needs no timeout of its own: moving
    // the clock wakes it.
    all.push_back(pollfd{tfd, POLLIN, 0});
    board_deadline_set(tfd, deadline_us);
    int r = ppoll(all.data(), all.size(), nullptr, nullptr);
    const bool due = all[n].revents & POLLIN;
    board_deadline_set(tfd, -1);
    for (nfds_t i = 0; i < n; i++)
        fds[i].revents = all[i].revents;
    if (r < 0)
        return r;
    // The extra descriptor is taken off the count. If one of the caller's is ready as well, ppoll
    // gives 2 and the caller gets 1; if only the deadline is due, the caller gets 0.
    return due ? r - 1 : r;
}

} // namespace

VMB_TICK_PATH i64 board_mono_us() { return s_virtual.load(std::memory_order_relaxed) ? s_now.load() : clock_real::now_us(); }
VMB_TICK_PATH bool board_clock_is_real() { return !s_virtual.load(std::memory_order_relaxed); }

int board_poll_until(pollfd *fds, nfds_t n, i64 deadline_us)
{
    if (deadline_us < 0 || !s_virtual.load(std::memory_order_relaxed))
        return clock_real::poll_until(fds, n, deadline_us);
    return virtual_poll(fds, n, deadline_us);
}

int board_poll_peer_until(pollfd *fds, nfds_t n, i64 deadline_us)
{
    if (deadline_us < 0 || !s_virtual.load(std::memory_order_relaxed))
        return clock_real::poll_until(fds, n, deadline_us);
    // No jump here: the call waits until a descriptor is ready or the clock is moved by others.
    return virtual_poll(fds, n, deadline_us, false);
}

void board_sleep_until_us(i64 deadline_us)
{
    if (!s_virtual.load(std::memory_order_relaxed)) {
        clock_real::sleep_until(deadline_us);
        return;
    }
    // A wait can end early, for instance through a signal, so the time is checked again.
    while (board_mono_us() < deadline_us)
        virtual_poll(nullptr, 0, deadline_us);
}

int board_deadline_fd()
{
    if (!s_virtual.load())
        return clock_real::deadline_fd();
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd >= 0) {
        std::lock_guard<std::mutex> g(s_mu);
        s_armed[fd] = -1;
    }
    return fd;
}

int board_deadline_set(int fd, i64 deadline_us)
{
    {
        std::lock_guard<std::mutex> g(s_mu);
        auto it = s_armed.find(fd);
        // Descriptors made on real time are not in the map and go to the real clock below.
        if (it != s_armed.end()) {
            clock_real::take(fd);
            it->second = deadline_us;
            // A deadline that has already passed is signalled at once, without waiting for the
            // next move of the clock.
            fire_due(s_now.load());
            return 0;
        }
    }
    return clock_real::deadline_set(fd, deadline_us);
}

void board_deadline_take(int fd) { clock_real::take(fd); }

void board_deadline_close(int fd)
{
    if (fd < 0)
        return;
    {
        std::lock_guard<std::mutex> g(s_mu);
        // Removed before the close, because another thread could get the same number right after
        // it and would lose its new entry.
        s_armed.erase(fd);
    }
    close(fd);
}

void bench_clock_virtual(bool jump)
{
    std::lock_guard<std::mutex> g(s_mu);
    s_jump = jump;
    // Virtual time starts at the present real time, so it does not leap when switched on. A later
    // call changes only the jump mode.
    if (!s_virtual.load()) {
        s_now.store(clock_real::now_us());
        s_virtual.store(true);
    }
}

void bench_clock_advance_to(i64 at_us)
{
    std::lock_guard<std::mutex> g(s_mu);
    // A target in the past leaves the time as it is, so the clock does not run backwards here.
    if (at_us > s_now.load())
        s_now.store(at_us);
    fire_due(s_now.load());
}

void bench_clock_advance_us(i64 us)
{
    std::lock_guard<std::mutex> g(s_mu);
    s_now.store(s_now.load() + us);
    fire_due(s_now.load());
}

bool bench_clock_is_virtual() { return s_virtual.load(); }

bool board_set_wall_clock(time_t) { return false; }

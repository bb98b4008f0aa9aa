/*
 * The board's clock functions pass straight to clock_real, so deadlines are absolute
 * CLOCK_MONOTONIC microseconds and setting the wall clock does not shift them.
 */
#include "board/clock.h"
#include "board/clock_real.h"
#include "board/hotpath.h"

#include <sys/time.h>

VMB_TICK_PATH i64 board_mono_us() { return clock_real::now_us(); }
VMB_TICK_PATH bool board_clock_is_real() { return true; }
int board_poll_until(pollfd *fds, nfds_t n, i64 deadline_us) { return clock_real::poll_until(fds, n, deadline_us); }
// With real time only, waiting for a peer is the same as any other wait.
int board_poll_peer_until(pollfd *fds, nfds_t n, i64 deadline_us) { return clock_real::poll_until(fds, n, deadline_us); }
void board_sleep_until_us(i64 deadline_us) { clock_real::sleep_until(deadline_us); }
int board_deadline_fd() { return clock_real::deadline_fd(); }
int board_deadline_set(int fd, i64 deadline_us) { return clock_real::deadline_set(fd, deadline_us); }
void board_deadline_take(int fd) { clock_real::take(fd); }

void board_deadline_close(int fd)
{
    // A negative descriptor, as left by a failed board_deadline_fd, is ignored.
    if (fd >= 0)
        close(fd);
}

bool board_set_wall_clock(time_t now)
{
    struct timeval tv {};
    tv.tv_sec = now;
    // The null second argument leaves the kernel's time zone alone; the microseconds are set to
    // zero.
    return settimeofday(&tv, nullptr) == 0;
}

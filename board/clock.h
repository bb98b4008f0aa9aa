// The monotonic clock behind every time-out and the sleeps on its
// deadlines. The board reads CLOCK_MONOTONIC. The bench can put a process
// on virtual time that stands still until a test moves it: every sleep
// below then ends when the clock is moved past its deadline, so a test
// checks timers at their exact times without waiting for them.
#pragma once
#include "board/types.h"

#include <poll.h>
#include <time.h>

// Microseconds of the monotonic clock.
i64 board_mono_us();
// True while the clock is CLOCK_MONOTONIC itself (always on the board; on
// the bench unless the process runs on virtual time).
bool board_clock_is_real();

// ppoll() on the set until a descriptor is ready or the monotonic deadline
// (deadline_us < 0: none); returns as ppoll() (0: the deadline).
int board_poll_until(pollfd *fds, nfds_t n, i64 deadline_us);

// The same for a wait on a peer that answers in its own time (the DSP): on
// the bench's virtual time it ends only when the set is ready or the clock
// is moved past the deadline, and never moves the clock itself.
int board_poll_peer_until(pollfd *fds, nfds_t n, i64 deadline_us);

// Sleeps until the monotonic deadline.
void board_sleep_until_us(i64 deadline_us);

// A descriptor for a poll() set that turns readable at a monotonic
// deadline and stays so until it is set again.
int board_deadline_fd();
// Arms it for the deadline (< 0: disarmed); 0 or -1.
int board_deadline_set(int fd, i64 deadline_us);
// After it turned readable: takes the expiry, so the descriptor is quiet
// until the next deadline.
void board_deadline_take(int fd);
void board_deadline_close(int fd);

// Sets the wall clock (the call server's date and time); true when set.
// The bench never sets it: no namespace holds the wall clock, so it would
// be the host's.
bool board_set_wall_clock(time_t now);

// Bench only: virtual time for the process. From `bench_clock_virtual()`
// on, the clock stands at the value it had and moves only by
// `bench_clock_advance_us()`; with `jump`, a thread that waits for a
// deadline with nothing else to wake it moves the clock there itself (for
// code that runs on the test's own thread). Switched on before the
// threads under test start.
void bench_clock_virtual(bool jump = false);
void bench_clock_advance_us(i64 us);
// Moves the clock to `at_us` (never back).
void bench_clock_advance_to(i64 at_us);
bool bench_clock_is_virtual();

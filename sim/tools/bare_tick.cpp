// The price of a wake-up on this machine, for make bench: a thread that
// only sleeps to deadlines on the monotonic clock, 10 ms apart unless told
// otherwise, as the board's main loop does between its ticks. Prints its CPU
// time per wake-up in µs.
//
//   vmb-bare-tick [TICKS [PERIOD_MS]]
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 300;
    const long period_ms = argc > 2 ? std::atol(argv[2]) : 10;
    if (ticks < 1 || period_ms < 1 || period_ms > 1000)
        return 2;
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    timespec c0, c1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    for (int i = 0; i < ticks; i++) {
        at.tv_nsec += period_ms * 1000000;
        if (at.tv_nsec >= 1000000000) {
            at.tv_nsec -= 1000000000;
            at.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    const double us = ((c1.tv_sec - c0.tv_sec) * 1e9 + (c1.tv_nsec - c0.tv_nsec)) / 1000.0 / ticks;
    std::printf("%.2f\n", us);
    return 0;
}

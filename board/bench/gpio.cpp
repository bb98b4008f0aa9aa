// Bench GPIO: the device is a shared state file that the launcher and the
// tests read (LEDs, watchdog) and write (service switch, board issue).
#include "board/gpio.h"
#include "board/bench/fdslots.h"
#include "board/bench/statefile.h"
#include "board/hotpath.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace {
// Keeps the GPIO device as words in a mapped file. Opening maps the file once and hands out a
// duplicate of its descriptor, recorded in a slot table; requests are taken only on recorded
// descriptors and then act on the words. The two word functions at the end reach the same state
// without a descriptor and map it themselves if needed. The lock covers mapping and opening, not
// the access to the words.
VMB_TICK_STATE BenchState g_state;
std::mutex g_open_lock;

// Descriptors handed out by board_gpio_open().
VMB_TICK_STATE BenchFdSlots g_fds;

void defaults(BenchState &st)
{
    bench_store(st, BENCH_GPIO_ISSUE, BENCH_GPIO_DEFAULT_ISSUE);
}

bool map_state()
{
    if (g_state.words)
        return true;
    return bench_state_map(g_state, "/var/bench/gpio", BENCH_GPIO_WORDS, BENCH_GPIO_MAGIC_VALUE,
                           BENCH_GPIO_LAYOUT, defaults);
}

VMB_TICK_PATH u32 now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Cut to 32 bits, the count wraps about every 49.7 days, so times need comparing by unsigned
    // difference.
    return u32(u64(ts.tv_sec) * 1000u + u64(ts.tv_nsec) / 1000000u);
}

VMB_TICK_PATH bool is_ours(int fd) { return g_fds.holds(fd); }

VMB_TICK_PATH void set_led(u32 bit, bool on)
{
    if (on)
        bench_or(g_state, BENCH_GPIO_LEDS, bit);
    else
        bench_and(g_state, BENCH_GPIO_LEDS, ~bit);
}

// Driving the line starts a stopped watchdog; a level change is a pulse.
VMB_TICK_PATH void drive_line(u32 level)
{
    // Driving the level the line already has does not refresh a running watchdog. From level 0,
    // requests 82, 82, 83 count two pulses: the second 82 changes nothing.
    if (bench_load(g_state, BENCH_GPIO_WDT_LEVEL) != level) {
        bench_store(g_state, BENCH_GPIO_WDT_LEVEL, level);
        bench_store(g_state, BENCH_GPIO_WDT_MS, now_ms());
        bench_add(g_state, BENCH_GPIO_PULSES, 1);
        bench_store(g_state, BENCH_GPIO_WDT_ON, 1);
    } else if (bench_load(g_state, BENCH_GPIO_WDT_ON) == 0) {
        // Same level but stopped: the time starts afresh and no pulse is counted.
        bench_store(g_state, BENCH_GPIO_WDT_MS, now_ms());
        bench_store(g_state, BENCH_GPIO_WDT_ON, 1);
    }
}
} // namespace

int board_gpio_open()
{
    std::lock_guard<std::mutex> lock(g_open_lock);
    if (!map_state())
        return -1;
    int fd = dup(g_state.fd);
    if (fd < 0)
        return -1;
    if (g_fds.claim(fd))
        return fd;
    // close can change errno, so the error is set after it.
    close(fd);
    errno = EMFILE;
    return -1;
}

VMB_TICK_PATH int board_gpio_ioctl(int fd, u32 request)
{
    // A recorded descriptor also proves that the state is mapped, since opening maps it first; the
    // words are used below without another check.
    if (!is_ours(fd)) {
        errno = EBADF;
        return -1;
    }
    if (request < BOARD_GPIO_FIRST || request > BOARD_GPIO_LAST) {
        errno = EINVAL;
        return -1;
    }
    // Counted after both checks, so refused requests leave the counter alone.
    bench_add(g_state, BENCH_GPIO_REQUESTS, 1);
    switch (request) {
    case 80:
        bench_add(g_state, BENCH_GPIO_INITS, 1);
        return 0;
    case 81:
        // The mask keeps the answer within 0 to 255, so it cannot be taken for the -1 of an error.
        return int(bench_load(g_state, BENCH_GPIO_SVC) & 0xFF);
    case 82:
        drive_line(1);
        return 0;
    case 83:
        drive_line(0);
        return 0;
    case 84:
        bench_store(g_state, BENCH_GPIO_WDT_ON, 0);
        return 0;
    case 85:
        // Starts a stopped watchdog without touching the level or the pulse count; a running one
        // keeps its time.
        if (bench_load(g_state, BENCH_GPIO_WDT_ON) == 0) {
            bench_store(g_state, BENCH_GPIO_WDT_MS, now_ms());
            bench_store(g_state, BENCH_GPIO_WDT_ON, 1);
        }
        return 0;
    case 86: set_led(BENCH_LED_RECORD, true); return 0;
    case 87: set_led(BENCH_LED_RECORD, false); return 0;
    case 88: set_led(BENCH_LED_PLAY, true); return 0;
    case 89: set_led(BENCH_LED_PLAY, false); return 0;
    case 90: set_led(BENCH_LED_MEMORY, true); return 0;
    case 91: set_led(BENCH_LED_MEMORY, false); return 0;
    case 92: set_led(BENCH_LED_STATUS, true); return 0;
    case 93: set_led(BENCH_LED_STATUS, false); return 0;
    default: // 94
        return int(bench_load(g_state, BENCH_GPIO_ISSUE) & 0xFF);
    }
}

// Returns 0 both for a failed mapping and for an index out of range, so a caller cannot tell these
// from a stored 0.
u32 bench_gpio_word(u32 index)
{
    {
        std::lock_guard<std::mutex> lock(g_open_lock);
        if (!map_state())
            return 0;
    }
    return index < BENCH_GPIO_WORDS ? bench_load(g_state, index) : 0;
}

void bench_gpio_set_word(u32 index, u32 value)
{
    {
        std::lock_guard<std::mutex> lock(g_open_lock);
        if (!map_state())
            return;
    }
    // An index out of range is dropped without a report.
    if (index < BENCH_GPIO_WORDS)
        bench_store(g_state, index, value);
}

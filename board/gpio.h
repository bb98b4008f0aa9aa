// The GPIO device /dev/devgpio: four LEDs, the hardware watchdog line, the
// service switch and the board issue number. Every request takes the
// argument 0.
//
// The watchdog pin works as on the board: request 84 lets the line float,
// which stops the watchdog; driving the line again (82, 83) or request 85
// starts it. Once started, the board is reset when the line has not changed
// level for the watchdog's time-out.
#pragma once
#include "board/types.h"

enum {
    BOARD_GPIO_FIRST = 80,
    BOARD_GPIO_LAST = 94,
};

// Opens the device read-write and non-blocking: a descriptor, or -1 with
// errno set.
int board_gpio_open();

// One request (80..94) on a descriptor from board_gpio_open(). Result as the
// driver's: 0, or for 81 (service switch) and 94 (board issue) the value in
// the low byte; -1 with errno EBADF for a descriptor that is not the
// device's, EINVAL for a request outside 80..94.
int board_gpio_ioctl(int fd, u32 request);

// On the bench the device is a 64-byte state file, board_path("/var/bench/gpio"),
// shared (mmap) between the board, the launcher and the tests. It is made
// of 16 little-endian u32 words, by index:
enum {
    BENCH_GPIO_MAGIC = 0,     // 0x50474256, the bytes "VBGP"
    BENCH_GPIO_VERSION = 1,   // 1
    BENCH_GPIO_LEDS = 2,      // LED bits, 1 = lit (BENCH_LED_*)
    BENCH_GPIO_WDT_ON = 3,    // 1 while the hardware watchdog runs
    BENCH_GPIO_WDT_LEVEL = 4, // line level: 1 after 82, 0 after 83
    BENCH_GPIO_PULSES = 5,    // level changes of the watchdog line
    BENCH_GPIO_WDT_MS = 6,    // CLOCK_MONOTONIC in ms (low 32 bits) of the
                              // last level change or start of the watchdog
    BENCH_GPIO_SVC = 7,       // service switch; set by the bench or a test
    BENCH_GPIO_ISSUE = 8,     // board issue; set by the bench or a test
    BENCH_GPIO_INITS = 9,     // requests 80 seen
    BENCH_GPIO_REQUESTS = 10, // requests seen, all kinds
    BENCH_GPIO_WORDS = 16,
};
enum : u32 {
    BENCH_GPIO_MAGIC_VALUE = 0x50474256u,
    BENCH_GPIO_LAYOUT = 1,
    BENCH_GPIO_DEFAULT_ISSUE = 1,
    BENCH_LED_RECORD = 1u << 0,
    BENCH_LED_PLAY = 1u << 1,
    BENCH_LED_MEMORY = 1u << 2,
    BENCH_LED_STATUS = 1u << 3,
};

// Bench only (no-ops on the board): reads and writes one word of the state
// file of this process's board root; reading before any open maps the file.
u32 bench_gpio_word(u32 index);
void bench_gpio_set_word(u32 index, u32 value);

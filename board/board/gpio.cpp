/*
 * Opens the GPIO device and passes it requests that carry no argument beyond their number.
 */
#include "board/gpio.h"
#include "board/hotpath.h"
#include "board/paths.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <cerrno>

int board_gpio_open()
{
    return open(board_path("/dev/devgpio").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

VMB_TICK_PATH int board_gpio_ioctl(int fd, u32 request)
{
    // Numbers outside the GPIO range fail with EINVAL and never reach the driver.
    if (request < BOARD_GPIO_FIRST || request > BOARD_GPIO_LAST) {
        errno = EINVAL;
        return -1;
    }
    return ioctl(fd, static_cast<unsigned long>(request), 0UL);
}

// The bench words do not exist on the board: reads give 0 and writes are dropped.
u32 bench_gpio_word(u32) { return 0; }
void bench_gpio_set_word(u32, u32) {}

// The GPIO device at start-up; the older build has no TLS path and so no
// random-device node to make.
#include "control/devices.h"

void _InitGpio()
{
    if (gpio_open() == 0)
        gpio_request(GPIO_INIT);
}

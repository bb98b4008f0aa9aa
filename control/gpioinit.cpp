// The GPIO device at start-up, and the TLS path's random-device node where
// the program has one (the older build leaves the hook unbound).
#include "control/devices.h"

#include "control/upper.h"

void _InitGpio()
{
    if (gpio_open() == 0)
        gpio_request(GPIO_INIT);
    if (g_ctlUpper.tls_dev_node)
        g_ctlUpper.tls_dev_node();
}

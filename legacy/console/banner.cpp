// The password screen of the older build: a framed banner, no clock.
#include "console/mnt.h"

#include "control/mainloop.h"
#include "runtime/print.h"

void uart_InitDisplay()
{
    mt_printf("\r\n################################################\r\n");
    mt_printf("     QX-Bremmark %s %s (%s)\r\n", g_ascUtilName, g_ascVersion, g_ascRevDate);
    mt_printf("     Authorized maintenance personnel only\r\n");
    mt_printf("################################################\r\n\r\n");
    mt_printf("Enter Password: ");
}

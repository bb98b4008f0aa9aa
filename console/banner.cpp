// The password screen of the main build: name, version and the clock.
#include "console/mnt.h"

#include "control/mainloop.h"
#include "runtime/print.h"
#include "runtime/bootenv.h"

void uart_InitDisplay()
{
    u8 date[3] = {0, 0, 0}, time[3] = {0, 0, 0};
    RTC_ReadTime(date, time);
    mt_printf("\r\n%s rev: %s, %s\r\n", g_ascUtilName, g_ascVersion, g_ascRevDate);
    mt_printf("DATE: %02d/%02d/%02d\n\r", date[1], date[0], date[2]);
    mt_printf("TIME: %02d:%02d:%02d\n\r", time[0], time[1], time[2]);
    mt_printf("ENTER PASSWORD: ");
}

// The board's clock from the date and time of the board-attributes order.
#include "control/boardorders.h"

#include <time.h>

#include "runtime/print.h"

int setSystemTime(const u8 t[7])
{
    struct tm tm {};
    tm.tm_sec = t[6];
    tm.tm_min = t[5];
    tm.tm_hour = t[4];
    tm.tm_mday = t[0];
    tm.tm_mon = t[1] - 1;
    tm.tm_year = t[2] < 90 ? t[2] + 100 : t[2];
    tm.tm_isdst = 0;
    const time_t now = mktime(&tm);
    set_board_clock(now);
    char text[32] = {0};
    ctime_r(&now, text);
    mt_printf("current time is %s\r\n", text);
    return 0;
}

// Boot environment (variables and flash sectors through /dev/bootenv), the
// board clock with its settable seconds offset, and the register window.
#pragma once
#include "board/types.h"

#include <ctime>
#include <sys/time.h>

// /dev/bootenv as env_getEnvFd opened it, -1 until then; forgetting it
// makes the next use open it again.
i32 bootenv_open_fd();
void bootenv_forget_fd();
// Seconds rt_gettimeofday adds (the clock step, any thread, relaxed).
void rt_set_time_diff(i32 seconds);

// The device descriptor, opened on first use; -1 when it cannot be opened
// (the next call tries again).
int env_getEnvFd();
// name and value are 256-byte buffers. index -1: by name; n >= 0: the n-th
// variable, whose name is written back into name. 0; -1 name or value
// missing or too long; -2 no device; -3 refused (value left empty).
int getbootenv(char *name, char *value, i32 index);
// 0; -1 name or value missing, name empty or a text above 255 characters;
// -2 no device; -3 refused.
int setbootenv(const char *name, const char *value);
// Size of the flash sector holding address; -1 no device; -2 failed.
i32 getflashsectorsize(u32 address);
// Flash address of the environment sector; -1 no device; -2 failed.
i32 getflashsectorenv();
// Bytes read or written as the driver answers; -1 no device; -2 failed read;
// a failed write gives the request's own result.
i32 getflashsectordata(u32 address, u32 length, void *buffer);
i32 setflashsectordata(u32 address, u32 length, const void *buffer);
// The driver's EMAC register block: 0; -1 no block; -2 no device; -3 failed.
int getemacreg(void *block);
// The boot loader's version ("board_version") or "Unknown" into a 64-byte
// buffer; the text's length.
int get_armboot_version(char *text);

int settimedifference(i32 seconds);
int rt_gettimeofday(struct timeval *tv, struct timezone *tz);
u32 RTC_ReadRtc();
// Local date {day, month 1-12, year of the century} and time {h, m, s} of
// the system clock (without the offset).
void RTC_ReadTime(u8 date[3], u8 time[3]);
// The same for a given time.
void rtc_BreakDown(time_t t, u8 date[3], u8 time[3]);
// b - a in ms; b is left normalised (borrowed second).
i32 dtimeMs(struct timeval *a, struct timeval *b);

// Window on the processor registers 0x10000000..0x101FFFFF (/dev/mem).
void buls_init();
void *buls_getregmemory_va();
u32 buls_read32_ipb(u32 address);
void buls_write32_ipb(u32 address, u32 value);

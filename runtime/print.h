// Print API: every thread prints through these into the print drivers; the
// line monitor drains them to the console. Printing never blocks.
#pragma once
#include "board/types.h"

int mt_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int mt_putstring(const void *data, u32 length);
int mt_putchar(u32 character);
int mt_getchar(u8 *out);
void mt_flush();
int vm_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int dm_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int vp_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int vm_printf_raw(const char *format, ...) __attribute__((format(printf, 1, 2)));
int ht_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int lm_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int RdPsysTrcStackLog();

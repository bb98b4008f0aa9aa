/*
 * Formats messages and queues them on three print drivers: 0 for mt_ and lm_ output, 1 for vm_,
 * dm_ and vp_, 2 for ht_. The formatted calls share prn_vprint, which builds the whole message on
 * the stack before queuing it in one piece; mt_putstring and mt_putchar skip that step and its
 * length limit. Input and its reset also work on number 0.
 */
#include "runtime/print.h"

#include "runtime/consoleops.h"
#include "runtime/lineif.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Formats prefix + text into one message of at most 2,047 characters and
// queues it on the driver. A longer text is cut and ends in "~\n\r", the
// same mark as a text cut by a full queue.
static int prn_vprint(u32 driver, const char *prefix, const char *format, va_list ap)
{
    char text[LI_MAX_TEXT];
    size_t p = 0;
    if (prefix) {
        p = std::strlen(prefix);
        std::memcpy(text, prefix, p);
    }
    // vsnprintf returns the length the full text would have had, not what it stored, and that is
    // how the cut below is noticed. A prefix uses up part of the same buffer.
    int n = std::vsnprintf(text + p, sizeof text - p, format, ap);
    if (n < 0)
        return 0;
    size_t length = p + static_cast<size_t>(n);
    if (length > sizeof text - 1) {
        length = sizeof text - 1;
        // The mark replaces the last three characters kept, so the message does not grow: with a
        // 2,048-byte buffer it sits at 2044 to 2046, before the terminator.
        text[length - 3] = '~';
        text[length - 2] = '\n';
        text[length - 1] = '\r';
    }
    return LI_PutStringPrn(driver, text, static_cast<u32>(length));
}

int mt_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = prn_vprint(0, nullptr, format, ap);
    va_end(ap);
    return r;
}

int mt_putstring(const void *data, u32 length) { return LI_PutStringPrn(0, data, length); }

int mt_putchar(u32 character) { return LI_PutCharPrn(0, character & 0xFF); }

int mt_getchar(u8 *out) { return LI_GetCharInput(0, out); }

void mt_flush() { LI_ResetInput(0); }

int vm_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = prn_vprint(1, nullptr, format, ap);
    va_end(ap);
    return r;
}

int dm_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = prn_vprint(1, nullptr, format, ap);
    va_end(ap);
    return r;
}

int vp_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = prn_vprint(1, nullptr, format, ap);
    va_end(ap);
    return r;
}

int vm_printf_raw(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = prn_vprint(1, "RAW-", format, ap);
    va_end(ap);
    return r;
}

int ht_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = prn_vprint(2, "[HTTP] ", format, ap);
    va_end(ap);
    return r;
}

// Prints only while uart_LogState gives 0; any other state is returned to the caller in place of
// the print result, and the text is dropped.
int lm_printf(const char *format, ...)
{
    int state = static_cast<int>(uart_LogState());
    if (state != 0)
        return state;
    va_list ap;
    va_start(ap, format);
    int r = prn_vprint(0, nullptr, format, ap);
    va_end(ap);
    return r;
}

int RdPsysTrcStackLog() { return 1; }

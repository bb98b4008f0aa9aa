// The mail test and TLS choice commands, which only this program's console
// table has.
#include "console/cmds.h"
#include "console/mnt.h"
#include "console/par.h"

#include "mail/smtp.h"
#include "runtime/number.h"
#include "runtime/print.h"

// Turns console words into calls on the mail code: one command starts a test mail through a
// replaceable function pointer, the other sets or shows the TLS mode.
static MntSmtpTest mnt_smtp_test = orz_smtp_test;

// The old function is returned so that a caller can put it back; fn must not be null, as
// set_smtp_msg calls it unchecked.
MntSmtpTest set_mnt_smtp_test(MntSmtpTest fn)
{
    const MntSmtpTest old = mnt_smtp_test;
    mnt_smtp_test = fn;
    return old;
}

void set_smtp_msg(par_args *block)
{
    if (block->count != 6)
        return;
    u32 msg = char2num(block->word[1]);
    u32 mode = char2num(block->word[2]) % 256;
    u32 flag = char2num(block->word[3]);
    u32 count = char2num(block->word[4]);
    // Tested before the cast to u16, so no message number is cut; mode was already reduced, for
    // example 258 to 2.
    if (msg >= 1 && msg <= 2000)
        mnt_smtp_test(static_cast<u16>(msg), static_cast<u8>(mode), static_cast<u8>(flag), count, block->word[5]);
}

void smtp_tls_set(par_args *block)
{
    static const char *const kSet[] = {"\r\n disable TLS/SSL\r\n", "\r\n enable SSL\r\n", "\r\n enable TLS\r\n",
                                       "\r\n enable SSL (port 25)\r\n", "\r\n enable TLS (port 25)\r\n"};
    static const char *const kShow[] = {"\r\n TLS/SSL disabled\r\n", "\r\n SSL enabled, port = 465\r\n",
                                        "\r\n TLS enabled, port = 587\r\n", "\r\n SSL enabled, port = 25\r\n",
                                        "\r\n TLS enabled, port = 25\r\n"};
    if (block->count == 2) {
        const char *w = block->word[1];
        // Exactly one digit: "12" fails on w[1], so mode stays within the 0 to 4 of kSet.
        if (w[0] >= '0' && w[0] <= '4' && w[1] == '\0') {
            u32 mode = static_cast<u32>(w[0] - '0');
            smtp_tls_configure(mode);
            mt_printf("%s", kSet[mode]);
        } else {
            mt_printf("\r\n tls 0|1|2|3|4\r\n");
            mt_printf("     0: disable TLS/SSL\r\n");
            mt_printf("     1: enable SSL, set port 465\r\n");
            mt_printf("     2: enable TLS, set port 587\r\n");
            mt_printf("     3: enable SSL, set port 25\r\n");
            mt_printf("     4: enable TLS, set port 25\r\n");
        }
        return;
    }
    // Any word count other than 2 ends up here.
    u32 mode = get_smtp_tls_status();
    if (mode <= 4)
        mt_printf("%s", kShow[mode]);
}

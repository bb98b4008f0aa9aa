// The older build has no console mail test: nothing is queued.
#include "mail/smtp.h"

#include "runtime/print.h"

void orz_smtp_test(u16 msg_no, u8 security, u8 attach, u32 iterations, const char *)
{
    mt_printf(">TLS TEST!! security[%d], msg[%d], flag[%d], iter[%d]\r\n", security, msg_no, attach, int(iterations));
    mt_printf("smtp> mail test: not in this build\r\n");
}

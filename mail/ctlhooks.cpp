/*
 * Passes board control's requests on to the transfer client and to the mail sender's address,
 * keeping no state of its own.
 */
#include "mail/ctlhooks.h"

#include "mail/mail.h"
#include "runtime/print.h"
#include "runtime/trace.h"

void mail_TransferInit()
{
    SpBackupFtpClientForget();
    Initialize_SpBackup_FtpCli();
}

i32 mail_BusyTransfer(i32 *state)
{
    for (int s = 0; s < SPBACKUP_SLOTS; s++) {
        if (spbackup_slot(s).cState.load(std::memory_order_acquire) != FTPCLI_C_IDLE) {
            // Loaded afresh, so the reported state can be newer than the one just tested. Slot 0
            // is a valid result; only -1 means that none is busy.
            if (state)
                *state = static_cast<i32>(spbackup_slot(s).cState.load(std::memory_order_acquire));
            return s;
        }
    }
    return -1;
}

// The sender address of a call-id set, or the default one.
void mail_TakeSender(const u8 *value, u32 length)
{
    if (value) {
        mail_set_sender(value, length);
        if (trace_switch(TR_MAIL))
            mt_printf("set : sender e-mail addr[%s], domain_name[%s]\r\n", g_sndemail, g_domain_name);
    } else {
        mail_set_default_sender();
        if (trace_switch(TR_MAIL))
            mt_printf("default : sender e-mail addr[%s], domain_name[%s]\r\n", g_sndemail, g_domain_name);
    }
}

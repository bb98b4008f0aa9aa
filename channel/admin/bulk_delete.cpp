// Removal of every user message and preamble on both volumes. The main
// build tells the mail queue while it removes, spares the message a channel
// records or the mail queue holds and traces each message it removes; the
// older build removes them all without a word.
#include "channel/admin/storage.h"

#include <cstdio>
#include <unistd.h>

#include "channel/channel.h"
#include "channel/mailq.h"
#include "control/mainloop.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"
#include "vmb_profile.h"

namespace {

constexpr bool kSparing = VMB_PROFILE_BULK_DELETE_SPARING;

bool in_use(const ChannelMailHooks &h, u16 n)
{
    // The guard first: asking the mail queue cancels the waiting mails of a
    // message, which one in use must keep.
    if (check_current_record_msg(n))
        return true;
    return h.vm_q_is_running && h.vm_q_is_running() == 1 && h.smtp_set_delete_option && h.smtp_set_delete_option(n);
}

} // namespace

void delete_all_usr_and_pre()
{
    const ChannelMailHooks &h = channel_mail();
    if (kSparing && h.set_delete_status)
        h.set_delete_status();
    static const char *const vols[2][2] = {{"/mnt/nand1/msg/%d.usr", "/mnt/nand1/msg/%d.pre"},
                                           {"/mnt/nand2/%d.usr", "/mnt/nand2/%d.pre"}};
    for (int v = 0; v < 2; v++) {
        if (v == 1)
            usleep(100);
        for (int n = 1; n <= 2000; n++) {
            if (kSparing && in_use(h, static_cast<u16>(n)))
                continue;
            for (const char *fmt : vols[v]) {
                char path[48];
                snprintf(path, sizeof path, fmt, n);
                if (!kSparing)
                    VmFileRemove(path);
                else if (remove_file(path) && fmt == vols[v][0])
                    mt_printf("%06ld v-del> usr msg[%s]\r\n", static_cast<long>(timer_ticks()), path);
            }
        }
    }
    if (kSparing && h.unset_delete_status)
        h.unset_delete_status();
}

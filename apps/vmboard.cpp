// Entry point of the main build.
#include "control/mainloop.h"
#include "console/mnt.h"
#include "mail/worker.h"

int main()
{
    // The voice channel engine reaches the mail queue through its hooks.
    mail_bind_hooks();
    g_mntServices.mail_queue_status = ShowUmsChanStatus;
    return vmboard_main();
}

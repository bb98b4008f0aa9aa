// Entry point of the main build.
#include "channel/admin/storage.h"
#include "control/mainloop.h"
#include "mail/mail.h"

int main()
{
    // The voice store asks the e-mail queue before it removes messages.
    g_storeMailHooks.queue_running = vm_q_is_running;
    return vmboard_main();
}

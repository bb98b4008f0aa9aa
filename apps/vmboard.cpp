// Entry point of the main build.
#include "control/mainloop.h"
#include "mail/worker.h"

int main()
{
    // The voice channel engine reaches the mail queue through its hooks.
    mail_bind_hooks();
    return vmboard_main();
}

// Entry point of the older build: the main build's start-up and loop, with
// the variants of its own linked in first.
#include "console/mnt.h"
#include "control/mainloop.h"
#include "web/http/http.h"

// The console reaches the web server's page access through its hook.
static void web_auth_off() { g_bAuthenticationOn = 0; }

int main()
{
    g_mntServices.web_auth_off = web_auth_off;
    return vmboard_main();
}

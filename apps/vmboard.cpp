// Entry point of the main build.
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

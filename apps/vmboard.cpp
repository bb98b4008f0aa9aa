// Entry point of the main build.
#include "apps/bind.h"
#include "control/mainloop.h"

int main()
{
    vmboard_bind();
    return vmboard_main();
}

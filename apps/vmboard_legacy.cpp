// Entry point of the older build: the main build's start-up and loop, with
// the variants of its own linked in first.
#include "apps/bind.h"
#include "control/mainloop.h"

int main()
{
    vmboard_bind();
    return vmboard_main();
}

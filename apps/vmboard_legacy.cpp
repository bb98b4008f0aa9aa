// Entry point of the older build: the main build's start-up and loop, with
// the variants of its own linked in first.
#include "control/mainloop.h"

int main()
{
    return vmboard_main();
}

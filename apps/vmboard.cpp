// Entry point of the main build.
#include "control/mainloop.h"

int main()
{
    return vmboard_main();
}

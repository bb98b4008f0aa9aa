// Memory areas for the console's memory commands.
#include "console/console.h"

// Maps nothing here: the console's memory commands come with its own work.
int BULS_Initialize() { return 0; }

// The main build's timed service has no step of its own.
#include "control/devices.h"
#include "control/idleticks.h"

void timed_service_own() {}

u32 timed_service_own_due() { return TICKS_NONE; }

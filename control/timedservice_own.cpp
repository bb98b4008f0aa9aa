// The main build's timed service has no step of its own.
#include "board/hotpath.h"
#include "control/devices.h"
#include "control/idleticks.h"

VMB_TICK_PATH void timed_service_own() {}

VMB_TICK_PATH u32 timed_service_own_due() { return TICKS_NONE; }

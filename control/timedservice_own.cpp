// The main build's timed service has no step of its own.
#include "control/devices.h"

void timed_service_own() {}

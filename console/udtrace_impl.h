// What both builds' "ud" commands share (console/udtrace_port.cpp).
#pragma once
#include "runtime/args.h"

// "ud en x" (en) or "ud dis x": with a word count other than 3 the usage
// line, with x not one of "0".."8" the caret line, each printed as it
// stands.
void ud_port_step(const par_args *block, bool en, const char *usage, const char *caret);

// The console's "ping" command: the steps in which the two programs differ
// (the options each takes beyond count, interval and wait, how the target
// becomes an address, what a reply shows), and the option finder they share.
#pragma once
#include "board/types.h"
#include "runtime/args.h"

#include <netinet/in.h>

// The text right after an option's two characters, found anywhere in the
// arguments; nullptr when no argument holds it.
const char *ping_option(const par_args *block, const char *opt);

// The usage lines of this program's own options.
void ping_usage_own();
// The address of the target and the interface to ping on; false (with its
// message printed) when there is none.
bool ping_resolve(const par_args *block, const char *target, u32 *address, u32 *iface);
// One echo request and its outcome printed; `replies` counts the answers.
void ping_once(u32 iface, const sockaddr_in &to, u32 wait_ms, bool strict, const char *target, u32 &replies);

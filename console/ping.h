// The console's "ping" command: the steps in which the two programs differ
// (the options each takes beyond count, interval and wait, how the target
// becomes an address, what a reply shows), and the option finder they share.
#pragma once
#include "board/types.h"
#include "runtime/args.h"

#include <netinet/in.h>
#include <sys/time.h>

// The text right after an option's two characters, found anywhere in the
// arguments; nullptr when no argument holds it.
const char *ping_option(const par_args *block, const char *opt);

// The usage lines of this program's own options.
void ping_usage_own();
// The interface to ping on.
u32 ping_interface(const par_args *block);
// The address of a target that is no dotted IPv4 address; false (with its
// message printed) when there is none.
bool ping_lookup(const par_args *block, const char *target, u32 *address);
// One echo request: 0 a reply (its round trip in *time where the program
// takes it), else the failure's code.
int ping_echo(u32 iface, const sockaddr_in &to, u32 wait_ms, bool strict, timeval *time);
// The line of reply number seq.
void ping_reply(const char *target, u32 seq, const timeval &time);

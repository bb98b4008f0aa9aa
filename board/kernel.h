// The kernel's tables and settings as the board reads and writes them. On
// the bench the board has its own network and IPC namespaces, so the
// settings and the routing table are its own; the mount table is the one
// the bench keeps in the board root.
#pragma once
#include <cstdio>

// Writes a kernel setting ("net/ipv4/ip_default_ttl", under /proc/sys);
// true when the whole text was written.
bool board_sysctl_write(const char *name, const char *text);
// The routing table of the board's own network stack; nullptr unreadable.
FILE *board_routes_open();
// The USB drive's device, as the mount table names it.
inline constexpr char BOARD_USB_DEVICE[] = "/dev/sda";
// The table of mounted file systems; nullptr unreadable.
FILE *board_mounts_open();
// The interface counters (/proc/net/dev); one the board root holds comes
// first, so that a bench can give its own; nullptr unreadable.
FILE *board_netdev_open();
// Makes sure the random device the TLS library reads exists (/dev/urandom,
// character device 1,9), making its node when it is missing.
void board_random_node();

// What the console and the web pages see of the agent: the accessors of
// the first port and the board's values, the console command "lldp" and
// the values of the web page's LLDP variables.
#pragma once
#include <cstddef>

#include "board/types.h"

// The port's IPv4 address as "a:b:c:d" (empty without a port); buffer of
// at least 64 bytes. Returns the buffer.
char *mnt_lldp_basic_get_chassis_id(char *buffer);
// The port's MAC as "xx:xx:xx:xx:xx:xx" (empty without a port).
char *mnt_lldp_basic_get_port_id(char *buffer);
// The advertised time-to-live (0 without a port).
u16 mnt_lldp_basic_get_ttl();
// The interface name ("" without a port), copied into the caller's buffer.
char *mnt_lldp_optional_get_port_description(char *buffer, size_t size);
u16 mnt_lldp_optional_get_system_capabilities();
// 1 with "IPv4 a.b.c.d, If number : n " in the buffer (at least 64 bytes),
// or 0 with "NULL" when there is no port.
int mnt_lldp_optional_get_management_address(char *buffer);
// 1; subtype 1, auto-negotiation, PMD capability, MAU type.
int mnt_lldp_or_802_3_get_mac_phy(u8 bytes[6]);
// 1; LLDP-MED capabilities and device type.
int mnt_lldp_or_tia_med_get_capabilties(u8 bytes[3]);
// 1; application type 1, then the advertised policy bytes.
int mnt_lldp_or_tia_med_get_network_policy(u8 bytes[4]);

// The console command; words[0] is "lldp".
void mnt_lldp_process(int count, char **words);

// The web page's LLDP variables: get_lldp_http_value (lldp/lldp.h).

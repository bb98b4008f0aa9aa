// Dotted IPv4 addresses as operators type them (console wizard, web
// settings form).
#pragma once
#include "board/types.h"

// Four decimal octets 0-255 separated by dots, nothing else: no fewer
// parts ("10", "1.2"), no leading zeros ("010.1.1.1" would read as octal
// elsewhere), no blanks. The address in host order into out when given.
bool ip_parse_dotted(const char *text, u32 *out);
// A netmask: ones from the top, then zeros only.
bool ip_mask_contiguous(u32 mask_host_order);

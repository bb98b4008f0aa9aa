// What both builds' handlers of order 0xAD share.
#pragma once
#include "board/types.h"

struct vm_q_msg;

// The value of element id of the list when it carries at least need
// bytes (its length in *got), else null.
const u8 *mail_ie_value(const u8 *list, u16 length, u8 id, u16 need, u16 *got);
// A text value up to its NUL or its length, at most 63 characters.
void mail_ie_text(char *out, const u8 *value, u16 n);
// The elements only this build reads, after the shared ones (port: from
// IE 0x18 or 25).
void mail_order_extras(const u8 *list, u16 length, vm_q_msg *out, u16 *port);
// false (with the trace) when the server is off the own subnet and no
// router is set.
bool mail_server_reachable(u8 slot, const vm_q_msg &e);

// Call-server messages: the 9-byte envelope and its element list, the
// element walkers, the one sender and the trace lines of both directions.
#pragma once
#include "board/types.h"
#include "control/ptstack/kalipcodes.h"

struct PtAddrInfo;

// Largest message (envelope and elements) that fits one queue message
// together with its address information.
constexpr u32 KALIP_MSG_MAX = 990;

// A message went with the call server's MAC, so the stack sends to the
// server's address by that MAC; the registration forgets it.
bool direct_send_on();
void forget_direct_send();

int send_kalip_msg(u32 callid, u8 code, i32 length, const u8 *data, const char *destination);
int orz_send_event_to_kesp(u8 channel, u8 code, u16 length, const u8 *data);

// Element walkers. An id of 128 and up is one byte; others are id, length,
// value. A found element may still run past the list: kalip_ie_value_len
// gives how many of its value bytes lie inside.
const u8 *search_ie(const u8 *list, u8 id, u16 length);
u16 search_ie_len(const u8 *list, u8 id, u16 length);
const u8 *SearchSubIE(const u8 *list, u8 id, u8 subId, u16 length);
u16 kalip_ie_value_len(const u8 *list, u16 length, const u8 *ie);

int MakeAddInfo_M(PtAddrInfo *out, const char *destination, u16 port);
int GetKest_MacSearch(const u32 *destination, u8 *mac);
void MacStrToHex(u8 *out, const char *text);

// Trace line of a message: "\r\n%06ld <tag> " and the bytes grouped as
// call id, slot and 02, code, length, elements.
void kalip_trace(const char *tag, const u8 *message, u32 length);

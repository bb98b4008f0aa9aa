// What both builds' deletion orders share with the ring and its worker.
#pragma once
#include "board/types.h"
#include "mail/mdq.h"

// The callee text of a header (up to its NUL within the 6 bytes) against a
// station text.
bool md_same_callee(const char field[6], const char *station);
bool md_q_empty();
long md_ticks();
u32 md_q_next(u32 i);

// Walks every message file and deletes those whose callee is one of
// array_station_phy_num[0..k], with its preamble. `skip` (may be null) keeps
// a message before its callee is looked at; `held` (may be null) keeps a
// matching one. Returns how many went.
int md_delete_callee_msgs(int k, bool (*skip)(int m, const char *path, const u8 *head), bool (*held)(u16 m));

// Fills array_station_phy_num with the stations first..end-1 (first alone
// where first == last); returns the last index filled, -1 for none.
int md_list_stations(u16 first, u16 last, u32 end);

// An order of stations first..last (type 0) or of every user message
// (type 1), staged as both builds queue it; the main build adds its channel.
md_q_entry md_order(u16 first, u16 last, u8 type);

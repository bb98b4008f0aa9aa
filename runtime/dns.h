// DNS A-record client of the console's ping command (RFC 1035).
#pragma once
#include "board/types.h"

struct dns_record {
    u32 ttl;
    u32 ip;  // host order
};

// Sends one recursive A query for the name to the server (host order) on
// UDP port 53 and collects up to max address records of the name,
// following CNAMEs. Result: the number of records (1 to max); 0 in no-wait
// mode (after 1 s); -1 no socket; -2 bind failed; -3 name missing, not a
// host name or too long (also max below 1); -4 query not sent; -5 a
// question that cannot be decoded; -6 the server answers an error for the
// name; -7 an answer that cannot be decoded; -100 nothing usable in time.
// Waits in poll() on the monotonic clock; query ids are random.
int dnsquery(u32 server, const char *name, i32 no_wait, u32 timeout_ms, dns_record *results, i32 max);

// Decodes the name at pos of the message into dotted text (at most 255
// characters and a NUL: text holds 256 bytes), following compression
// pointers. Answers the bytes the name occupies at pos (2 for a name that
// starts with a pointer), or a value below 1 for a malformed name.
int dns_copy_name(const u8 *msg, u32 msg_len, u32 pos, char *text, u32 *text_len);

// Builds the query into buf (cap bytes): its length, or -3.
int dns_makequery(u8 *buf, u32 cap, u16 id, const char *name);

// A fresh non-zero query id.
u16 dns_gettid(int next);

// Parses one received message as the answer to the query (id, name):
// 0 when it is the answer (the A records found counted in *stored, at most
// max, stored in records unless that is null; none is possible), 1 when it
// is no answer to this query (the wait goes on), or -5, -6, -7 as dnsquery.
int dns_parse_answer(const u8 *msg, u32 len, u16 id, const char *name, dns_record *records, i32 max,
                     i32 *stored);

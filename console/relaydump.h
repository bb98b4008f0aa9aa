// The relay driver's one-packet snapshot: readers over the captured frame's
// hexadecimal text and the printer of a capture (hex dump, capture time,
// decoded headers).
#pragma once
#include "board/types.h"

// Text position of byte index of the captured frame (two digits a byte).
const char *dmp_getindex(const char *text, u32 index);
// Value of one hexadecimal digit; 0 for any other character.
u32 dmp_atoi8(char digit);
// 2, 4, 6 and 8 digits as a number, the first digits most significant.
u32 dmp_atou8(const char *p);
u32 dmp_atou16(const char *p);
u32 dmp_atou24(const char *p);
u32 dmp_atou32(const char *p);

// What the operator asked of the decoder.
enum : u32 { DMP_PLAIN = 0, DMP_ESP = 1, DMP_UDPENCAP = 2 };
struct dmp_options {
    u32 type;      // DMP_*
    bool rtcp;     // the UDP payload is RTCP, else RTP
    bool decode;   // print the headers after the dump
};

// Where the printer's text goes; with pace set, a short pause follows each
// row of the hex dump so that the console's print queue keeps up.
struct dmp_sink {
    void (*put)(void *ctx, const char *text, u32 length);
    void *ctx;
    bool pace;
};

// True when the dump text holds a capture: "packet:" and something after it.
bool dmp_IsCapture(const char *text);
// Prints a capture: the hex dump of the frame, the capture time and, when
// asked, the decoded headers. No byte past the captured frame is read: the
// decoder stops at the first field the capture does not hold.
void dmp_PrintCapture(const char *text, const dmp_options &options, const dmp_sink &sink);

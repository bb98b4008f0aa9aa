// Replies of an FTP server taken line by line from what the control
// connection delivered: a multi-line reply ("230-..." up to "230 ...") is
// one reply, and two replies in one receive are two.
#pragma once
#include "board/types.h"

inline constexpr u32 FTP_REPLY_TEXT = 512;

struct FtpReplyReader {
    char in[1024];                 // received and not yet taken
    u32 len = 0;
    char text[FTP_REPLY_TEXT];     // first line of the reply being read
    int code = 0;                  // its code; 0 before its first line
    bool skip = false;             // the rest of an overlong line is dropped
    bool ends = false;             // ... and that line ends the reply
};

void ftp_reply_reset(FtpReplyReader *r);
// Where the next received bytes go and how many fit (never 0: an overlong
// line is cut to make room).
char *ftp_reply_room(FtpReplyReader *r, u32 *room);
// n bytes were received into the room.
void ftp_reply_received(FtpReplyReader *r, u32 n);
// The next whole reply: its code (100 to 599) with its first line, without
// the line end, in out; 0 when more bytes are needed; -1 for a first line
// that is no reply line (its text in out).
int ftp_reply_next(FtpReplyReader *r, char *out, u32 size);

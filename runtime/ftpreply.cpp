/*
 * Turns a byte stream into replies. The caller asks ftp_reply_room for space, reports the bytes
 * with ftp_reply_received, then calls ftp_reply_next until it returns 0 before asking for room
 * again, so that a full buffer can only mean one unfinished line. take_line keeps the code and
 * text of a reply across calls.
 */
#include "runtime/ftpreply.h"

#include <cstdio>
#include <cstring>

namespace {

int line_code(const char *line, u32 n)
{
    if (n < 3)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9')
            return 0;
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return code >= 100 && code <= 599 ? code : 0;
}

// One line of the reply being read (n counts its line end); true when it
// ends the reply.
bool take_line(FtpReplyReader *r, const char *line, u32 n)
{
    const int code = line_code(line, n);
    const bool more = n >= 4 && line[3] == '-';
    // Inside a reply only the same code without a dash ends it: after "230-Hi", neither "220 x"
    // nor "230-y" does, but "230 Done" does.
    if (r->code != 0)
        return code == r->code && !more;
    u32 t = n;
    while (t > 0 && (line[t - 1] == '\r' || line[t - 1] == '\n'))
        --t;
    if (t >= sizeof r->text)
        t = sizeof r->text - 1;
    memcpy(r->text, line, t);
    r->text[t] = 0;
    if (!code) {
        r->code = -1;
        return true;
    }
    r->code = code;
    return !more;
}

}

void ftp_reply_reset(FtpReplyReader *r)
{
    r->len = 0;
    r->code = 0;
    r->skip = false;
    r->ends = false;
    r->text[0] = 0;
}

char *ftp_reply_room(FtpReplyReader *r, u32 *room)
{
    if (r->len == sizeof r->in) {
        // A line longer than the buffer: its head counts, the rest goes.
        if (!r->skip) {
            r->ends = take_line(r, r->in, r->len);
            r->skip = true;
        }
        r->len = 0;
    }
    *room = sizeof r->in - r->len;
    return r->in + r->len;
}

void ftp_reply_received(FtpReplyReader *r, u32 n)
{
    r->len += n;
    if (r->len > sizeof r->in)
        r->len = sizeof r->in;
}

int ftp_reply_next(FtpReplyReader *r, char *out, u32 size)
{
    u32 pos = 0;
    bool whole = false;
    while (!whole && pos < r->len) {
        const char *line = r->in + pos;
        const char *eol = static_cast<const char *>(memchr(line, '\n', r->len - pos));
        if (!eol)
            break;
        const u32 n = u32(eol - line) + 1;
        pos += n;
        // The line end of an overlong line has arrived; its head was judged in ftp_reply_room, so
        // that verdict is used now.
        if (r->skip) {
            r->skip = false;
            whole = r->ends;
        } else {
            whole = take_line(r, line, n);
        }
    }
    // Bytes past the finished reply stay for the next call.
    memmove(r->in, r->in + pos, r->len - pos);
    r->len -= pos;
    if (!whole)
        return 0;
    const int code = r->code;
    snprintf(out, size, "%s", r->text);
    r->code = 0;
    r->text[0] = 0;
    return code;
}

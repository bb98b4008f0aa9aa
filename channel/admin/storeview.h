// Helpers of the console's store commands: hexadecimal dumps, the volume
// a file is on and the selector words. Shared by the files of the commands
// that each program has in its own version.
#pragma once
#include "board/types.h"
#include "runtime/print.h"

namespace admin_view {

// Bytes as two upper-case hexadecimal digits each, a line end after every
// 40th byte; one line is printed at a time.
class HexDump {
public:
    void add(const u8 *p, u32 n)
    {
        static const char digits[] = "0123456789ABCDEF";
        for (u32 i = 0; i < n; i++) {
            line_[len_++] = digits[p[i] >> 4];
            line_[len_++] = digits[p[i] & 15];
            if (++count_ % 40 == 0) {
                line_[len_++] = '\r';
                line_[len_++] = '\n';
                flush();
            }
        }
    }
    void flush()
    {
        if (len_)
            mt_printf("%.*s", int(len_), line_);
        len_ = 0;
    }

private:
    char line_[84];
    u32 len_ = 0;
    u32 count_ = 0;
};

// Dumps from the file's current position to its end in reads of `block`
// bytes, sleeping `pause_us` after each one so a long file does not flood
// the console (0: no pause).
void dump_fd(i32 fd, HexDump &d, u32 block = 480, u32 pause_us = 0);
// Opens the file and prints its path line: the descriptor at offset 0, or
// -1 when it does not open or is empty (the line is printed for that too).
i32 open_for_cat(const char *path);
// The path line and the whole file in hexadecimal, read in `block` bytes.
void cat_whole(const char *path, u32 block = 480);
void cat_header(const char *path);
// A stored message; on the first volume paced and without the last line end.
void cat_message(const char *path, bool first_volume);
// The first of the two paths that opens, into out; false when neither does.
bool pick(char *out, u32 size, const char *first, const char *second, int a, int b = 0);
const char *prompt_dir(int set);
// Selector of a letter and a digit 1 to `last` ("p3"): the digit, else 0.
int set_of(const char *sel, char letter, int last = 6);
// Removal of the first path that is there, else of the second; prints the
// outcome with the path removed, or with the last path tried.
void remove_either(const char *first, const char *second);
// Removal of system greeting `n` of `type` ("rm s<type> <n>") from
// whichever volume holds it, with its outcome printed.
void remove_greeting(int type, int n);
// Whether a greeting removed from volume (0 the first, 1 the second)
// refreshes the type's bitmap and the memory-full LED: each program's own.
bool greeting_removal_refreshes(int volume);

} // namespace admin_view

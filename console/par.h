// The console's line editor: reads one line from an input driver with echo
// on a print driver, edits it, recalls earlier lines and splits it into the
// argument block.
#pragma once
#include "board/types.h"
#include "console/console.h"

// Results of PAR_GetArguments besides 0 (a line was read).
enum {
    PAR_NO_BLOCK = -1,
    PAR_CLOSED = -4,
    PAR_IDLE = -5,
};

// Rules of a question-and-answer dialogue that owns the lines of one
// history while it runs: the editor hands it each typed character and
// leaves the line end to it.
struct par_wizard {
    i32 (*state)();           // 0: not running
    u8 (*check)(u8 c);        // 1 take and echo c; any other result drops it
};

// Earlier lines of one caller, a ring of whole argument blocks.
struct par_history {
    char *prompt;             // own copy, printed again to redraw a long line
    i32 capacity;
    i32 count;                // entries filled
    i32 current;              // the most recent entry
    par_args *entries;        // an entry with word count 0 is empty
    const par_wizard *wizard; // the dialogue whose rules apply to these lines
    // false for a line that must not be recalled (it carries a secret)
    bool (*keep)(const par_args *block);
};

// Where the editor waits for characters and how it tells time. Unit tests
// put their own; nullptr restores the input drivers and the console tick.
struct par_io {
    // As LI_WaitCharInputOn: 0 a character, -1 none within wait_ms (-1: no
    // limit), -2 the driver is closed, LI_MOVED it has left the binding
    // bound (the character is left for the reader of the new line).
    int (*wait_char)(u32 driver, u32 bound, u8 *c, i32 wait_ms);
    u32 (*ticks)();           // 10 ms ticks, wrapping
    // As LI_InputBinding; nullptr: the driver never moves.
    u32 (*binding)(u32 driver) = nullptr;
};
void par_set_io(const par_io *io);
// The console's tick: a monotonic count of 10 ms.
u32 par_ticks();

// The binding of an input driver as the editor sees it (par_io).
u32 par_binding(u32 inp);

// Waits for one key (the console's yes/no questions): 0, or -2 when the
// input driver is closed or moved to another line meanwhile.
int par_waitkey(u32 inp, u8 *c);

// c was taken from the input driver outside the editor: a CR there is an
// Enter whose LF or NUL may follow.
void par_tookchar(u32 inp, u8 c);

// Reads one line. prn < 0 echoes nothing; mask echoes '*' for every
// character but a space; lower lower-cases the line text; timeout is the
// idle limit in ticks (-1 none); history may be nullptr (no recall). A move
// of the input driver to another line ends the read as PAR_CLOSED: a line
// is typed on one line.
i32 PAR_GetArguments(i32 prn, u32 inp, u32 mask, u32 lower, par_args *block, i32 timeout, par_history *history);

// Copies a whole block; its word pointers point into the copy.
void par_assign(par_args *to, const par_args *from);

// History operations (a missing context does nothing and gives 0).
i32 par_init(par_history *h, const char *prompt, i32 capacity);
i32 par_reset(par_history *h);
i32 par_putkey(par_history *h, const par_args *block);
i32 par_getkey(par_history *h, par_args *block, i32 offset);
par_args *par_current(par_history *h);
i32 par_getindex(par_history *h, const par_args *entry);
i32 par_compare(const par_args *a, const par_args *b);
i32 par_copy(par_history *h, par_args *block, i32 index, i32 direction);
i32 par_move(par_history *h, i32 delta);
i32 par_count(par_history *h, i32 delta);

// The raw line of a block (at most 1,600 characters).
void par_rawreset(par_args *block);
i32 par_rawpush(par_args *block, char c);
void par_rawpop(par_args *block);

// Echo (nothing for prn < 0).
void par_putc(i32 prn, char c);
void par_puts(i32 prn, const char *text, u32 length);
void par_newline(i32 prn);
void par_deletechar(i32 prn);
void par_delete(i32 prn, const par_args *block);
void par_updatecmdline(i32 prn, const par_args *old_line, const par_args *new_line);
i32 par_lflongcmdline(i32 prn, const par_history *h, const par_args *block);

// 1 when more than timeout ticks passed since start (modulo 2^32); 0 for
// a timeout of -1.
i32 par_checktimeout(u32 start, i32 timeout);

// The console's line editor and its history ring (the argument splitter
// is runtime/args.h).
#include "console/par.h"

#include "runtime/lineif.h"
#include "runtime/relaxed.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Reads a line from an input driver a character at a time, echoes it to a print driver and keeps
// entered lines in a ring for the arrow keys. PAR_GetArguments drives it: next_char waits and
// watches for idling or a changed binding, recall_key handles the arrows, edit_char changes the
// text, and take_line splits it and stores it. The block holds the text twice: "line" is what gets
// split, while "raw" keeps the typed case for redrawing and comparing. The wait function, clock
// and binding come from g_io, which can be replaced, and g_crEnded carries the state of an Enter
// from one read to the next.
constexpr char BS = 8, TAB = 9, LF = 10, CR = 13, ESC = 27, DEL = 127;

int default_wait(u32 driver, u32 bound, u8 *c, i32 wait_ms)
{
    return LI_WaitCharInputOn(driver, bound, c, wait_ms);
}

const par_io kDefaultIo = {default_wait, par_ticks, LI_InputBinding};
relaxed<const par_io *> g_io{&kDefaultIo};

// A CR ended the last line of this input driver: a LF or NUL right after it
// is the rest of the same Enter (telnet sends CR LF or CR NUL).
relaxed<bool> g_crEnded[LI_DRIVERS];

// A buffer of n copies of c, at most 1,600.
void put_repeat(i32 prn, char c, i32 n)
{
    // A negative print driver means no echo, here and in the other output helpers.
    if (prn < 0 || n <= 0)
        return;
    char run[PAR_MAX_LINE];
    u32 k = static_cast<u32>(n > PAR_MAX_LINE ? PAR_MAX_LINE : n);
    std::memset(run, c, k);
    LI_PutStringPrn(static_cast<u32>(prn), run, k);
}

const par_wizard *wizard_of(const par_history *h)
{
    // A wizard counts only while its state is not 0, so callers can take nullptr as ordinary line
    // editing.
    if (!h || !h->wizard || !h->wizard->state || h->wizard->state() == 0)
        return nullptr;
    return h->wizard;
}

} // namespace

u32 par_binding(u32 inp)
{
    const par_io *io = g_io;
    return io->binding ? io->binding(inp) : 0;
}

int par_waitkey(u32 inp, u8 *c)
{
    const par_io *io = g_io;
    // The binding is noted before the wait. If the driver serves another line afterwards, the key
    // belongs to someone else and the caller gets -2 instead.
    const u32 bound = par_binding(inp);
    for (;;) {
        int r = io->wait_char(inp, bound, c, -1);
        if (r == LI_MOVED || par_binding(inp) != bound)
            return -2;
        if (r == 0 || r == -2) {
            // The key is recorded so that, after a CR, the next line read drops the LF or NUL that
            // completes the same Enter.
            if (r == 0)
                par_tookchar(inp, *c);
            return r;
        }
    }
}

void par_tookchar(u32 inp, u8 c)
{
    if (inp < LI_DRIVERS)
        g_crEnded[inp] = c == CR;
}

// Just the pointer is kept, so the object must live as long as it is in use. A line read already
// under way stays with the one it started with.
void par_set_io(const par_io *io) { g_io = io ? io : &kDefaultIo; }

static u32 monotonic_ticks()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // One second is 100 ticks and 10,000,000 ns is one tick. The 32-bit count wraps after about
    // 497 days, so times must be compared by unsigned difference.
    return static_cast<u32>(static_cast<u64>(t.tv_sec) * 100u + static_cast<u64>(t.tv_nsec) / 10000000u);
}

// The bench may start the count anywhere (VMB_CONSOLE_TICK_START), to see
// the idle limit work across its wrap.
u32 par_ticks()
{
    static const u32 shift = [] {
        const char *e = std::getenv("VMB_CONSOLE_TICK_START");
        // The offset is fixed at the first call, making the count begin at the given value.
        // Unsigned wrap makes this work even when the start is below the current clock.
        return e ? static_cast<u32>(std::strtoul(e, nullptr, 10)) - monotonic_ticks() : 0u;
    }();
    return monotonic_ticks() + shift;
}

i32 par_checktimeout(u32 start, i32 timeout)
{
    if (timeout == -1)
        return 0;
    // Unsigned subtraction stays right across the wrap: a start of 4294967290 and a clock of 5
    // give 11 ticks.
    u32 elapsed = static_cast<const par_io *>(g_io)->ticks() - start;
    return elapsed > static_cast<u32>(timeout) ? 1 : 0;
}

// ---- splitting -------------------------------------------------------------

void par_assign(par_args *to, const par_args *from)
{
    if (!to || !from || to == from)
        return;
    // The words point into the source's own line, so a plain copy would leave them aimed at the
    // old block. Each one is moved to the same distance inside the new line, and a word that
    // points elsewhere becomes nullptr.
    std::memcpy(to, from, sizeof *to);
    for (i32 i = 0; i < PAR_MAX_WORDS; i++) {
        const char *w = from->word[i];
        if (w >= from->line && w <= from->line + PAR_MAX_LINE)
            to->word[i] = to->line + (w - from->line);
        else
            to->word[i] = nullptr;
    }
}

// ---- raw line --------------------------------------------------------------

void par_rawreset(par_args *block)
{
    block->raw[0] = '\0';
    block->rawlen = 0;
}

i32 par_rawpush(par_args *block, char c)
{
    // Leading spaces are left out of the raw text, so it can be shorter than the line. A refused
    // character returns 0, an accepted one the new length.
    if ((c == ' ' && block->rawlen == 0) || block->rawlen >= PAR_MAX_LINE)
        return 0;
    block->raw[block->rawlen++] = c;
    block->raw[block->rawlen] = '\0';
    return block->rawlen;
}

void par_rawpop(par_args *block)
{
    if (block->rawlen > 0)
        block->raw[--block->rawlen] = '\0';
}

// ---- history ---------------------------------------------------------------

i32 par_init(par_history *h, const char *prompt, i32 capacity)
{
    if (!h || capacity < 1)
        return -1;
    const char *text = prompt ? prompt : "";
    // Both new buffers are obtained before anything old is freed, so on failure the history stays
    // as it was. It also lets a caller pass the history's own prompt.
    char *copy = static_cast<char *>(std::malloc(std::strlen(text) + 1));
    // Zeroed memory gives the new entries a word count of 0, which is how par_putkey recognises a
    // free slot.
    auto *ring = static_cast<par_args *>(std::calloc(static_cast<size_t>(capacity), sizeof(par_args)));
    if (!copy || !ring) {
        std::free(copy);
        std::free(ring);
        return -2;
    }
    std::strcpy(copy, text);
    i32 keep = 0;
    if (h->entries && h->count > 0) {
        keep = h->count < capacity ? h->count : capacity;
        for (i32 k = 0; k < keep; k++) {
            // Copies the newest lines, oldest first. With a full ring of 10 and current 3, k = 0
            // gives -6, which becomes slot 4, the oldest. Adding the capacity is needed because %
            // keeps the minus sign.
            i32 from = ((h->current - (keep - 1) + k) % h->capacity + h->capacity) % h->capacity;
            par_assign(&ring[k], &h->entries[from]);
        }
    }
    std::free(h->prompt);
    std::free(h->entries);
    h->prompt = copy;
    h->entries = ring;
    h->capacity = capacity;
    h->count = keep;
    h->current = keep > 0 ? keep - 1 : 0;
    return 0;
}

i32 par_reset(par_history *h)
{
    if (!h)
        return 0;
    h->count = 0;
    h->current = 0;
    // The word counts must go back to 0 as well, or par_putkey would find no free slot in the
    // emptied ring. The prompt, the buffer and the capacity stay.
    for (i32 i = 0; h->entries && i < h->capacity; i++) {
        h->entries[i].count = 0;
        h->entries[i].line[0] = '\0';
        par_rawreset(&h->entries[i]);
    }
    return 0;
}

i32 par_putkey(par_history *h, const par_args *block)
{
    // A block without words is refused, since its count of 0 would make the stored entry look like
    // a free slot.
    if (!h || !h->entries || !block || block->count < 1)
        return 0;
    i32 at = -1;
    // While there is room, the search for a free slot starts at the newest entry and goes round
    // the ring. This does not raise h->count; the caller does so with par_count.
    if (h->count < h->capacity) {
        for (i32 k = 0; k < h->capacity && at < 0; k++) {
            i32 i = (h->current + k) % h->capacity;
            if (h->entries[i].count == 0)
                at = i;
        }
    }
    if (at < 0)
        at = (h->current + 1) % h->capacity;   // the oldest
    par_assign(&h->entries[at], block);
    h->current = at;
    return 1;
}

i32 par_getkey(par_history *h, par_args *block, i32 offset)
{
    if (!h)
        return 0;
    if (h->count < 1 || !h->entries)
        return -1;
    // The offset wraps over the filled entries, not the capacity. With 4 entries, current 1 and
    // offset -3 the remainder is -2, and adding 4 gives entry 2. The newest entry itself does not
    // move.
    i32 i = (h->current + offset) % h->count;
    if (i < 0)
        i += h->count;
    if (block)
        par_assign(block, &h->entries[i]);
    return i;
}

par_args *par_current(par_history *h)
{
    if (!h || h->count < 1 || !h->entries)
        return nullptr;
    return &h->entries[h->current];
}

i32 par_getindex(par_history *h, const par_args *entry)
{
    if (!h || !entry)
        return -1;
    if (!h->entries || entry < h->entries || entry >= h->entries + h->capacity)
        return -2;
    return static_cast<i32>(entry - h->entries);
}

i32 par_compare(const par_args *a, const par_args *b)
{
    if (!a || !b)
        return 1;
    // The raw texts are compared, so lines that differ only in case count as different even when
    // the read lower-cases them.
    return std::strcmp(a->raw, b->raw) == 0 ? 0 : 1;
}

i32 par_copy(par_history *h, par_args *block, i32 index, i32 direction)
{
    if (!h || !block || !h->entries)
        return 0;
    if (index >= h->capacity)
        return 0;
    // A negative index means the current entry. Direction 1 stores the block in the ring and
    // another value reads from it; neither changes the count or the current position.
    par_args *entry = &h->entries[index < 0 ? h->current : index];
    if (direction == 1)
        par_assign(entry, block);
    else
        par_assign(block, entry);
    return 1;
}

i32 par_move(par_history *h, i32 delta)
{
    if (!h)
        return -1;
    i32 c = h->current + delta;
    if (c < 0)
        c = -c;
    if (c >= h->capacity)
        c %= h->capacity;
    h->current = c;
    return c;
}

i32 par_count(par_history *h, i32 delta)
{
    if (!h)
        return 0;
    // Only a positive delta changes the count, which stops at the capacity; 0 or less just reads
    // it.
    if (delta > 0) {
        h->count += delta;
        if (h->count > h->capacity)
            h->count = h->capacity;
    }
    return h->count;
}

// ---- echo ------------------------------------------------------------------

void par_putc(i32 prn, char c)
{
    if (prn >= 0)
        LI_PutCharPrn(static_cast<u32>(prn), static_cast<u8>(c));
}

void par_puts(i32 prn, const char *text, u32 length)
{
    if (prn >= 0 && length)
        LI_PutStringPrn(static_cast<u32>(prn), text, length);
}

void par_newline(i32 prn) { par_puts(prn, "\n\r", 2); }

void par_deletechar(i32 prn) { par_puts(prn, "\b \b", 3); }

void par_delete(i32 prn, const par_args *block)
{
    i32 n = block->rawlen < PAR_MAX_LINE ? block->rawlen : PAR_MAX_LINE;
    // A backspace only moves the cursor, so the text is overwritten with blanks between two runs
    // of backspaces, leaving the cursor where the text began.
    put_repeat(prn, BS, n);
    put_repeat(prn, ' ', n);
    put_repeat(prn, BS, n);
}

void par_updatecmdline(i32 prn, const par_args *old_line, const par_args *new_line)
{
    if (old_line)
        put_repeat(prn, BS, old_line->rawlen);
    par_puts(prn, new_line->raw, static_cast<u32>(new_line->rawlen));
    if (old_line && old_line->rawlen > new_line->rawlen) {
        // A shorter new text leaves the old tail on the screen. Going from 10 to 6 characters, 4
        // blanks cover it and 4 backspaces return the cursor to the end of the new text.
        i32 d = old_line->rawlen - new_line->rawlen;
        put_repeat(prn, ' ', d);
        put_repeat(prn, BS, d);
    }
}

i32 par_lflongcmdline(i32 prn, const par_history *h, const par_args *block)
{
    if (!h || !h->prompt)
        return 0;
    i32 plen = static_cast<i32>(std::strlen(h->prompt));
    // Assumes 80 columns: backspaces can't be relied on to climb back over a wrapped row, so a
    // long line is left standing and the prompt starts a new one. With a prompt of 8 characters
    // this begins at 72. A result of 1 tells the caller not to erase.
    if (block->rawlen < 80 - plen)
        return 0;
    par_newline(prn);
    par_puts(prn, h->prompt, static_cast<u32>(plen));
    return 1;
}

// ---- the editor ------------------------------------------------------------

namespace {

enum Dir { NONE, UP, DOWN };

struct editor {
    i32 prn;
    par_args *block;
    par_history *h;
    i32 length = 0;          // characters in the line text
    // Set by ESC and by '[' as an arrow key sequence arrives; edit_char clears both.
    bool esc = false, bracket = false;
    Dir last = NONE;
    // Distance from the newest entry for the next recall: 0 is the newest, -1 the one before it.
    i32 offset = 0;
    // The newest entry's index, noted at the first recall to tell when the ring has gone full
    // circle; -1 before that.
    i32 saved = -1;

    void recall(bool up)
    {
        i32 step = 0;
        Dir before = last;
        last = up ? UP : DOWN;
        // The offset already points one beyond the entry shown, so turning round has to skip back
        // over it. After two Ups the offset is -2; Down makes it -1 with a step of 1, which
        // recalls the newest entry, 0.
        if (up && before == DOWN) {
            last = NONE;
            step = -1;
            offset -= 1;
        } else if (!up && before == UP) {
            last = NONE;
            step = 1;
            offset += 1;
        }
        par_args scratch;
        i32 index = par_getkey(h, &scratch, offset + step);
        // An entry equal to the line on the screen is not redrawn, but the offset still moves on
        // below, so the next press reaches a different place.
        if (index >= 0 && par_compare(&scratch, block) != 0) {
            // A move by 0 changes nothing and returns the current index.
            if (saved < 0)
                saved = par_move(h, 0);
            if (offset + step != 0 && index == saved) {
                // Every entry was shown once: back to an empty line.
                if (!par_lflongcmdline(prn, h, block))
                    par_delete(prn, block);
                par_rawreset(block);
                length = 0;
                offset = 0;
                return;
            }
            if (par_lflongcmdline(prn, h, block))
                par_puts(prn, scratch.raw, static_cast<u32>(scratch.rawlen));
            else
                par_updatecmdline(prn, block, &scratch);
            par_assign(block, &scratch);
            // The line gets the entry's raw text, because par_assign copied the split version and
            // further typing must continue from whole text.
            std::memcpy(block->line, scratch.raw, static_cast<size_t>(scratch.rawlen) + 1);
            length = scratch.rawlen;
        }
        offset += step;
        offset += up ? -1 : 1;
    }
};

// The line was not taken: the block holds no words.
i32 no_line(par_args *block, i32 why)
{
    for (auto &w : block->word)
        w = nullptr;
    block->count = 0;
    return why;
}

// Where a line's characters come from, and when the last one came.
struct line_input {
    const par_io *io;
    u32 inp;
    i32 timeout;
    u32 last_char;
    u32 bound;                 // the line the input driver had at the start
    relaxed<bool> *cr_ended;
};

// The next character (0), nothing yet (1), or why the read ends
// (PAR_CLOSED, PAR_IDLE).
i32 next_char(line_input &in, u8 *uc)
{
    if (par_binding(in.inp) != in.bound)
        return PAR_CLOSED;
    i32 wait_ms = -1;
    if (in.timeout != -1) {
        // Idle time runs from the last character received, not from the start of the line, so keys
        // that are passed over also keep the session alive.
        u32 elapsed = in.io->ticks() - in.last_char;
        if (elapsed > static_cast<u32>(in.timeout))
            return PAR_IDLE;
        // Wake just after the limit has passed.
        u64 left = static_cast<u64>(static_cast<u32>(in.timeout) - elapsed + 1) * 10u;
        // For a limit of 100 ticks with 40 gone this waits 610 ms. A longer wait than an i32 holds
        // is cut short; waking early is harmless, as the caller loops and the limit is tested
        // again.
        wait_ms = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(left);
    }
    int r = in.io->wait_char(in.inp, in.bound, uc, wait_ms);
    if (r == -2 || r == LI_MOVED)
        return PAR_CLOSED;
    if (r != 0)
        return 1;
    in.last_char = in.io->ticks();
    if (in.cr_ended && *in.cr_ended) {
        *in.cr_ended = false;
        // The mark is cleared by whatever comes first after the CR, so a later LF of its own still
        // ends a line.
        if (*uc == LF || *uc == 0)
            return 1;
    }
    return 0;
}

// The keys of the history recall (ESC [ A, ESC [ B) and those passed over;
// true when c was one of them.
bool recall_key(editor &e, char c)
{
    if (c == TAB)
        return true;
    if ((c == 'C' || c == 'D') && (e.esc || e.bracket))
        return true;
    // Without a history there is nothing to recall, so ESC and '[' then reach edit_char as
    // ordinary characters.
    if (e.h && c == ESC) {
        e.esc = true;
        return true;
    }
    if (e.h && c == '[') {
        e.bracket = true;
        return true;
    }
    if (e.esc && e.bracket && (c == 'A' || c == 'B')) {
        e.recall(c == 'A');
        return true;
    }
    return false;
}

enum class line_step { more, enter, full };

// One character of the line: the end of the line, a deletion, or one more
// character echoed (a star while masked; the wizard's question may refuse it).
line_step edit_char(editor &e, u8 uc, u32 mask, u32 lower, relaxed<bool> *cr_ended)
{
    const char c = static_cast<char>(uc);
    // An edited character ends a recall in progress, so the next arrow key starts again at the
    // newest entry.
    e.esc = e.bracket = false;
    e.last = NONE;
    e.offset = 0;
    e.saved = -1;
    const par_wizard *wiz = wizard_of(e.h);
    if (c == LF || c == CR) {
        if (wiz && wiz->state() == 9)
            return line_step::more;   // the last question takes a key, not a line
        if (c == CR && cr_ended)
            *cr_ended = true;
        return line_step::enter;
    }
    // Most terminals send DEL for their Backspace key.
    if (c == BS || c == DEL) {
        // The length test keeps a backspace from eating into the prompt. The raw text may already
        // be empty if just leading spaces remain, and par_rawpop then does nothing.
        if (e.length > 0) {
            par_deletechar(e.prn);
            par_rawpop(e.block);
            e.block->line[--e.length] = '\0';
        }
        return line_step::more;
    }
    // A space is not masked. While a wizard runs, a masked character skips its check.
    if (mask && c != ' ') {
        par_putc(e.prn, '*');
    } else if (wiz) {
        if (wiz->check(uc) != 1)
            return line_step::more;
        par_putc(e.prn, c);
    } else {
        par_putc(e.prn, c);
    }
    par_rawpush(e.block, c);
    e.block->line[e.length++] = lower ? static_cast<char>(std::tolower(uc)) : c;
    e.block->line[e.length] = '\0';
    // A line that reaches the limit is handed over at once without waiting for Enter, which keeps
    // the closing NUL inside the buffer.
    return e.length >= PAR_MAX_LINE ? line_step::full : line_step::more;
}

// The line read: split into words and kept in the history unless it
// repeats the newest entry or the history's keep refuses it.
void take_line(editor &e, bool by_enter)
{
    par_args *block = e.block;
    par_history *history = e.h;
    if (by_enter && !wizard_of(history))
        par_newline(e.prn);
    block->line[e.length] = '\0';
    // The split comes first, since keep and the ring work on the words. The comparison uses the
    // raw text and is made against the newest entry alone, so an older duplicate is stored again.
    par_parse(block);
    if (block->count > 0 && history && (!history->keep || history->keep(block))) {
        par_args *recent = par_current(history);
        if (!recent || par_compare(block, recent) != 0) {
            par_putkey(history, block);
            par_count(history, 1);
        }
    }
}

} // namespace

i32 PAR_GetArguments(i32 prn, u32 inp, u32 mask, u32 lower, par_args *block, i32 timeout, par_history *history)
{
    if (!block)
        return PAR_NO_BLOCK;
    for (auto &w : block->word)
        w = nullptr;
    block->count = 0;
    block->line[0] = '\0';
    par_rawreset(block);

    // Read once, so the clock and the wait function stay the same for the whole line even if
    // par_set_io runs meanwhile.
    const par_io *io = g_io;
    editor e{prn, block, history};
    // The binding noted here is checked before and by each wait; if it changes, the read ends with
    // PAR_CLOSED. A driver number out of range gets no CR mark.
    line_input in{io, inp, timeout, io->ticks(), par_binding(inp), inp < LI_DRIVERS ? &g_crEnded[inp] : nullptr};
    for (;;) {
        u8 uc;
        const i32 r = next_char(in, &uc);
        // On a closed or idle line the characters typed so far are not split or put in the
        // history, and the caller sees a word count of 0.
        if (r < 0)
            return no_line(block, r);
        if (r != 0 || recall_key(e, static_cast<char>(uc)))
            continue;
        const line_step s = edit_char(e, uc, mask, lower, in.cr_ended);
        if (s != line_step::more) {
            take_line(e, s == line_step::enter);
            return 0;
        }
    }
}

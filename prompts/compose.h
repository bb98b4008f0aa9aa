// The composer contract. A composer is a pure function of the nation, the
// phrase code and the order's argument bytes: it fills a sentence (a local,
// bounded prompt list) through a bounded reader of the arguments and names
// its outcome. One finishing step then hands the list to the channel, asks
// whether every prompt exists, starts the play or sends the events.
#pragma once
#include "board/types.h"

#include <vector>

// Longest sentence; the whole-set listing takes prompts up to its own bound.
constexpr u16 PPT_SENTENCE_MAX = 255;
constexpr u16 PPT_LIST_MAX = 999;

enum class PptOutcome : u8 {
    Play,       // existence check, then play or events 166 and 164
    PlayListed, // every listed prompt was just opened: no check
    Refuse,     // reset, events 166 and 164, whatever the files are
    EndOnly,    // reset and event 164 alone
};

struct RoleFamily;

struct PptSentence {
    const RoleFamily *role = nullptr;   // the family whose hooks compose
    u8 nation = 255;
    u16 phrase = 0;
    u16 nbytes = 0;          // argument bytes and the set byte
    u8 set = 0;
    const u8 *args = nullptr;
    u16 nargs = 0;           // argument bytes before the set byte
    u16 cap = PPT_SENTENCE_MAX;
    u16 count = 0;
    u16 list[PPT_LIST_MAX];
    u16 fallback = 0;        // a single prompt tried when the list is missing
    PptOutcome outcome = PptOutcome::Play;
    bool overflow = false;

    // Appends a prompt; past the bound the sentence is refused, never cut.
    void add(u16 prompt)
    {
        if (count < cap)
            list[count++] = prompt;
        else
            overflow = true;
    }
    // True when the order carries at least n argument bytes; otherwise the
    // sentence is refused (nothing is read past the body).
    bool need(u16 n)
    {
        if (nargs >= n)
            return true;
        outcome = PptOutcome::Refuse;
        return false;
    }
    // Argument byte i; 0 beyond the arguments (callers test need() first).
    u8 arg(u16 i) const { return i < nargs ? args[i] : 0; }
    u16 arg16(u16 i) const { return static_cast<u16>((arg(i) << 8) | arg(static_cast<u16>(i + 1))); }
    void refuse() { outcome = PptOutcome::Refuse; }
    void end_only() { outcome = PptOutcome::EndOnly; }
};

using PptCompose = void (*)(PptSentence &s);

// Composer signature of the phrase tables: (channel, nbytes, arguments at
// offset 5 of the order, prompt set, phrase code) → result of the play start
// or of the last event sent.
using ppt_composer = u32 (*)(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
// Family dispatcher: (channel, order at its code byte).
using ppt_family = u32 (*)(u8 ch, const u8 *order);

// Fills a sentence for the nation and the order's fields.
void ppt_sentence_init(PptSentence &s, u8 nation, u16 nbytes, const u8 *args, u8 set, u16 phrase);
// The finishing step of every composer on the channel.
u32 ppt_finish(u8 ch, PptSentence &s);
// Composes with the set's own nation and finishes.
u32 ppt_speak(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase, PptCompose compose);
// The same with the rules of a given nation, whatever the set's.
u32 ppt_speak_as(u8 nation, u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase, PptCompose compose);

// Fields of a play-prompt order, read within its body.
struct PptOrder {
    u16 length;   // L, the body length
    u16 phrase;
    u16 nbytes;   // L - 2
    u8 set;
};
// False for a body without a whole phrase code (L below 2).
bool ppt_read_order(const u8 *order, PptOrder *out);
// Reads the order and checks the channel as every dispatcher does: false
// (after its console line) when the order cannot be composed.
bool ppt_take_order(u8 ch, const u8 *order, PptOrder *out);
// Each program's own step of the play-prompt order before it is routed:
// the order to route (order itself, or a copy in *copy), with *o as it
// then reads.
u8 *ppt_order_own(PptOrder *o, u8 *order, std::vector<u8> *copy);

// Digit strings: two nibbles a byte, high first; 0 a filler, 1-9 the digit,
// 10 zero, 11 star, 12 hash; 13-15 make the string invalid.
bool ppt_digits_valid(const u8 *bytes, u16 n);
// Appends the digit prompts by the nation's rule (47 and 89 have their own
// zero, 47 its own star and hash); the string must be valid.
void ppt_add_digits(PptSentence &s, const u8 *bytes, u16 n, u8 nation);
// Thousands (unit 113) or hundreds (unit 112) of a number: the digit word
// (84 + n), then the unit; nothing for none. Some languages say the unit
// alone for one (say_one false).
void ppt_add_multiple(PptSentence &s, u16 n, u16 unit, bool say_one = true);
// The IP address sentence: 62, then the four argument bytes, each in the
// words of `byte`, with 138 between them (nothing without four bytes).
void ppt_add_ip_address(PptSentence &s, void (*byte)(PptSentence &s, u8 value));

// Element lists (id, length, value; ids of 128 and up stand alone), walked
// within their bytes. An element that runs past the list makes the whole
// list unusable (false). The first element of each id 1 to 4 is kept.
struct PptElement {
    const u8 *value = nullptr;   // null: absent
    u8 length = 0;
};
bool ppt_walk_elements(const u8 *list, u16 n, PptElement found[5]);

// The composers of the order's own table.
void compose_play_start(PptSentence &s);
void compose_play_all(PptSentence &s);
void compose_enter_pwd(PptSentence &s);

// Base phrase table and nation dispatch.
ppt_composer ppt_base_route(u16 phrase, u16 nbytes, u8 nation);
ppt_family ppt_nation_family(u8 nation);
// Highest prompt number of the whole-set listing.
extern const u16 ppt_play_all_last;
// True for a prompt set whose nation picks the rules it is spoken by.
bool ppt_set_has_nation(u8 set);
// The nation of a set whose prompt.ver matches no nation row, given what
// it had before the reload.
u8 ppt_unmatched_nation(u8 set, u8 before);

// The single prompt, the whole set and the enter-password sentence.
u32 orz_ppt_play_start(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 orz_ppt_PLAY_ALL(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 orz_ppt_PLAY_ENTER_PWD(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);

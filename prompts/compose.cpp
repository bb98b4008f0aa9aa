// The finishing step of every composer and the reading of the order.
#include "prompts/compose.h"

#include "channel/channel.h"
#include "control/kalipmsg.h"
#include "prompts/prompts.h"
#include "runtime/print.h"

void ppt_sentence_init(PptSentence &s, u8 nation, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    s.role = nullptr;
    s.nation = nation;
    s.phrase = phrase;
    s.nbytes = nbytes;
    s.set = set;
    // Only the pointer is kept, so the order's bytes must stay in place until the composer has
    // run.
    s.args = args;
    // nbytes counts the set byte behind the arguments. The test for 0 keeps the subtraction from
    // wrapping to 65535.
    s.nargs = nbytes ? static_cast<u16>(nbytes - 1) : 0;
    s.cap = PPT_SENTENCE_MAX;
    s.count = 0;
    s.fallback = 0;
    s.outcome = PptOutcome::Play;
    s.overflow = false;
}

// Events 166 and 164 (or 164 alone) for a sentence that is not played.
static u32 _NotPlayed(u8 ch, u16 phrase, bool missing)
{
    // The channel's flags are reset before the events go out. The event data is the message type
    // and the phrase code, high byte first; the result is that of the play-ended event, which is
    // sent in both cases.
    init_channel_flags(ch);
    const u8 ev[3] = {MSG_TYPE_PROMPT, static_cast<u8>(phrase >> 8), static_cast<u8>(phrase)};
    if (missing)
        orz_send_event_to_kesp(ch, KLP_EVT_FILE_NOT_FOUND, sizeof ev, ev);
    return static_cast<u32>(orz_send_event_to_kesp(ch, KLP_EVT_PLAY_ENDED, sizeof ev, ev));
}

u32 ppt_finish(u8 ch, PptSentence &s)
{
    // The list goes to the channel first in every case: whatever ran on the
    // channel ends before the new sentence is played or refused.
    orz_set_prompt_list(ch, s.list, s.overflow ? 0 : s.count);
    if (s.overflow || s.outcome == PptOutcome::Refuse)
        return _NotPlayed(ch, s.phrase, true);
    if (s.outcome == PptOutcome::EndOnly)
        return _NotPlayed(ch, s.phrase, false);
    // This outcome plays the list without asking whether its prompts exist; only an empty list is
    // turned down.
    if (s.outcome == PptOutcome::PlayListed) {
        if (s.count == 0)
            return _NotPlayed(ch, s.phrase, true);
    } else if (!check_all_ppt_exist(ch, s.set)) {
        if (!s.fallback)
            return _NotPlayed(ch, s.phrase, true);
        // One missing prompt drops the whole sentence for the single fallback prompt. The check is
        // given only the channel and the set, so the new list has to be on the channel before it
        // is asked again.
        s.list[0] = s.fallback;
        s.count = 1;
        orz_set_prompt_list(ch, s.list, s.count);
        if (!check_all_ppt_exist(ch, s.set))
            return _NotPlayed(ch, s.phrase, true);
    }
    orz_chan[ch].msg_num = s.phrase;
    return static_cast<u32>(set_channel_flag_to_play(ch, MSG_TYPE_PROMPT, s.set, orz_chan[ch].prompt_list[0]));
}

// The nation is passed apart from the set, so a caller can speak by one nation's rules with the
// prompts of any set.
u32 ppt_speak_as(u8 nation, u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase, PptCompose compose)
{
    PptSentence s;
    ppt_sentence_init(s, nation, nbytes, args, set, phrase);
    compose(s);
    return ppt_finish(ch, s);
}

u32 ppt_speak(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase, PptCompose compose)
{
    return ppt_speak_as(get_nation_id(set), ch, nbytes, args, set, phrase, compose);
}

// The length in bytes 1 and 2 counts what follows them: phrase code, arguments, set. With length 5
// the phrase is at 3 and 4, the arguments at 5 and 6 and the set at 7, and nbytes is 3. The buffer
// must hold length + 3 bytes. On false, out is left untouched.
bool ppt_read_order(const u8 *order, PptOrder *out)
{
    const u16 length = static_cast<u16>((order[1] << 8) | order[2]);
    if (length < 2)
        return false;
    out->length = length;
    out->phrase = static_cast<u16>((order[3] << 8) | order[4]);
    out->nbytes = static_cast<u16>(length - 2);
    // A body of the phrase code alone asks the whole of set 1 for phrase 241;
    // for any other phrase its last byte (the code's low byte) is the set.
    out->set = (out->phrase == 241 && out->nbytes == 0) ? 1 : order[length + 2];
    return true;
}

bool ppt_take_order(u8 ch, const u8 *order, PptOrder *out)
{
    // The channel is checked before it indexes the connection table, and the pointer before the
    // order is read. A false result sends no event; at most it prints a line.
    if (ch >= ORZ_MAX_CHANNEL || !order)
        return false;
    if (g_uiConId[ch] < 0) {
        mt_printf("F> dsp[%d] is not ready to play prompt message\r\n", ch);
        return false;
    }
    if (!ppt_read_order(order, out)) {
        mt_printf("F> prompt order without a phrase code (length %d) dropped\r\n",
                  (order[1] << 8) | order[2]);
        return false;
    }
    return true;
}

// Each byte holds two digits, and each half may be 0 to 12. No bytes at all count as valid, so a
// caller that needs a number must test for that itself.
bool ppt_digits_valid(const u8 *bytes, u16 n)
{
    for (u16 i = 0; i < n; i++)
        if ((bytes[i] >> 4) > 12 || (bytes[i] & 0x0F) > 12)
            return false;
    return true;
}

// With n = 3 the words are 87 and the unit. For 1 the unit stands alone unless say_one asks for 85
// before it, and for 0 nothing is said.
void ppt_add_multiple(PptSentence &s, u16 n, u16 unit, bool say_one)
{
    if (!n)
        return;
    if (n > 1 || say_one)
        s.add(static_cast<u16>(84 + n));
    s.add(unit);
}

// The caller gives the speaker of a single byte, so each nation can say numbers its own way; the
// opening 62 and the 138 between the bytes are the same for all.
void ppt_add_ip_address(PptSentence &s, void (*byte)(PptSentence &s, u8 value))
{
    if (!s.need(4))
        return;
    s.add(62);
    for (u16 i = 0; i < 4; i++) {
        if (i)
            s.add(138);
        byte(s, s.arg(i));
    }
}

void ppt_add_digits(PptSentence &s, const u8 *bytes, u16 n, u8 nation)
{
    const u16 zero = (nation == 47 || nation == 89) ? 83 : 84;
    const u16 star = nation == 47 ? 238 : 53;
    const u16 hash = nation == 47 ? 239 : 56;
    for (u32 i = 0; i < 2u * n; i++) {
        const u8 d = (i & 1) ? (bytes[i / 2] & 0x0F) : (bytes[i / 2] >> 4);
        // The high half is said first. 0 is filler and is skipped, while a spoken zero is stored
        // as 10, so 0x1A 0xB0 gives 85, 84, 53 outside nations 47 and 89. A value above 12 would
        // be said as 12 is, hence ppt_digits_valid beforehand.
        if (d != 0)
            s.add(d <= 9 ? static_cast<u16>(84 + d) : d == 10 ? zero : d == 11 ? star : hash);
    }
}

// Collects elements 1 to 4 by id; found[0] stays empty. The values point into list and live no
// longer than it does. After a false result, found may already hold the elements read before the
// break.
bool ppt_walk_elements(const u8 *list, u16 n, PptElement found[5])
{
    for (int i = 0; i < 5; i++)
        found[i] = PptElement{};
    u32 at = 0;
    while (at < n) {
        const u8 id = list[at];
        // Ids from 128 up are one byte without length or value.
        if (id >= 128) {
            at++;
            continue;
        }
        // The first test keeps the length byte itself inside the list before it is read; the
        // second does so for the value.
        if (at + 1 >= n || at + 2u + list[at + 1] > n)
            return false;
        const u8 length = list[at + 1];
        // The first element of an id wins and later ones are passed over, as are the ids not
        // collected. One of length 0 counts as found, because its value pointer is set.
        if (id >= 1 && id <= 4 && !found[id].value)
            found[id] = PptElement{list + at + 2, length};
        at += 2u + length;
    }
    return true;
}

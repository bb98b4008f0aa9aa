// Away, forwarding and caller sentences; several exist only in the Korean
// form, which the base table picks for nation 47.
#include "prompts/base.h"

namespace {

void _Add(PptSentence &s, std::initializer_list<u16> prompts)
{
    for (u16 p : prompts)
        s.add(p);
}

// True for at least one digit byte whose halves are all in range. The empty case is tested here
// because ppt_digits_valid accepts zero bytes.
bool _ValidDigits(const PptSentence &s)
{
    return s.nargs != 0 && ppt_digits_valid(s.args, s.nargs);
}

} // namespace

// The digits are checked before a word is added. Nation 47 says the number in the middle and 209
// last, the others say 209 first: bytes 0x12 0x3A give 224, 225, 85, 86, 87, 83, 209 for nation 47
// and 209, 85, 86, 87, 84 for a nation such as 43.
void compose_extend_fwd(PptSentence &s)
{
    if (!_ValidDigits(s)) {
        s.refuse();
        return;
    }
    if (s.nation == 47)
        _Add(s, {224, 225});
    else
        s.add(209);
    ppt_add_digits(s, s.args, s.nargs, s.nation);
    if (s.nation == 47)
        s.add(209);
}

void compose_fwd_to_icr(PptSentence &s)
{
    _Add(s, {224, 225, 210});
}

void compose_fwd_to_icr_other_nation(PptSentence &s)
{
    // nbytes counts the set byte too, so 3 means two argument bytes, of which the second is the
    // number said. With 0 and 5 the sentence is 210, 89; a zero or another length falls to the
    // nation's zero word, 83 or 84.
    const u8 n = s.nbytes == 3 ? s.arg(1) : 0;
    s.add(210);
    s.add(n ? static_cast<u16>(84 + n) : s.nation == 89 ? 83 : 84);
}

void compose_preselected_07_08_211(PptSentence &s)
{
    // Without usable digits prompt 3 is played in place of the sentence; unlike the forwarding
    // sentence above, this one is not refused.
    if (!_ValidDigits(s)) {
        s.add(3);
        return;
    }
    const bool korean = s.nation == 47;
    if (!korean)
        s.add(s.phrase);
    else if (s.phrase == 211)
        _Add(s, {224, 228});
    else if (s.phrase == 218)
        _Add(s, {223, 226, 231});
    else
        _Add(s, {223, 226, 231, 128});
    ppt_add_digits(s, s.args, s.nargs, s.nation);
    // 219 shares its closing word with 218, so in nation 47 the two sentences differ only by the
    // 128 said before the digits.
    if (korean)
        s.add(s.phrase == 219 ? 218 : s.phrase);
}

void compose_user_isnot_available(PptSentence &s)
{
    _Add(s, {223, 226, 227, 212});
}

// Nation 47 opens with 223 and keeps the phrase for the end, the others open with it. The time
// words come without the closing 173, so this sentence can go on after them.
void compose_preselected_02_04_09(PptSentence &s)
{
    s.add(s.nation == 47 ? 223 : s.phrase);
    ppt_add_time_words(s, false);
    if (s.nation == 47) {
        s.add(229);
        if (s.phrase == 215)
            s.add(227);
        s.add(s.phrase);
    }
}

void compose_preselected_03_05(PptSentence &s)
{
    if (!s.need(2))
        return;
    const u8 nation = s.nation;
    u8 m = s.arg(0);
    // A month above 12 is said as the first one, which keeps 113 + m within the month words.
    if (m > 12)
        m = 1;
    const u8 d = s.arg(1);
    s.add(nation == 47 ? 223 : s.phrase);
    const bool after = ppt_month_after_day(nation);
    if (!after)
        s.add(static_cast<u16>(113 + m));
    // Nation 89 takes its day words here from another set than ppt_add_date_day uses. From 21 on,
    // 104 is followed by the word of the unit: day 25 gives 104, 179, and 179 is also the word of
    // day 5. A day of 0 or above 31 adds no word.
    if (nation != 89) {
        ppt_add_date_day(s, d, nation);
    } else if (d >= 1 && d <= 2) {
        s.add(static_cast<u16>(205 + d));
    } else if (d >= 3 && d <= 20) {
        s.add(static_cast<u16>(174 + d));
    } else if (d >= 21 && d <= 29) {
        s.add(104);
        s.add(static_cast<u16>(d <= 22 ? 185 + d : 154 + d));
    } else if (d == 30) {
        s.add(195);
    } else if (d == 31) {
        _Add(s, {195, 206});
    }
    if (after)
        s.add(static_cast<u16>(113 + m));
    // 216 ends with the word of 215; 214 ends with its own.
    if (nation == 47)
        _Add(s, {172, 229, 227, s.phrase == 216 ? u16(215) : s.phrase});
}

void compose_user_oof_at_home_branch(PptSentence &s)
{
    if (s.phrase == 217)
        _Add(s, {223, 227, 217, 230});
    else
        _Add(s, {223, 225, s.phrase});
}

// Spoken for nation 47 only, from four bytes: month, day, hour, minute. For 3, 15, 14, 25 the list
// is 236, 116, 94, 89, 172, 127, 149, 104, 89, 170, 173.
void compose_received_time_is(PptSentence &s)
{
    if (s.nation != 47) {
        s.refuse();
        return;
    }
    if (!s.need(4))
        return;
    const u8 month = s.arg(0), day = s.arg(1), hour = s.arg(2), minute = s.arg(3);
    s.add(236);
    s.add(static_cast<u16>(113 + month));
    ppt_add_day_47(s, day);
    s.add(172);
    // The same hour words as _Hour47 in the clock sentences: 0 and 12 share 159 and differ in the
    // day half, and an hour after 12 takes the word of the hour twelve lower.
    if (hour == 0)
        _Add(s, {126, 159});
    else if (hour < 12)
        _Add(s, {126, static_cast<u16>(147 + hour)});
    else if (hour == 12)
        _Add(s, {127, 159});
    else
        _Add(s, {127, static_cast<u16>(135 + hour)});
    // A full hour says neither a number nor the minute word 170. Ten has its own word 94, as 102 +
    // tens holds only from twenty up.
    if (minute) {
        const u8 tens = minute / 10, u = minute % 10;
        if (minute < 10) {
            s.add(static_cast<u16>(84 + minute));
        } else {
            s.add(tens == 1 ? 94 : static_cast<u16>(102 + tens));
            if (u)
                s.add(static_cast<u16>(84 + u));
        }
        s.add(170);
    }
    s.add(173);
}

// The calling and the called number, spoken by the Korean rule.
static void _KoreanNumber(PptSentence &s)
{
    if (s.nation != 47 || !_ValidDigits(s)) {
        s.refuse();
        return;
    }
    ppt_add_digits(s, s.args, s.nargs, 47);
    s.add(s.phrase);
}

void compose_call_from_xxxx(PptSentence &s) { _KoreanNumber(s); }
void compose_call_to_xxxx(PptSentence &s) { _KoreanNumber(s); }

// This and the entries below have the signature the phrase table routes to. Each hands its
// composer to ppt_speak, which finds the nation from the set and then plays or refuses the
// sentence.
u32 ppt_EXTEND_FWD(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_extend_fwd);
}

u32 ppt_FWD_TO_ICR(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_fwd_to_icr);
}

u32 ppt_FWD_TO_ICR_OTHER_NATION(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_fwd_to_icr_other_nation);
}

u32 ppt_PPT_PRESELECTED_07_08_211(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_preselected_07_08_211);
}

u32 ppt_USER_ISNOT_AVAILABLE(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_user_isnot_available);
}

u32 ppt_PPT_PRESELECTED_02_04_09(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_preselected_02_04_09);
}

u32 ppt_PPT_PRESELECTED_03_05(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_preselected_03_05);
}

u32 ppt_USER_OOF_AT_HOME_BRANCH(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_user_oof_at_home_branch);
}

u32 ppt_RECEIVED_TIME_IS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_received_time_is);
}

u32 ppt_CALL_FROM_XXXX(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_call_from_xxxx);
}

u32 ppt_CALL_TO_XXXX(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_call_to_xxxx);
}

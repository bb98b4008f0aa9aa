// German prompt family of the older program (nation 28). Numbers from 21 on
// are spoken as tens and units (104 "twenty", then the unit), hours too.
#include "legacy/prompts/german.h"
#include "prompts/families/role.h"

namespace {

constexpr u8 kNation = 28;

// 0 to 99 as tens and units; 0 says nothing.
void TensUnits(PptSentence &s, u32 n)
{
    // n must stay below 100: at 100 the tens prompt would become 112, which the counts use after
    // their hundreds digit. Examples: 7 gives 91, 13 gives 97, 20 gives 104 alone, and 47 gives
    // 106 then 91.
    const u32 t = n / 10, u = n % 10;
    if (t == 0) {
        if (u)
            s.add(static_cast<u16>(84 + u));
    } else if (t == 1) {
        // 10 to 19 have a prompt each, 94 to 103, so no unit follows.
        s.add(static_cast<u16>(94 + u));
    } else {
        s.add(static_cast<u16>(102 + t));
        if (u)
            s.add(static_cast<u16>(84 + u));
    }
}

// An hour on the 12-hour clock with its morning or afternoon mark.
void HourOnly(PptSentence &s)
{
    u8 h = s.arg(0);
    if (h > 24)
        h = 0;
    if (h < 12) {
        s.add(static_cast<u16>(84 + h));
        s.add(126);
    } else if (h == 12) {
        s.add(96);
        s.add(127);
    } else {
        // Afternoon hours fold back onto the prompts of the morning ones: 15 gives 87, the same as
        // 3, and only the mark 127 tells them apart.
        s.add(static_cast<u16>(72 + h));
        s.add(127);
    }
}

void Minute(PptSentence &s, u8 m)
{
    // Minute 0 adds nothing, so a full hour is spoken as the hour alone.
    if (m > 60 || m == 0)
        return;
    // A single-digit minute gets prompt 84 in front: 5 gives 84, 89, while 30 gives just 105.
    if (m < 10)
        s.add(84);
    TensUnits(s, m);
}

void HourMinute12(PptSentence &s)
{
    u8 h = s.arg(0);
    if (h > 24)
        h = 0;
    // The mark has to follow the minutes, so HourOnly, which adds it right after the hour, can't
    // be reused here. 15:05 gives 87, 84, 89, 127.
    s.add(static_cast<u16>(h > 12 ? 72 + h : 84 + h));
    Minute(s, s.arg(1));
    s.add(h > 11 ? 127 : 126);
}

// The time words of the wake-up and away sentences, by the argument count.
void Time12(PptSentence &s)
{
    // Without arguments the sentence still gets a time, prompts 96 and 126. Arguments after the
    // second are ignored.
    if (s.nargs == 0) {
        s.add(96);
        s.add(126);
    } else if (s.nargs == 1) {
        HourOnly(s);
    } else {
        HourMinute12(s);
    }
}

void Date(PptSentence &s)
{
    if (!s.need(2))
        return;
    u8 month = s.arg(0);
    const u8 day = s.arg(1);
    if (month >= 13)
        month = 1;
    // The month comes before the day. 24 March gives 116, then 104 and 151.
    s.add(static_cast<u16>(113 + month));
    if (day <= 20) {
        s.add(static_cast<u16>(147 + day));
    } else if (day <= 29) {
        s.add(104);
        // 127 + day is 147 + (day - 20), so after the 104 the last digit uses the same prompts as
        // days 1 to 9. Day 30 has its own prompt, and a day above 31 adds nothing after the month.
        s.add(static_cast<u16>(127 + day));
    } else if (day == 30) {
        s.add(168);
    } else if (day == 31) {
        s.add(105);
        s.add(148);
    }
}

// [first] and the digit words of every argument byte; refused without one
// or with an invalid byte.
void Number(PptSentence &s, u16 first)
{
    // The check comes before the first add, so a bad argument refuses the sentence before its
    // opening prompt is added.
    if (s.nargs == 0 || !ppt_digits_valid(s.args, s.nargs)) {
        s.refuse();
        return;
    }
    s.add(first);
    ppt_add_digits(s, s.args, s.nargs, kNation);
}

// Singular or plural word: 129 for exactly one message, 130 for any other count.
u16 Kind(u16 count) { return count == 1 ? 129 : 130; }

// Binding the composer as a template argument gives each sentence a plain function of its own,
// which the route can return as a ppt_composer without carrying any state.
template <PptCompose F>
u32 Speak(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak_as(kNation, ch, nbytes, args, set, phrase, F);
}

void compose_fwd_stn_CT_GERMANY(PptSentence &s) { Number(s, 29); }
void compose_extend_fwd_CT_GERMANY(PptSentence &s) { Number(s, 209); }
void compose_preselected_02_04_09_CT_GERMANY(PptSentence &s)
{
    s.add(s.phrase);
    Time12(s);
}
void compose_preselected_03_05_CT_GERMANY(PptSentence &s)
{
    s.add(s.phrase);
    Date(s);
}

} // namespace

// 1234 gives 19, 85, 113, 86, 112, 105, 88. A zero group is left out together with its 113 or 112,
// so a count of 0 would leave 19 alone; compose_you_have_CT_GERMANY therefore calls this only for
// counts above 0.
void orz_count_message_CT_GERMANY(PptSentence &s, u16 count)
{
    s.add(19);
    if (const u32 thousands = count / 1000u) {
        TensUnits(s, thousands);
        s.add(113);
    }
    if (const u32 hundreds = count / 100u % 10) {
        s.add(static_cast<u16>(84 + hundreds));
        s.add(112);
    }
    TensUnits(s, count % 100u);
}

void compose_you_have_CT_GERMANY(PptSentence &s)
{
    if (!s.need(4))
        return;
    // The arguments are two 16-bit counts, new then saved, and 0xFFFF in either counts as none.
    // One new and three saved give 19, 85, 136, 129, 19, 87, 137, 130.
    u16 fresh = s.arg16(0), saved = s.arg16(2);
    if (fresh == 0xFFFF)
        fresh = 0;
    if (saved == 0xFFFF)
        saved = 0;
    if (fresh == 0 && saved == 0) {
        s.add(19);
        s.add(135);
        return;
    }
    if (fresh) {
        orz_count_message_CT_GERMANY(s, fresh);
        s.add(136);
        s.add(Kind(fresh));
    }
    if (saved) {
        orz_count_message_CT_GERMANY(s, saved);
        s.add(137);
        s.add(Kind(saved));
    }
}

void compose_time_is_CT_GERMANY(PptSentence &s)
{
    s.add(131);
    if (s.nargs == 0) {
        s.add(96);
        s.add(126);
        return;
    }
    if (s.nargs == 1) {
        HourOnly(s);
        return;
    }
    // A 24-hour clock, with no morning or afternoon mark.
    u8 h = s.arg(0);
    if (h > 24)
        h = 0;
    // TensUnits says nothing for 0, so midnight needs its prompt 84 added here. 15:05 gives 99,
    // 84, 89 after the opening 131.
    if (h == 0)
        s.add(84);
    else
        TensUnits(s, h);
    Minute(s, s.arg(1));
}

void compose_wakeup_time_CT_GERMANY(PptSentence &s)
{
    s.add(27);
    Time12(s);
}

void compose_date_is_CT_GERMANY(PptSentence &s)
{
    s.add(132);
    Date(s);
}

void compose_extension_is_CT_GERMANY(PptSentence &s) { Number(s, 128); }

void compose_fwd_speed_CT_GERMANY(PptSentence &s)
{
    // Having no digits is valid here and ends the sentence with 83; invalid digits give prompt 3
    // alone instead of a refusal.
    if (s.nargs && !ppt_digits_valid(s.args, s.nargs)) {
        s.add(3);
        return;
    }
    s.add(30);
    if (s.nargs == 0)
        s.add(83);
    else
        ppt_add_digits(s, s.args, s.nargs, kNation);
}

void compose_preselected_07_08_211_CT_GERMANY(PptSentence &s)
{
    if (s.nargs == 0 || !ppt_digits_valid(s.args, s.nargs)) {
        s.add(3);
        return;
    }
    s.add(s.phrase);
    ppt_add_digits(s, s.args, s.nargs, kNation);
}

// The line number, the IP address and the MAC address are the digit by
// digit forms that the newer families speak too.
void compose_queued_co_CT_GERMANY(PptSentence &s) { ppt_QUEUED_CO_FR(s); }

void compose_class_of_service_CT_GERMANY(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 c = s.arg(0);
    s.add(33);
    // Class 64 gives 33, 108, 88. Above 64, prompt 3 takes the place of the number, and class 0
    // leaves 33 alone.
    if (c > 64)
        s.add(3);
    else
        TensUnits(s, c);
}

void compose_ip_address_CT_GERMANY(PptSentence &s) { ppt_IP_ADDRESS_FR(s); }
void compose_mac_address_CT_GERMANY(PptSentence &s) { ppt_MAC_ADDRESS_role(s); }

void compose_your_call_is_number_CT_GERMANY(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0);
    s.add(196);
    // The argument is one byte, so the hundreds digit is at most 2. 125 gives 196, 85, 112, 104,
    // 89, 197.
    if (n / 100) {
        s.add(static_cast<u16>(84 + n / 100));
        s.add(112);
    }
    TensUnits(s, n % 100);
    s.add(197);
}

void compose_fwd_to_icr_CT_GERMANY(PptSentence &s)
{
    s.add(210);
    // Only the second of exactly two arguments is spoken; any other argument count gives prompt
    // 84, the one for 0.
    s.add(static_cast<u16>(84 + (s.nargs == 2 ? s.arg(1) : 0)));
}

void compose_enter_pwd_CT_GERMANY(PptSentence &s) { s.add(10); }

// Never returns null, since unlisted phrases fall to orz_ppt_play_start;
// process_ppt_msg_CT_GERMANY calls the result unchecked and relies on that.
ppt_composer ppt_route_CT_GERMANY(u16 phrase, u16 nbytes)
{
    switch (phrase) {
    case 19: return Speak<compose_you_have_CT_GERMANY>;
    case 27: return Speak<compose_wakeup_time_CT_GERMANY>;
    case 29: return Speak<compose_fwd_stn_CT_GERMANY>;
    case 30: return Speak<compose_fwd_speed_CT_GERMANY>;
    case 31: return Speak<compose_queued_co_CT_GERMANY>;
    case 33: return Speak<compose_class_of_service_CT_GERMANY>;
    case 62: return Speak<compose_ip_address_CT_GERMANY>;
    case 63: return Speak<compose_mac_address_CT_GERMANY>;
    case 131: return Speak<compose_time_is_CT_GERMANY>;
    case 132: return Speak<compose_date_is_CT_GERMANY>;
    case 133: return Speak<compose_extension_is_CT_GERMANY>;
    case 177: return Speak<compose_your_call_is_number_CT_GERMANY>;
    case 209: return Speak<compose_extend_fwd_CT_GERMANY>;
    case 210: return Speak<compose_fwd_to_icr_CT_GERMANY>;
    case 211: case 218: case 219: return Speak<compose_preselected_07_08_211_CT_GERMANY>;
    case 213: case 215: case 220: return Speak<compose_preselected_02_04_09_CT_GERMANY>;
    case 214: case 216: return Speak<compose_preselected_03_05_CT_GERMANY>;
    case 241: return nbytes == 0 ? orz_ppt_PLAY_ALL : orz_ppt_play_start;
    case 255: return Speak<compose_enter_pwd_CT_GERMANY>;
    default: return orz_ppt_play_start;
    }
}

u32 process_ppt_msg_CT_GERMANY(u8 ch, const u8 *order)
{
    PptOrder o;
    if (!ppt_take_order(ch, order, &o))
        return 0;
    // The family lists and plays phrase 241 from set 1, whatever the order names.
    const u8 set = o.phrase == 241 ? 1 : o.set;
    // The arguments start at the sixth byte of the order.
    return ppt_route_CT_GERMANY(o.phrase, o.nbytes)(ch, o.nbytes, order + 5, set, o.phrase);
}

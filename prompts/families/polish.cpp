// Polish prompt family (nation 68): the two 400, hours 401-424, hundreds
// 425-432, thousands 433, ordinal words O(n) and the month before the day.
#include "prompts/families/role.h"

namespace {

// Speaks the units after a tens word. Zero adds nothing, so a round ten stays one word.
void U(PptSentence &s, u8 u)
{
    if (u == 2)
        s.add(400);
    else if (u)
        s.add(static_cast<u16>(84 + u));
}

// 2 is 400; 1 and 3-20 their words; 21-99 the tens and U of the units.
void Number(PptSentence &s, u8 r)
{
    if (r == 2) {
        s.add(400);
    } else if (r <= 20) {
        s.add(static_cast<u16>(84 + r));
    } else {
        // 32 gives 105, 400: thirty, then the special two from U.
        s.add(static_cast<u16>(104 + (r - 20) / 10));
        U(s, r % 10);
    }
}

void Hour(PptSentence &s, u8 h)
{
    if (h > 24)
        h = 0;
    // Midnight is 424 whether it comes as 0, as 24 or as a value above 24.
    s.add(h == 0 || h == 24 ? 424 : static_cast<u16>(400 + h));
}

void Minute(PptSentence &s, u8 m)
{
    if (m == 0 || m > 60) {
        // Minutes are spoken as two places: 0 gives 83, 83 and five gives 83, 89. Values above 60
        // are treated as 0.
        s.add(83);
        s.add(83);
    } else if (m < 10) {
        s.add(83);
        s.add(m == 2 ? 400 : static_cast<u16>(84 + m));
    } else if (m < 20) {
        s.add(static_cast<u16>(84 + m));
    } else if (m < 60) {
        s.add(static_cast<u16>(104 + (m - 20) / 10));
        U(s, m % 10);
    }
}

// Ordinals 1 to 20 are 148 to 167. Above that, both the tens and the units are ordinal words: 23
// gives 167, 150 and 31 gives 168, 148.
void O(PptSentence &s, u8 n)
{
    if (n <= 20) {
        s.add(static_cast<u16>(147 + n));
    } else if (n < 30) {
        s.add(167);
        s.add(static_cast<u16>(127 + n));
    } else {
        s.add(static_cast<u16>(167 + (n - 20) / 10));
        if (n % 10)
            s.add(static_cast<u16>(147 + n % 10));
    }
}

void Day(PptSentence &s, u8 d)
{
    if (d <= 29) {
        O(s, d);
    } else if (d == 30) {
        s.add(168);
    } else if (d == 31) {
        s.add(168);
        s.add(148);
    }
}

void Month(PptSentence &s, u8 m) { s.add(static_cast<u16>(113 + (m > 12 ? 1 : m))); }

} // namespace

void orz_count_message_PL(PptSentence &s, u16 count)
{
    s.add(19);
    const u16 t = count / 1000, h = (count % 1000) / 100;
    const u8 r = count % 100;
    // Any number of thousands from two up is the one word 433.
    if (t)
        s.add(t == 1 ? 113 : 433);
    if (h)
        s.add(h == 1 ? 112 : static_cast<u16>(423 + h));
    if (r)
        Number(s, r);
}

static void _KindPL(PptSentence &s, u16 kind, u16 count)
{
    s.add(kind);
    s.add(count == 1 ? 129 : 130);
}

void orz_pptGetHourMinute_PL(PptSentence &s, const u8 *v)
{
    Hour(s, v[0]);
    Minute(s, v[1]);
}

void orz_pptGetMonthDay_PL(PptSentence &s, const u8 *v)
{
    // The month is spoken first here, in the order the bytes are stored; the other role families
    // in this group speak the day first.
    Month(s, v[0]);
    Day(s, v[1]);
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_PL(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0), h = n / 100;
    s.add(196);
    ppt_add_multiple(s, h, 112, false);
    // The position in the queue is an ordinal, so O is used here and not Number as in the counts.
    O(s, n % 100);
    s.add(197);
}

static void _CosValuePL(PptSentence &s, u8 v) { v == 0 ? s.add(84) : Number(s, v); }

void ppt_process_time_PL(PptSentence &s)
{
    s.add(s.phrase);
    if (s.nargs == 0) {
        // The same words as Hour and Minute give for 0 and 0; an hour without minutes likewise
        // ends in 83, 83.
        s.add(424);
        s.add(83);
        s.add(83);
        return;
    }
    Hour(s, s.arg(0));
    if (s.nargs == 1) {
        s.add(83);
        s.add(83);
    } else {
        Minute(s, s.arg(1));
    }
}

// Positional like the other role tables: changing the field order of RoleFamily means changing the
// entries here as well.
const RoleFamily kRolePL = {
    68, orz_count_message_PL, _KindPL, false, false, ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_PL, _CosValuePL,
    ppt_process_time_PL, nullptr, orz_pptGetHourMinute_PL, orz_pptGetMonthDay_PL, ppt_QUEUED_CO_FR,
    ppt_IP_ADDRESS_FR, ppt_press_x_FR, ppt_enter_slot_FR,
};

u32 process_ppt_msg_PL(u8 ch, const u8 *order)
{
    return ppt_role_dispatch(kRolePL, ch, order);
}

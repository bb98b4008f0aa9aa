// French prompt family (nation 26): the two-digit words F(r) with 256 and
// 258, the hours with 257 after them.
#include "prompts/families/role.h"

namespace {

// Speaks 0 to 99. Words run from 84 for zero to 104 for twenty, and the tens go on from there, 105
// for thirty up to 111 for ninety. A units figure of one takes the pair 256, 258 in place of 85,
// so 71 gives 109, 256, 258, while 45 gives 106, 89. Callers split off the hundreds first.
void F(PptSentence &s, u8 r)
{
    if (r <= 20) {
        s.add(static_cast<u16>(84 + r));
        return;
    }
    s.add(static_cast<u16>(104 + (r - 20) / 10));
    const u8 u = r % 10;
    if (u == 1) {
        s.add(256);
        s.add(258);
    } else if (u) {
        s.add(static_cast<u16>(84 + u));
    }
}

void Hour(PptSentence &s, u8 h)
{
    // Clamping comes before the test for 24, so 25 and above are spoken as hour 0 (84), while 24
    // keeps its own word 83.
    if (h > 24)
        h = 0;
    if (h == 24)
        s.add(83);
    else if (h == 1)
        s.add(258);
    else if (h <= 20)
        s.add(static_cast<u16>(84 + h));
    else if (h == 21)
        F(s, 21);
    else {
        s.add(104);
        // 64 + h is 84 + (h - 20): hour 22 gives 104, 86.
        s.add(static_cast<u16>(64 + h));
    }
}

void Minute(PptSentence &s, u8 m)
{
    if (m == 0 || m > 60)
        s.add(83);
    else if (m == 1)
        s.add(258);
    else if (m < 60)
        F(s, m);
}

void Day(PptSentence &s, u8 d)
{
    if (d == 1) {
        s.add(148);
    } else if (d <= 20) {
        s.add(static_cast<u16>(84 + d));
    } else if (d == 21 || d == 31) {
        // The days 21 and 31 end in 85, not in the 258 that F would add, which is why they are
        // spelled out here.
        s.add(d == 21 ? 104 : 105);
        s.add(256);
        s.add(85);
    } else if (d < 30) {
        s.add(104);
        s.add(static_cast<u16>(64 + d));
    } else if (d == 30) {
        s.add(105);
    }
}

void Month(PptSentence &s, u8 m) { s.add(static_cast<u16>(113 + (m > 12 ? 1 : m))); }

} // namespace

void orz_count_message_FR(PptSentence &s, u16 count)
{
    s.add(19);
    const u16 t = count / 1000, h = (count % 1000) / 100;
    const u8 r = count % 100;
    ppt_add_multiple(s, t, 113, false);
    ppt_add_multiple(s, h, 112, false);
    // A round count such as 200 ends after its hundreds; the word for zero is kept for a count of
    // exactly 0.
    if (r)
        F(s, r);
    else if (count == 0)
        s.add(84);
}

static void _KindFR(PptSentence &s, u16 kind, u16 count)
{
    const u16 number = count == 1 ? 129 : 130;
    // Word order depends on the kind: 137 follows the number word, the other kinds precede it. A
    // count of 0 takes 130, like several.
    if (kind == 137) {
        s.add(number);
        s.add(137);
    } else {
        s.add(kind);
        s.add(number);
    }
}

void orz_pptGetHourMinute_FR(PptSentence &s, const u8 *v)
{
    Hour(s, v[0]);
    s.add(257);
    Minute(s, v[1]);
}

void orz_pptGetMonthDay_FR(PptSentence &s, const u8 *v)
{
    Day(s, v[1]);
    Month(s, v[0]);
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_FR(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0), h = n / 100;
    s.add(196);
    ppt_add_multiple(s, h, 112, false);
    if (n % 100)
        F(s, n % 100);
    else if (n == 0)
        s.add(84);
    s.add(197);
}

static void _CosValueFR(PptSentence &s, u8 v) { v == 0 ? s.add(84) : F(s, v); }

void ppt_process_time_FR(PptSentence &s)
{
    s.add(s.phrase);
    // Without arguments the sentence is a fixed 83, 257, 83; with the hour alone, the minutes are
    // spoken as 83, as Minute does for 0.
    if (s.nargs == 0) {
        s.add(83);
        s.add(257);
        s.add(83);
        return;
    }
    Hour(s, s.arg(0));
    s.add(257);
    if (s.nargs == 1)
        s.add(83);
    else
        Minute(s, s.arg(1));
}

const RoleFamily kRoleFR = {
    26, orz_count_message_FR, _KindFR, false, false, ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_FR, _CosValueFR,
    ppt_process_time_FR, nullptr, orz_pptGetHourMinute_FR, orz_pptGetMonthDay_FR, ppt_QUEUED_CO_FR,
    ppt_IP_ADDRESS_FR, ppt_press_x_FR, ppt_enter_slot_FR,
};

u32 process_ppt_msg_FR(u8 ch, const u8 *order)
{
    return ppt_role_dispatch(kRoleFR, ch, order);
}

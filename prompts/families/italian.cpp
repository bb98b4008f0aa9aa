// Italian prompt family (nation 43): the words I(d, u) with the elided
// forms 177-192, 225 for a count of one, 126 between the hour and the
// minutes, and 136/223 and 137/224 for one and several messages.
#include "prompts/families/role.h"

namespace {

// Speaks tens d and units u; 0, 0 adds nothing. From twenty on, units of 1 and 8 fuse with the
// tens into one word, two such words per decade: 21 is 177, 28 is 178, 31 is 179 and 98 is 192.
// Other units follow their tens word, so 45 gives 106, 89.
void I(PptSentence &s, u8 d, u8 u)
{
    if (d == 0) {
        if (u)
            s.add(static_cast<u16>(84 + u));
    } else if (d == 1) {
        s.add(static_cast<u16>(94 + u));
    } else if (u == 0) {
        s.add(static_cast<u16>(102 + d));
    } else if (u == 1 || u == 8) {
        s.add(static_cast<u16>((u == 1 ? 177 : 178) + 2 * (d - 2)));
    } else {
        s.add(static_cast<u16>(102 + d));
        s.add(static_cast<u16>(84 + u));
    }
}

// Expects an hour already limited to 24 by one of the two wrappers below. Hour 24 comes out as
// 104, 88, twenty and four.
void HourWords(PptSentence &s, u8 h)
{
    if (h <= 20) {
        s.add(static_cast<u16>(84 + h));
    } else if (h == 21) {
        s.add(177);
    } else {
        s.add(104);
        s.add(static_cast<u16>(64 + h));
    }
}

// The hour said before minutes (24 and beyond as 0), and an hour said
// alone (beyond 24 as 0).
void HourWithMinute(PptSentence &s, u8 h) { HourWords(s, h >= 24 ? 0 : h); }

void HourAlone(PptSentence &s, u8 h) { HourWords(s, h > 24 ? 0 : h); }

void Minute(PptSentence &s, u8 m)
{
    // The joining word 126 belongs to the minutes, so it is left out with them when they are 0 or
    // out of range.
    if (m == 0 || m > 60)
        return;
    s.add(126);
    I(s, m / 10, m % 10);
}

void Day(PptSentence &s, u8 d)
{
    if (d == 1) {
        s.add(148);
    } else if (d <= 20) {
        s.add(static_cast<u16>(84 + d));
    } else if (d == 21 || d == 28) {
        // Days 21, 28 and 31 use the fused words of I; day 1 has 148 instead of 85.
        s.add(d == 21 ? 177 : 178);
    } else if (d < 30) {
        s.add(104);
        s.add(static_cast<u16>(64 + d));
    } else if (d == 30) {
        s.add(105);
    } else if (d == 31) {
        s.add(179);
    }
}

void Month(PptSentence &s, u8 m) { s.add(static_cast<u16>(113 + (m > 12 ? 1 : m))); }

} // namespace

void orz_count_message_IT(PptSentence &s, u16 count)
{
    s.add(19);
    const u16 t = count / 1000, h = (count % 1000) / 100;
    const u8 r = count % 100;
    ppt_add_multiple(s, t, 113);
    ppt_add_multiple(s, h, 112);
    if (count == 1)
        s.add(225);
    else
        I(s, r / 10, r % 10);
}

static void _KindIT(PptSentence &s, u16 kind, u16 count)
{
    const bool one = count == 1;
    // Kind 277 keeps its word for any count, while 136 becomes 223 for several. The last branch
    // speaks the number word first and then 137 or 224, whatever other kind was passed.
    if (kind == 277) {
        s.add(277);
        s.add(one ? 129 : 130);
    } else if (kind == 136) {
        s.add(one ? 136 : 223);
        s.add(one ? 129 : 130);
    } else {
        s.add(one ? 129 : 130);
        s.add(one ? 137 : 224);
    }
}

void orz_pptGetHourMinute_IT(PptSentence &s, const u8 *v)
{
    HourWithMinute(s, v[0]);
    Minute(s, v[1]);
}

void orz_pptGetMonthDay_IT(PptSentence &s, const u8 *v)
{
    Day(s, v[1]);
    Month(s, v[0]);
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_IT(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0), h = n / 100, r = n % 100;
    s.add(196);
    ppt_add_multiple(s, h, 112);
    I(s, r / 10, r % 10);
    s.add(197);
}

static void _CosValueIT(PptSentence &s, u8 v) { I(s, v / 10, v % 10); }

void ppt_process_time_IT(PptSentence &s)
{
    s.add(s.phrase);
    if (s.nargs == 0) {
        // No arguments means twenty-four, as HourAlone says for 24. With two arguments the other
        // wrapper applies, so 24 and 0 give just 84.
        s.add(104);
        s.add(88);
    } else if (s.nargs == 1) {
        HourAlone(s, s.arg(0));
    } else {
        orz_pptGetHourMinute_IT(s, s.args);
    }
}

// The queue, address, key and slot sentences are the functions the French table uses; the number,
// time and date ones are the family's own.
const RoleFamily kRoleIT = {
    43, orz_count_message_IT, _KindIT, false, false, ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_IT, _CosValueIT,
    ppt_process_time_IT, nullptr, orz_pptGetHourMinute_IT, orz_pptGetMonthDay_IT, ppt_QUEUED_CO_FR,
    ppt_IP_ADDRESS_FR, ppt_press_x_FR, ppt_enter_slot_FR,
};

u32 process_ppt_msg_IT(u8 ch, const u8 *order)
{
    return ppt_role_dispatch(kRoleIT, ch, order);
}

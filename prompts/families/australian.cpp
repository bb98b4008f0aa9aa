// Australian English prompt family (nation 3): the two-digit words E(r), a
// 12-hour clock with its day-half word after the minutes, the month before
// the day.
#include "prompts/families/role.h"

namespace {

// 20 is the last single word; above it come tens and unit, so 45 gives 106, 89 and 40 gives 106
// alone. Zero is spoken as 84.
void E(PptSentence &s, u8 r)
{
    if (r <= 20) {
        s.add(static_cast<u16>(84 + r));
        return;
    }
    s.add(static_cast<u16>(104 + (r - 20) / 10));
    if (r % 10)
        s.add(static_cast<u16>(84 + r % 10));
}

// The hour word; returns the day-half word that closes the time.
u16 Hour(PptSentence &s, u8 h)
{
    // Hours past 24 fall back to midnight. 0 and 24 give 96 with 126, 12 gives 96 with 127, and 15
    // gives 87 with 127.
    if (h > 24)
        h = 0;
    if (h == 0 || h == 24) {
        s.add(96);
        return 126;
    }
    if (h < 12) {
        s.add(static_cast<u16>(84 + h));
        return 126;
    }
    s.add(h == 12 ? 96 : static_cast<u16>(72 + h));
    return 127;
}

void Minute(PptSentence &s, u8 m)
{
    // Minute 0 stays silent, as does a value past 59, leaving the hour and the day half.
    if (m >= 1 && m <= 59)
        E(s, m);
}

void Day(PptSentence &s, u8 d)
{
    if (d <= 20) {
        s.add(static_cast<u16>(147 + d));
    } else if (d < 30) {
        // The second word is that of days 1 to 9: 25 gives 104, 152, where 152 is also day 5.
        s.add(104);
        s.add(static_cast<u16>(127 + d));
    } else if (d == 30) {
        s.add(168);
    } else if (d == 31) {
        s.add(105);
        s.add(148);
    }
}

// A month past 12 is spoken as month 1, prompt 114.
void Month(PptSentence &s, u8 m) { s.add(static_cast<u16>(113 + (m > 12 ? 1 : m))); }

} // namespace

void orz_count_message_AS(PptSentence &s, u16 count)
{
    s.add(19);
    const u16 t = count / 1000, h = (count % 1000) / 100;
    const u8 r = count % 100;
    ppt_add_multiple(s, t, 113);
    ppt_add_multiple(s, h, 112);
    if (r)
        E(s, r);
}

static void _KindAS(PptSentence &s, u16 kind, u16 count)
{
    s.add(kind);
    s.add(count == 1 ? 129 : 130);
}

void orz_pptGetHourMinute_AS(PptSentence &s, const u8 *v)
{
    // Hour adds its word at once, but its result waits for the minutes: 15:30 gives 87, 105, 127.
    const u16 half = Hour(s, v[0]);
    Minute(s, v[1]);
    s.add(half);
}

void orz_pptGetMonthDay_AS(PptSentence &s, const u8 *v)
{
    Month(s, v[0]);
    Day(s, v[1]);
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_AS(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0), h = n / 100, r = n % 100;
    s.add(196);
    ppt_add_multiple(s, h, 112);
    E(s, r);
    s.add(197);
}

static void _CosValueAS(PptSentence &s, u8 v) { E(s, v); }

void ppt_process_time_AS(PptSentence &s)
{
    s.add(s.phrase);
    // No arguments speak midnight; three or more leave the phrase alone.
    if (s.nargs == 0) {
        s.add(96);
        s.add(126);
    } else if (s.nargs == 1) {
        s.add(Hour(s, s.arg(0)));
    } else if (s.nargs == 2) {
        orz_pptGetHourMinute_AS(s, s.args);
    }
}

// Filled by position, so the entries must keep the member order of RoleFamily; some hooks are
// borrowed from the FR functions.
const RoleFamily kRoleAS = {
    3, orz_count_message_AS, _KindAS, false, false, ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_AS, _CosValueAS,
    ppt_process_time_AS, nullptr, orz_pptGetHourMinute_AS, orz_pptGetMonthDay_AS, ppt_QUEUED_CO_FR,
    ppt_IP_ADDRESS_FR, ppt_press_x_FR, ppt_enter_slot_FR,
};

u32 process_ppt_msg_AS(u8 ch, const u8 *order)
{
    return ppt_role_dispatch(kRoleAS, ch, order);
}

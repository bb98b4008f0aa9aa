// Polish family (nation 68): a form of two of its own, hour words 1 to 24,
// hundreds as single words, ordinal positions and days, and the month
// before the day.
#include <utility>

#include "prompts/families/families.h"
#include "prompts/families/role.h"

static constexpr u16 kTwo = 400;
static constexpr u16 kNoMinute = 83;

// U(u): the unit after a tens word.
static void _Unit(PptSentence &s, u8 u)
{
    if (u == 2)
        s.add(kTwo);
    else if (u)
        s.add(static_cast<u16>(84 + u));
}

// 0..99 as a count says it: 2 in its own form, 21..99 as tens and unit.
static void _Number(PptSentence &s, u8 r)
{
    if (r == 2) {
        s.add(kTwo);
    } else if (r <= 20) {
        s.add(static_cast<u16>(84 + r));
    } else {
        s.add(static_cast<u16>(104 + (r - 20) / 10));
        _Unit(s, r % 10);
    }
}

// O(n), n = 0..99.
static void _Ordinal(PptSentence &s, u8 n)
{
    if (n <= 20) {
        s.add(static_cast<u16>(147 + n));
    } else if (n <= 29) {
        s.add(167);
        s.add(static_cast<u16>(127 + n));
    } else {
        s.add(static_cast<u16>(167 + (n - 20) / 10));
        if (n % 10)
            s.add(static_cast<u16>(147 + n % 10));
    }
}

static void _Hour(PptSentence &s, u8 h)
{
    if (h > 24)
        h = 0;
    s.add(static_cast<u16>(h == 0 || h == 24 ? 424 : 400 + h));
}

static void _Minute(PptSentence &s, u8 m)
{
    if (m == 0 || m > 60) {
        s.add(kNoMinute);
        s.add(kNoMinute);
    } else if (m <= 9) {
        s.add(kNoMinute);
        s.add(m == 2 ? kTwo : static_cast<u16>(84 + m));
    } else if (m < 60) {
        _Number(s, m);
    }
}

static void _Day(PptSentence &s, u8 d)
{
    if (d <= 29) {
        _Ordinal(s, d);
    } else if (d <= 31) {
        s.add(168);
        if (d == 31)
            s.add(148);
    }
}

static void _Month(PptSentence &s, u8 m)
{
    s.add(static_cast<u16>(113 + (m > 12 ? 1 : m)));
}

void orz_count_message_PL(PptSentence &s, u16 count)
{
    s.add(19);
    // Two thousand and more are said as "thousands" alone.
    if (const u16 t = count / 1000)
        s.add(t == 1 ? 113 : 433);
    if (const u16 h = (count % 1000) / 100)
        s.add(h == 1 ? 112 : static_cast<u16>(423 + h));
    if (const u8 r = static_cast<u8>(count % 100))
        _Number(s, r);
}

void orz_ppt_YOU_HAVE_PL(PptSentence &s)
{
    RoleCounts c;
    if (!role_read_counts(s, false, &c))
        return;
    if (c.none()) {
        s.add(135);
        return;
    }
    for (const auto &[n, kind] : {std::pair<u16, u16>{c.urgent, 277}, {c.fresh, 136}, {c.saved, 137}}) {
        if (!n)
            continue;
        orz_count_message_PL(s, n);
        s.add(kind);
        s.add(n == 1 ? 129 : 130);
    }
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_PL(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0);
    s.add(196);
    if (const u8 h = n / 100) {
        if (h > 1)
            s.add(static_cast<u16>(84 + h));
        s.add(112);
    }
    _Ordinal(s, n % 100);
    s.add(197);
}

void ppt_process_cos_icr_PL(PptSentence &s)
{
    u8 v;
    if (role_cos_value(s, &v) && v <= 99)
        _Number(s, v);
}

void ppt_process_time_PL(PptSentence &s)
{
    s.add(s.phrase);
    _Hour(s, s.arg(0));   // 424 when the order names no hour
    if (s.nargs >= 2)
        _Minute(s, s.arg(1));
    else
        _Minute(s, 0);
}

void ppt_process_date_PL(PptSentence &s)
{
    if (!s.need(2))
        return;
    s.add(s.phrase);
    _Month(s, s.arg(0));
    _Day(s, s.arg(1));
}

void ppt_was_listen_to_PL(PptSentence &s)
{
    if (!s.need(4))
        return;
    s.add(297);
    _Hour(s, s.arg(0));
    _Minute(s, s.arg(1));
    _Month(s, s.arg(2));
    _Day(s, s.arg(3));
}

void orz_pptGetHourMinute_PL(PptSentence &s, const u8 *value)
{
    _Hour(s, value[0]);
    _Minute(s, value[1]);
}

void orz_pptGetMonthDay_PL(PptSentence &s, const u8 *value)
{
    _Month(s, value[0]);
    _Day(s, value[1]);
}

const RoleFamily role_polish = {
    .count = orz_count_message_PL,
    .you_have = orz_ppt_YOU_HAVE_PL,
    .time = ppt_process_time_PL,
    .date = ppt_process_date_PL,
    .cos_icr = ppt_process_cos_icr_PL,
    .queue_position = ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_PL,
    .was_listen_to = ppt_was_listen_to_PL,
    .queued_co = role_queued_co,
    .ip_address = role_ip_address,
    .press_x = role_press_x,
    .enter_slot = role_enter_slot,
    .hour_minute = orz_pptGetHourMinute_PL,
    .month_day = orz_pptGetMonthDay_PL,
};

u32 process_ppt_msg_PL(u8 ch, const u8 *order)
{
    return role_dispatch(role_polish, ch, order);
}

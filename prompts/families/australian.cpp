// Australian English family (nation 3): the twelve-hour clock with its
// day-half words, ordinal days and the month before the day.
#include <utility>

#include "prompts/families/families.h"
#include "prompts/families/role.h"

static constexpr u16 kBeforeNoon = 126;
static constexpr u16 kAfterNoon = 127;

// E(r), r = 1..99.
static void _Words(PptSentence &s, u8 r)
{
    if (r <= 20) {
        s.add(static_cast<u16>(84 + r));
        return;
    }
    s.add(static_cast<u16>(104 + (r - 20) / 10));
    if (r % 10)
        s.add(static_cast<u16>(84 + r % 10));
}

// The hour word; returns the day-half word that ends the time.
static u16 _Hour(PptSentence &s, u8 h)
{
    if (h > 24)
        h = 0;
    if (h == 0 || h == 24) {
        s.add(96);
        return kBeforeNoon;
    }
    if (h <= 11) {
        s.add(static_cast<u16>(84 + h));
        return kBeforeNoon;
    }
    s.add(h == 12 ? 96 : static_cast<u16>(72 + h));
    return kAfterNoon;
}

static void _Minute(PptSentence &s, u8 m)
{
    if (m >= 1 && m <= 59)
        _Words(s, m);
}

static void _Day(PptSentence &s, u8 d)
{
    if (d <= 20) {
        s.add(static_cast<u16>(147 + d));
    } else if (d <= 29) {
        s.add(104);
        s.add(static_cast<u16>(127 + d));
    } else if (d == 30) {
        s.add(168);
    } else if (d == 31) {
        s.add(105);
        s.add(148);
    }
}

static void _Month(PptSentence &s, u8 m)
{
    s.add(static_cast<u16>(113 + (m > 12 ? 1 : m)));
}

void orz_count_message_AS(PptSentence &s, u16 count)
{
    s.add(19);
    if (const u16 t = count / 1000) {
        s.add(static_cast<u16>(84 + t));
        s.add(113);
    }
    if (const u16 h = (count % 1000) / 100) {
        s.add(static_cast<u16>(84 + h));
        s.add(112);
    }
    if (const u8 r = static_cast<u8>(count % 100))
        _Words(s, r);
}

void orz_ppt_YOU_HAVE_AS(PptSentence &s)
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
        orz_count_message_AS(s, n);
        s.add(kind);
        s.add(n == 1 ? 129 : 130);
    }
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_AS(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0);
    s.add(196);
    if (n >= 100) {
        s.add(static_cast<u16>(84 + n / 100));
        s.add(112);
    }
    _Words(s, n % 100);   // 0 is said as 84, after a hundred too
    s.add(197);
}

void ppt_process_cos_icr_AS(PptSentence &s)
{
    u8 v;
    if (role_cos_value(s, &v) && v <= 99)
        _Words(s, v);
}

void ppt_process_time_AS(PptSentence &s)
{
    s.add(s.phrase);
    if (s.nargs >= 3)
        return;
    const u16 half = _Hour(s, s.arg(0));   // twelve before noon without an hour
    if (s.nargs == 2)
        _Minute(s, s.arg(1));
    s.add(half);
}

void ppt_process_date_AS(PptSentence &s)
{
    if (!s.need(2))
        return;
    s.add(s.phrase);
    _Month(s, s.arg(0));
    _Day(s, s.arg(1));
}

void ppt_was_listen_to_AS(PptSentence &s)
{
    if (!s.need(4))
        return;
    s.add(297);
    orz_pptGetHourMinute_AS(s, s.args);
    _Month(s, s.arg(2));
    _Day(s, s.arg(3));
}

void orz_pptGetHourMinute_AS(PptSentence &s, const u8 *value)
{
    const u16 half = _Hour(s, value[0]);
    _Minute(s, value[1]);
    s.add(half);
}

void orz_pptGetMonthDay_AS(PptSentence &s, const u8 *value)
{
    _Month(s, value[0]);
    _Day(s, value[1]);
}

const RoleFamily role_australian = {
    .count = orz_count_message_AS,
    .you_have = orz_ppt_YOU_HAVE_AS,
    .time = ppt_process_time_AS,
    .date = ppt_process_date_AS,
    .cos_icr = ppt_process_cos_icr_AS,
    .queue_position = ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_AS,
    .was_listen_to = ppt_was_listen_to_AS,
    .queued_co = role_queued_co,
    .ip_address = role_ip_address,
    .press_x = role_press_x,
    .enter_slot = role_enter_slot,
    .hour_minute = orz_pptGetHourMinute_AS,
    .month_day = orz_pptGetMonthDay_AS,
};

u32 process_ppt_msg_AS(u8 ch, const u8 *order)
{
    return role_dispatch(role_australian, ch, order);
}

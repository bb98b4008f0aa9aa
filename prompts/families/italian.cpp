// Italian family (nation 43): the elided tens words of 21, 28 .. 98, a
// whole count of one of its own, the joining word between hour and
// minutes, and new and saved in their singular and plural forms.
#include "prompts/families/families.h"
#include "prompts/families/role.h"

static constexpr u16 kJoin = 126;

// I(d, u) for the tens digit d and the units digit u.
static void _Words(PptSentence &s, u8 d, u8 u)
{
    if (d == 0) {
        if (u)
            s.add(static_cast<u16>(84 + u));
    } else if (d == 1) {
        s.add(static_cast<u16>(94 + u));
    } else if (u == 0) {
        s.add(static_cast<u16>(102 + d));
    } else if (u == 1 || u == 8) {
        s.add(static_cast<u16>(177 + 2 * (d - 2) + (u == 8 ? 1 : 0)));
    } else {
        s.add(static_cast<u16>(102 + d));
        s.add(static_cast<u16>(84 + u));
    }
}

static void _Number(PptSentence &s, u8 n)
{
    _Words(s, n / 10, n % 10);
}

// Hours 0..24 (a lone hour 24 is said, 24 before minutes is zero).
static void _Hour(PptSentence &s, u8 h)
{
    if (h == 0)
        s.add(84);
    else
        _Number(s, h);
}

static void _HourBeforeMinutes(PptSentence &s, u8 h)
{
    _Hour(s, h >= 24 ? 0 : h);
}

static void _HourAlone(PptSentence &s, u8 h)
{
    _Hour(s, h > 24 ? 0 : h);
}

static void _Minute(PptSentence &s, u8 m)
{
    if (m == 0 || m > 60)
        return;
    s.add(kJoin);
    _Number(s, m);
}

static void _Day(PptSentence &s, u8 d)
{
    if (d == 1)
        s.add(148);
    else if (d == 0)
        s.add(84);
    else if (d <= 31)
        _Number(s, d);
}

static void _Month(PptSentence &s, u8 m)
{
    s.add(static_cast<u16>(113 + (m > 12 ? 1 : m)));
}

void orz_count_message_IT(PptSentence &s, u16 count)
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
    if (count == 1)
        s.add(225);
    else
        _Number(s, static_cast<u8>(count % 100));
}

void orz_ppt_YOU_HAVE_IT(PptSentence &s)
{
    RoleCounts c;
    if (!role_read_counts(s, false, &c))
        return;
    if (c.none()) {
        s.add(135);
        return;
    }
    if (c.urgent) {
        orz_count_message_IT(s, c.urgent);
        s.add(277);
        s.add(c.urgent == 1 ? 129 : 130);
    }
    if (c.fresh) {
        orz_count_message_IT(s, c.fresh);
        s.add(c.fresh == 1 ? 136 : 223);
        s.add(c.fresh == 1 ? 129 : 130);
    }
    if (c.saved) {
        orz_count_message_IT(s, c.saved);
        s.add(c.saved == 1 ? 129 : 130);
        s.add(c.saved == 1 ? 137 : 224);
    }
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_IT(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0);
    s.add(196);
    if (n >= 100) {
        s.add(static_cast<u16>(84 + n / 100));
        s.add(112);
    }
    _Number(s, n % 100);
    s.add(197);
}

void ppt_process_cos_icr_IT(PptSentence &s)
{
    u8 v;
    if (role_cos_value(s, &v) && v <= 99)
        _Number(s, v);
}

void ppt_process_time_IT(PptSentence &s)
{
    s.add(s.phrase);
    if (s.nargs == 0) {
        _HourAlone(s, 24);   // without an hour byte: twenty-four
    } else if (s.nargs == 1) {
        _HourAlone(s, s.arg(0));
    } else {
        _HourBeforeMinutes(s, s.arg(0));
        _Minute(s, s.arg(1));
    }
}

void ppt_process_date_IT(PptSentence &s)
{
    if (!s.need(2))
        return;
    s.add(s.phrase);
    _Day(s, s.arg(1));
    _Month(s, s.arg(0));
}

void ppt_was_listen_to_IT(PptSentence &s)
{
    if (!s.need(4))
        return;
    s.add(297);
    orz_pptGetHourMinute_IT(s, s.args);
    _Day(s, s.arg(3));
    _Month(s, s.arg(2));
}

void orz_pptGetHourMinute_IT(PptSentence &s, const u8 *value)
{
    _HourBeforeMinutes(s, value[0]);
    _Minute(s, value[1]);
}

void orz_pptGetMonthDay_IT(PptSentence &s, const u8 *value)
{
    _Day(s, value[1]);
    _Month(s, value[0]);
}

const RoleFamily role_italian = {
    .count = orz_count_message_IT,
    .you_have = orz_ppt_YOU_HAVE_IT,
    .time = ppt_process_time_IT,
    .date = ppt_process_date_IT,
    .cos_icr = ppt_process_cos_icr_IT,
    .queue_position = ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_IT,
    .was_listen_to = ppt_was_listen_to_IT,
    .queued_co = role_queued_co,
    .ip_address = role_ip_address,
    .press_x = role_press_x,
    .enter_slot = role_enter_slot,
    .hour_minute = orz_pptGetHourMinute_IT,
    .month_day = orz_pptGetMonthDay_IT,
};

u32 process_ppt_msg_IT(u8 ch, const u8 *order)
{
    return role_dispatch(role_italian, ch, order);
}

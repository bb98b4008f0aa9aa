// French family (nation 26): the tens words with "and one" for 21 to 91,
// "one hundred" and "one thousand" without their one, hours with their
// word for hours and a zero for a missing minute, the first of the month.
#include "prompts/families/families.h"
#include "prompts/families/role.h"

static constexpr u16 kHours = 257;
static constexpr u16 kAnd = 256;
static constexpr u16 kOne = 258;
static constexpr u16 kNoTime = 83;

// F(r), r = 1..99.
static void _Words(PptSentence &s, u8 r)
{
    if (r <= 20) {
        s.add(static_cast<u16>(84 + r));
        return;
    }
    s.add(static_cast<u16>(104 + (r - 20) / 10));
    const u8 u = r % 10;
    if (u == 1) {
        s.add(kAnd);
        s.add(kOne);
    } else if (u) {
        s.add(static_cast<u16>(84 + u));
    }
}

static void _Hour(PptSentence &s, u8 h)
{
    if (h > 24)
        h = 0;
    if (h == 24)
        s.add(kNoTime);
    else if (h == 1)
        s.add(kOne);
    else
        _Words(s, h);   // 0 and 2..23 (hour 0 is 84)
}

static void _Minute(PptSentence &s, u8 m)
{
    if (m == 0 || m > 60)
        s.add(kNoTime);
    else if (m == 1)
        s.add(kOne);
    else if (m < 60)
        _Words(s, m);
}

static void _Day(PptSentence &s, u8 d)
{
    if (d == 1) {
        s.add(148);
    } else if (d <= 20) {
        s.add(static_cast<u16>(84 + d));
    } else if (d == 21 || d == 31) {
        s.add(d == 21 ? 104 : 105);
        s.add(kAnd);
        s.add(85);
    } else if (d <= 29) {
        s.add(104);
        s.add(static_cast<u16>(64 + d));
    } else if (d == 30) {
        s.add(105);
    }
}

static void _Month(PptSentence &s, u8 m)
{
    s.add(static_cast<u16>(113 + (m > 12 ? 1 : m)));
}

void orz_count_message_FR(PptSentence &s, u16 count)
{
    s.add(19);
    if (const u16 t = count / 1000) {
        if (t > 1)
            s.add(static_cast<u16>(84 + t));
        s.add(113);
    }
    if (const u16 h = (count % 1000) / 100) {
        if (h > 1)
            s.add(static_cast<u16>(84 + h));
        s.add(112);
    }
    if (const u8 r = static_cast<u8>(count % 100))
        _Words(s, r);
    else if (count == 0)
        s.add(84);
}

void orz_ppt_YOU_HAVE_FR(PptSentence &s)
{
    RoleCounts c;
    if (!role_read_counts(s, false, &c))
        return;
    if (c.none()) {
        s.add(135);
        return;
    }
    auto many = [](u16 n) -> u16 { return n == 1 ? 129 : 130; };
    if (c.urgent) {
        orz_count_message_FR(s, c.urgent);
        s.add(277);
        s.add(many(c.urgent));
    }
    if (c.fresh) {
        orz_count_message_FR(s, c.fresh);
        s.add(136);
        s.add(many(c.fresh));
    }
    if (c.saved) {
        orz_count_message_FR(s, c.saved);
        s.add(many(c.saved));
        s.add(137);
    }
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_FR(PptSentence &s)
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
    if (n % 100)
        _Words(s, n % 100);
    else if (n == 0)
        s.add(84);
    s.add(197);
}

void ppt_process_cos_icr_FR(PptSentence &s)
{
    u8 v;
    if (!role_cos_value(s, &v))
        return;
    if (v == 0)
        s.add(84);
    else if (v <= 99)
        _Words(s, v);
}

void ppt_process_time_FR(PptSentence &s)
{
    s.add(s.phrase);
    if (s.nargs == 0)
        s.add(kNoTime);
    else
        _Hour(s, s.arg(0));
    s.add(kHours);
    if (s.nargs >= 2)
        _Minute(s, s.arg(1));
    else
        s.add(kNoTime);
}

void ppt_process_date_FR(PptSentence &s)
{
    if (!s.need(2))
        return;
    s.add(s.phrase);
    _Day(s, s.arg(1));
    _Month(s, s.arg(0));
}

void ppt_was_listen_to_FR(PptSentence &s)
{
    if (!s.need(4))
        return;
    s.add(297);
    _Hour(s, s.arg(0));
    s.add(kHours);
    _Minute(s, s.arg(1));
    _Day(s, s.arg(3));
    _Month(s, s.arg(2));
}

void orz_pptGetHourMinute_FR(PptSentence &s, const u8 *value)
{
    _Hour(s, value[0]);
    s.add(kHours);
    _Minute(s, value[1]);
}

void orz_pptGetMonthDay_FR(PptSentence &s, const u8 *value)
{
    _Day(s, value[1]);
    _Month(s, value[0]);
}

const RoleFamily role_french = {
    .count = orz_count_message_FR,
    .you_have = orz_ppt_YOU_HAVE_FR,
    .time = ppt_process_time_FR,
    .date = ppt_process_date_FR,
    .cos_icr = ppt_process_cos_icr_FR,
    .queue_position = ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_FR,
    .was_listen_to = ppt_was_listen_to_FR,
    .queued_co = role_queued_co,
    .ip_address = role_ip_address,
    .press_x = role_press_x,
    .enter_slot = role_enter_slot,
    .hour_minute = orz_pptGetHourMinute_FR,
    .month_day = orz_pptGetMonthDay_FR,
};

u32 process_ppt_msg_FR(u8 ch, const u8 *order)
{
    return role_dispatch(role_french, ch, order);
}

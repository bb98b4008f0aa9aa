// German family (nation 28): compound numbers 21 to 99 as single words, a
// separate "one" before hundred and thousand, the 24-hour clock with its
// word for o'clock, ordinal days and short silences between the parts of a
// sentence.
#include <utility>

#include "prompts/families/families.h"
#include "prompts/families/role.h"

static constexpr u16 kOclock = 327;
static constexpr u16 kSilence = 403;

// W(r), r = 1..99.
static u16 _Word(u8 r)
{
    if (r <= 20)
        return static_cast<u16>(84 + r);
    if (r % 10 == 0)
        return static_cast<u16>(102 + r / 10);
    return static_cast<u16>(331 + 9 * (r / 10 - 2) + (r % 10 - 1));
}

// The figure said before hundred or thousand.
static u16 _Figure(u16 f)
{
    return f == 1 ? 321 : static_cast<u16>(84 + f);
}

static void _Hour(PptSentence &s, u8 h)
{
    if (h > 24)
        h = 0;
    s.add(static_cast<u16>(h <= 20 ? 84 + h : 310 + h));
}

static void _Minute(PptSentence &s, u8 m)
{
    if (m >= 1 && m <= 60)
        s.add(_Word(m));
}

static void _Day(PptSentence &s, u8 d)
{
    if (d >= 1 && d <= 31)
        s.add(static_cast<u16>(414 + d));
}

static void _Month(PptSentence &s, u8 m)
{
    s.add(static_cast<u16>(113 + (m > 12 ? 1 : m)));
}

void orz_count_message_GM(PptSentence &s, u16 count)
{
    s.add(19);
    if (const u16 t = count / 1000) {
        s.add(_Figure(t));
        s.add(113);
    }
    if (const u16 h = (count % 1000) / 100) {
        s.add(_Figure(h));
        s.add(112);
    }
    const u8 r = static_cast<u8>(count % 100);
    if (count == 1)
        s.add(322);
    else if (r)
        s.add(_Word(r));
}

void orz_ppt_YOU_HAVE_GM(PptSentence &s)
{
    RoleCounts c;
    if (!role_read_counts(s, true, &c))
        return;
    if (c.none()) {
        s.add(19);
        s.add(135);
        return;
    }
    for (const auto &[n, kind] : {std::pair<u16, u16>{c.urgent, 277}, {c.fresh, 136}, {c.saved, 137}}) {
        if (!n)
            continue;
        orz_count_message_GM(s, n);
        s.add(kind);
        s.add(n == 1 ? 129 : 130);
    }
}

void ppt_QUEUED_CO_GM(PptSentence &s)
{
    if (!s.need(2))
        return;
    const u8 line = s.arg(1);
    s.add(31);
    if (line > 200) {
        s.add(3);
        return;
    }
    const u8 h = line / 100, t = (line / 10) % 10;
    if (h)
        s.add(static_cast<u16>(84 + h));
    if (t || h)
        s.add(static_cast<u16>(84 + t));
    s.add(static_cast<u16>(84 + line % 10));
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_GM(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0);
    s.add(196);
    if (n >= 100) {
        s.add(static_cast<u16>(84 + n / 100));
        s.add(112);
    }
    if (n % 100)
        s.add(_Word(n % 100));
    s.add(kSilence);
    s.add(197);
}

void ppt_process_cos_icr_GM(PptSentence &s)
{
    u8 v;
    if (!role_cos_value(s, &v))
        return;
    if (v <= 20)
        s.add(static_cast<u16>(84 + v));
    else if (v <= 99)
        s.add(_Word(v));
}

void ppt_IP_ADDRESS_GM(PptSentence &s)
{
    if (!s.need(4))
        return;
    s.add(62);
    for (u16 i = 0; i < 4; i++) {
        const u8 o = s.arg(i);
        if (i)
            s.add(138);
        if (o == 0) {
            s.add(84);
            continue;
        }
        if (o >= 100) {
            s.add(_Figure(o / 100));
            s.add(112);
        }
        if (o % 100)
            s.add(_Word(o % 100));
    }
}

void ppt_process_time_GM(PptSentence &s)
{
    s.add(s.phrase);
    _Hour(s, s.arg(0));   // 0 when the order names no hour
    s.add(kOclock);
    if (s.nargs >= 2)
        _Minute(s, s.arg(1));
}

void ppt_process_date_GM(PptSentence &s)
{
    if (!s.need(2))
        return;
    s.add(s.phrase);
    _Day(s, s.arg(1));
    _Month(s, s.arg(0));
}

void ppt_press_x_GM(PptSentence &s)
{
    if (!s.need(1))
        return;
    s.add(264);
    s.add(330);
    s.add(s.arg(0) <= 9 ? static_cast<u16>(84 + s.arg(0)) : 3);
}

void ppt_enter_slot_GM(PptSentence &s)
{
    s.add(309);
    for (u16 i = 0; i < s.nargs; i++) {
        const u8 b = s.arg(i);
        if (b > 18)
            continue;
        s.add(b == 1 ? 322 : static_cast<u16>(84 + b));
        for (int k = (i + 1 == s.nargs) ? 1 : 4; k > 0; k--)
            s.add(kSilence);
    }
}

void ppt_was_listen_to_GM(PptSentence &s)
{
    if (!s.need(4))
        return;
    s.add(297);
    _Hour(s, s.arg(0));
    s.add(kOclock);
    _Minute(s, s.arg(1));
    for (int k = 0; k < 3; k++)
        s.add(kSilence);
    _Day(s, s.arg(3));
    _Month(s, s.arg(2));
}

void orz_pptGetHourMinute_GM(PptSentence &s, const u8 *value)
{
    _Hour(s, value[0]);
    s.add(kOclock);
    _Minute(s, value[1]);
}

void orz_pptGetMonthDay_GM(PptSentence &s, const u8 *value)
{
    _Day(s, value[1]);
    _Month(s, value[0]);
}

const RoleFamily role_german = {
    .count = orz_count_message_GM,
    .you_have = orz_ppt_YOU_HAVE_GM,
    .time = ppt_process_time_GM,
    .date = ppt_process_date_GM,
    .cos_icr = ppt_process_cos_icr_GM,
    .queue_position = ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_GM,
    .was_listen_to = ppt_was_listen_to_GM,
    .queued_co = ppt_QUEUED_CO_GM,
    .ip_address = ppt_IP_ADDRESS_GM,
    .press_x = ppt_press_x_GM,
    .enter_slot = ppt_enter_slot_GM,
    .hour_minute = orz_pptGetHourMinute_GM,
    .month_day = orz_pptGetMonthDay_GM,
};

u32 process_ppt_msg_GM(u8 ch, const u8 *order)
{
    return role_dispatch(role_german, ch, order);
}

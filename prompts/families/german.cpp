// German prompt family (nation 28): the two-digit words W(r), the figure
// words 321 and 322, hours 331-334 for 21-24 and 327 after the hour, the
// ordinal days 415-445, and the silences 403 of its queue, slot and
// already-listened-to sentences.
#include "prompts/families/role.h"

namespace {

// Speaks 0 to 99 as a single word. From 21 on, the compounds lie in blocks of nine per decade,
// because the round tens have words of their own: 21 is 331, 29 is 339, 31 is 340 and 99 is 402.
// The round tens are 102 plus the tens figure, so 30 is 105.
void W(PptSentence &s, u8 r)
{
    if (r <= 20)
        s.add(static_cast<u16>(84 + r));
    else if (r % 10 == 0)
        s.add(static_cast<u16>(102 + r / 10));
    else
        s.add(static_cast<u16>(331 + 9 * (r / 10 - 2) + (r % 10 - 1)));
}

// The figure before hundred or thousand.
u16 Figure(u16 f) { return f == 1 ? 321 : static_cast<u16>(84 + f); }

void Hour(PptSentence &s, u8 h)
{
    if (h > 24)
        h = 0;
    // 310 + h gives 331 to 334 for hours 21 to 24, the same words W has for those numbers.
    s.add(h <= 20 ? static_cast<u16>(84 + h) : static_cast<u16>(310 + h));
}

void Minute(PptSentence &s, u8 m)
{
    // Minute 0 and values above 60 add nothing, so the sentence then ends on the 327 that callers
    // put after the hour.
    if (m >= 1 && m <= 60)
        W(s, m);
}

void Day(PptSentence &s, u8 d)
{
    if (d >= 1 && d <= 31)
        s.add(static_cast<u16>(414 + d));
}

void Month(PptSentence &s, u8 m) { s.add(static_cast<u16>(113 + (m > 12 ? 1 : m))); }

void Silence(PptSentence &s, int n)
{
    for (int i = 0; i < n; i++)
        s.add(403);
}

} // namespace

void orz_count_message_GM(PptSentence &s, u16 count)
{
    s.add(19);
    const u16 t = count / 1000, h = (count % 1000) / 100;
    const u8 r = count % 100;
    if (t) {
        s.add(Figure(t));
        s.add(113);
    }
    if (h) {
        s.add(Figure(h));
        s.add(112);
    }
    // 322 is for a count of exactly one. 101 goes through W instead and gives 321, 112, 85; a
    // count of 0 adds no number at all.
    if (count == 1)
        s.add(322);
    else if (r)
        W(s, r);
}

static void _KindGM(PptSentence &s, u16 kind, u16 count)
{
    s.add(kind);
    s.add(count == 1 ? 129 : 130);
}

void orz_pptGetHourMinute_GM(PptSentence &s, const u8 *v)
{
    Hour(s, v[0]);
    s.add(327);
    Minute(s, v[1]);
}

void orz_pptGetMonthDay_GM(PptSentence &s, const u8 *v)
{
    Day(s, v[1]);
    Month(s, v[0]);
}

void ppt_QUEUED_CO_GM(PptSentence &s)
{
    if (!s.need(2))
        return;
    const u8 line = s.arg(1);
    s.add(31);
    // Lines above 200 are not spelled out: prompt 3 takes the place of the figures.
    if (line > 200) {
        s.add(3);
        return;
    }
    const u8 h = line / 100, t = (line % 100) / 10, u = line % 10;
    if (h)
        s.add(static_cast<u16>(84 + h));
    // The line is read figure by figure. A zero in the tens is spoken when a hundreds figure came
    // before it, so 105 gives 85, 84, 89, but 7 gives just 91.
    if (t || h)
        s.add(static_cast<u16>(84 + t));
    s.add(static_cast<u16>(84 + u));
}

void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_GM(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0);
    s.add(196);
    ppt_add_multiple(s, n / 100, 112);
    if (n % 100)
        W(s, n % 100);
    Silence(s, 1);
    s.add(197);
}

static void _CosValueGM(PptSentence &s, u8 v)
{
    if (v <= 20)
        s.add(static_cast<u16>(84 + v));
    else
        W(s, v);
}

void ppt_IP_ADDRESS_GM(PptSentence &s)
{
    // The callback speaks one value of up to 255, with zero said as 84 since W is skipped for a
    // zero remainder. 192 gives 321, 112, 395.
    ppt_add_ip_address(s, [](PptSentence &out, u8 x) {
        if (x == 0) {
            out.add(84);
            return;
        }
        if (x / 100) {
            out.add(Figure(x / 100));
            out.add(112);
        }
        if (x % 100)
            W(out, x % 100);
    });
}

void ppt_process_time_GM(PptSentence &s)
{
    s.add(s.phrase);
    if (s.nargs == 0) {
        s.add(84);
        s.add(327);
        return;
    }
    Hour(s, s.arg(0));
    s.add(327);
    if (s.nargs >= 2)
        Minute(s, s.arg(1));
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
        // A value above 18 is dropped together with the silence that would follow it.
        if (b > 18)
            continue;
        s.add(b == 1 ? 322 : static_cast<u16>(84 + b));
        // Four silences separate the values and one closes the list. Arguments 1 and 5 give 309,
        // 322, four times 403, 89, 403.
        Silence(s, i + 1 == s.nargs ? 1 : 4);
    }
}

void ppt_was_listen_to_GM(PptSentence &s)
{
    if (!s.need(4))
        return;
    s.add(297);
    // The four arguments are hour, minute, month, day. The date helper takes the month first in
    // memory but speaks the day first.
    orz_pptGetHourMinute_GM(s, s.args);
    Silence(s, 3);
    orz_pptGetMonthDay_GM(s, s.args + 2);
}

// The entries are positional, so their order must match the fields of RoleFamily. The prompt after
// the class-of-service and time entries, ppt_was_listen_to_GM, has nullptr in its place in the
// French, Italian and Polish tables.
const RoleFamily kRoleGM = {
    28, orz_count_message_GM, _KindGM, true, true, ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_GM, _CosValueGM,
    ppt_process_time_GM, ppt_was_listen_to_GM, orz_pptGetHourMinute_GM, orz_pptGetMonthDay_GM, ppt_QUEUED_CO_GM,
    ppt_IP_ADDRESS_GM, ppt_press_x_GM, ppt_enter_slot_GM,
};

u32 process_ppt_msg_GM(u8 ch, const u8 *order)
{
    return ppt_role_dispatch(kRoleGM, ch, order);
}

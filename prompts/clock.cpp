// Time and date sentences: the current time, the wake-up time, today's date.
#include "prompts/base.h"

namespace {

bool _Is(u8 nation, std::initializer_list<u8> set)
{
    for (u8 n : set)
        if (n == nation)
            return true;
    return false;
}

// Nation 47 says the day half first, then the hour word.
void _Hour47(PptSentence &s, u8 h)
{
    // Hour 0 gives 126, 159 and hour 12 gives 127, 159. Later hours repeat the morning words after
    // 127: 15 gives 150, the word of 3.
    if (h < 12) {
        s.add(126);
        s.add(h == 0 ? 159 : static_cast<u16>(147 + h));
    } else if (h == 12) {
        s.add(127);
        s.add(159);
    } else {
        s.add(127);
        s.add(static_cast<u16>(135 + h));
    }
}

void _HourRussian(PptSentence &s, u8 h)
{
    if (h == 0) {
        s.add(83);
    } else if (h <= 20) {
        s.add(static_cast<u16>(84 + h));
    } else if (h <= 23) {
        s.add(104);
        s.add(static_cast<u16>(64 + h));
    }
    // The hour noun agrees with the number: 201 after 1 and 21, 202 after 2 to 4 and from 22 up,
    // 200 after the rest. Hour 22 is 104, 86, 202.
    if (h == 1 || h == 21)
        s.add(201);
    else if ((h >= 2 && h <= 4) || h >= 22)
        s.add(202);
    else
        s.add(200);
}

void _MinuteRussian(PptSentence &s, u8 m)
{
    // 60 is let through by the range check of ppt_add_time_words and is silent here, like 0.
    if (m == 0 || m == 60)
        return;
    u8 unit = m;
    // Only numbers above 20 are split, so 11 to 14 keep their whole value as the unit and take the
    // noun 203. 11 gives 95, 203, while 21 gives 104, 198, 204.
    if (m > 20) {
        s.add(static_cast<u16>(102 + m / 10));
        unit = m % 10;
    }
    if (unit == 1)
        s.add(198);
    else if (unit == 2)
        s.add(199);
    else if (unit)
        s.add(static_cast<u16>(84 + unit));
    if (unit == 1)
        s.add(204);
    else if (unit >= 2 && unit <= 4)
        s.add(205);
    else
        s.add(203);
}

// Hours 13 to 24 of the nations with a 24-hour clock.
void _Hour24(PptSentence &s, u8 h, u8 nation)
{
    // Up to 20 each hour has one word, so _HourAndMinute can pass the morning hours as well.
    // Nation 19 says the unit before the twenty: 23 gives 189, 104, where nation 79 gives 104, 87.
    if (h <= 20) {
        s.add(static_cast<u16>(84 + h));
    } else if (nation == 19) {
        s.add(static_cast<u16>(166 + h));
        s.add(104);
    } else if (nation == 43 && h == 21) {
        s.add(177);
    } else {
        s.add(104);
        s.add(static_cast<u16>(64 + h));
    }
}

// The words for an order that carries no time. They are those of midnight: for nations 19, 43, 79
// and 83 what _Hour24 gives for 24, for 47 and 89 what their own hour speakers give for 0, and for
// the rest twelve with 126.
void _NoTime(PptSentence &s, u8 nation)
{
    u16 a, b;
    if (_Is(nation, {43, 79, 83})) {
        a = 104, b = 88;
    } else if (nation == 19) {
        a = 190, b = 104;
    } else if (nation == 47) {
        a = 126, b = 159;
    } else if (nation == 89) {
        a = 83, b = 200;
    } else {
        a = 96, b = 126;
    }
    s.add(a);
    s.add(b);
}

void _HourAlone(PptSentence &s, u8 h, u8 nation, bool wakeup)
{
    // Nations with a 24-hour clock say no day half. 47 and 89 are not in the list, but their
    // branches come first and never look at this flag.
    const bool day_half = !_Is(nation, {19, 43, 79, 83});
    if (nation == 89) {
        _HourRussian(s, h);
    } else if (nation == 47) {
        _Hour47(s, h);
    } else if (h < 12) {
        s.add(static_cast<u16>(84 + h));
        if (day_half)
            s.add(126);
    } else if (h == 12) {
        s.add(96);
        if (day_half)
            s.add(127);
    } else if (nation == 43 && h == 24 && wakeup) {
        s.add(84);
    } else if (!day_half) {
        _Hour24(s, h, nation);
    } else {
        s.add(static_cast<u16>(72 + h));
        s.add(127);
    }
}

void _Minute(PptSentence &s, u8 m, u8 nation)
{
    if (m == 0)
        return;
    const u8 mt = m / 10, mu = m % 10;
    // Below ten most nations say a zero first, with 83 in nation 83 and 84 elsewhere, so 5 becomes
    // 84, 89. Nations 19, 43, 47 and 79 say the bare digit.
    if (m < 10) {
        if (nation == 83)
            s.add(83);
        else if (!_Is(nation, {19, 43, 47, 79}))
            s.add(84);
        s.add(static_cast<u16>(84 + m));
    } else if (m == 10) {
        s.add(94);
    } else if (m < 20) {
        if (nation == 47) {
            s.add(94);
            s.add(static_cast<u16>(84 + mu));
        } else {
            s.add(static_cast<u16>(84 + m));
        }
    } else if (mu == 0) {
        s.add(static_cast<u16>(102 + mt));
    } else if (nation == 43 && (mu == 1 || mu == 8) && mt <= 5) {
        // Nation 43 has joined words for numbers ending in 1 or 8, two for each ten from twenty:
        // 21 is 177, 28 is 178, 31 is 179 and 58 is 184. mt is at least 2 here, as smaller minutes
        // were taken above.
        s.add(static_cast<u16>(177 + 2 * (mt - 2) + (mu == 8 ? 1 : 0)));
    } else if (nation == 19) {
        // Unit first, then the ten: 25 gives 191, 104.
        s.add(static_cast<u16>(186 + mu));
        s.add(static_cast<u16>(102 + mt));
    } else {
        s.add(static_cast<u16>(102 + mt));
        s.add(static_cast<u16>(84 + mu));
    }
    if (nation == 47)
        s.add(170);
}

void _HourAndMinute(PptSentence &s, u8 h, u8 m, u8 nation)
{
    if (nation == 89) {
        _HourRussian(s, h);
        _MinuteRussian(s, m);
        return;
    }
    if (nation == 47) {
        _Hour47(s, h);
    } else if (nation == 43) {
        // Nation 43 says 24 as 84, the word of hour 0. Hours 21 to 23 go through _Hour24 because
        // 21 has the joined word 177. The 126 then stands between hour and minute and is no day
        // half.
        if (h == 24)
            s.add(84);
        else if (h > 20)
            _Hour24(s, h, nation);
        else
            s.add(static_cast<u16>(84 + h));
        s.add(126);
    } else if (_Is(nation, {19, 79, 83})) {
        _Hour24(s, h, nation);
    } else {
        s.add(h <= 12 ? static_cast<u16>(84 + h) : static_cast<u16>(72 + h));
    }
    _Minute(s, m, nation);
    // The day half comes last, after the minutes, so it is added here and not with the hour: 15:05
    // gives 87, 84, 89, 127.
    if (!_Is(nation, {19, 43, 47, 79, 83}))
        s.add(h >= 12 ? 127 : 126);
}

} // namespace

// Takes the values as they come; the reduction of values out of range is done only in
// ppt_add_time_words.
void ppt_add_hour_minute(PptSentence &s, u8 hour, u8 minute, u8 nation)
{
    _HourAndMinute(s, hour, minute, nation);
}

void ppt_add_time_words(PptSentence &s, bool wakeup)
{
    const u8 nation = s.nation;
    // nbytes includes the set byte: 1 is no time at all, 2 is an hour alone, and more is an hour
    // and a minute.
    if (s.nbytes == 1) {
        _NoTime(s, nation);
        return;
    }
    if (!s.need(s.nbytes == 2 ? 1 : 2))
        return;
    u8 h = s.arg(0), m = s.arg(1);
    // Values out of range become 0, so that the word codes computed below stay within the number
    // words. 24 and 60 are kept, as the speakers handle them.
    if (h > 24)
        h = 0;
    if (m > 60)
        m = 0;
    if (s.nbytes == 2)
        _HourAlone(s, h, nation, wakeup);
    else
        _HourAndMinute(s, h, m, nation);
}

void compose_time_is(PptSentence &s)
{
    if (s.nation != 89)
        s.add(131);
    ppt_add_time_words(s, false);
    if (s.nation == 47)
        s.add(173);
}

void compose_wakeup_time(PptSentence &s)
{
    s.add(27);
    // The flag changes one case only: nation 43 with hour 24 and no minute.
    ppt_add_time_words(s, true);
    if (s.nation == 47)
        s.add(173);
}

// Ten, twenty and thirty are separate words followed by the unit: 17 gives 94, 91. A day above 31
// adds nothing, which matters to compose_received_time_is, as it passes the day unchecked.
void ppt_add_day_47(PptSentence &s, u8 d)
{
    if (d <= 10) {
        s.add(static_cast<u16>(84 + d));
    } else if (d < 20) {
        s.add(94);
        s.add(static_cast<u16>(74 + d));
    } else if (d == 20) {
        s.add(104);
    } else if (d < 30) {
        s.add(104);
        s.add(static_cast<u16>(64 + d));
    } else if (d == 30) {
        s.add(105);
    } else if (d == 31) {
        s.add(105);
        s.add(85);
    }
}

void ppt_add_date_day(PptSentence &s, u8 d, u8 nation)
{
    if (d > 31)
        return;
    if (nation == 47) {
        ppt_add_day_47(s, d);
        return;
    }
    // Cardinal days: 43 below 21 except the first, 76 and 83 throughout.
    const bool cardinal = nation == 76 || nation == 83;
    // Each nation's day words start from their own base: day 5 is 152 by default, 89 for the
    // cardinal nations and 227 for nation 89.
    if (d <= 20) {
        if (nation == 43)
            s.add(d == 1 ? 148 : static_cast<u16>(84 + d));
        else if (cardinal)
            s.add(static_cast<u16>(84 + d));
        else if (nation == 89)
            s.add(static_cast<u16>(222 + d));
        else
            s.add(static_cast<u16>(147 + d));
    } else if (d < 30) {
        if (nation == 43 && (d == 21 || d == 28)) {
            s.add(d == 21 ? 177 : 178);
        } else if (nation == 19) {
            s.add(static_cast<u16>(156 + d));
        } else {
            s.add(104);
            // Each base lands on the word of the unit in the nation's own set: day 23 gives 104,
            // 150 by default, 104, 87 for the cardinal nations and 104, 225 for nation 89.
            s.add(static_cast<u16>((nation == 43 || cardinal) ? 64 + d : nation == 89 ? 202 + d : 127 + d));
        }
    } else if (d == 30) {
        s.add(nation == 19 ? 168 : nation == 89 ? 243 : (nation == 43 || cardinal) ? 105 : 168);
    } else {
        // Only day 31 gets here. Nations 43 and 19 have one word for it; the others say 105 and
        // then their word of day 1.
        if (nation == 43) {
            s.add(179);
        } else if (nation == 19) {
            s.add(186);
        } else {
            s.add(105);
            s.add(cardinal ? 85 : nation == 89 ? 223 : 148);
        }
    }
}

bool ppt_month_after_day(u8 nation)
{
    return _Is(nation, {19, 43, 60, 79, 83, 89});
}

// The month stands before or after the day by nation. Month 12, day 25 gives 132, 125, 104, 152 by
// default and 132, 125, 104, 89, 172, 173 for nation 47. A day above 31 leaves the month alone in
// the sentence.
void compose_date_is(PptSentence &s)
{
    if (!s.need(2))
        return;
    const u8 nation = s.nation;
    u8 month = s.arg(0);
    if (month > 12)
        month = 1;
    const u8 day = s.arg(1);
    if (nation != 89)
        s.add(132);
    const bool after = ppt_month_after_day(nation);
    if (!after)
        s.add(static_cast<u16>(113 + month));
    ppt_add_date_day(s, day, nation);
    if (after)
        s.add(static_cast<u16>(113 + month));
    if (nation == 47) {
        s.add(172);
        s.add(173);
    }
}

u32 ppt_TIME_IS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_time_is);
}

u32 ppt_WAKEUP_TIME(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_wakeup_time);
}

u32 ppt_DATE_IS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_date_is);
}

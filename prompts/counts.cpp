// The message-count sentence and its two number speakers.
#include "prompts/base.h"

// Single words of nation 43 for the tens 2 to 9 with the units 1 and 8.
static u16 _Word43(u8 tens, u8 unit)
{
    // Two neighbouring words per tens digit, from 177 up: 21 gives 177, 28 gives 178, 31 gives 179
    // and 98 gives 192.
    return static_cast<u16>(177 + 2 * (tens - 2) + (unit == 8 ? 1 : 0));
}

// Speaks the number by its decimal digits, without the message noun, which the caller adds. Under
// the common rules 1234 becomes 19, 85, 113, 86, 112, 105, 88. A count of 0 would leave just the
// 19, so compose_you_have handles zero itself.
void orz_count_message(PptSentence &s, u16 count, u8 nation)
{
    const u16 q = count / 1000;
    const u8 h = static_cast<u8>((count % 1000) / 100);
    const u8 t = static_cast<u8>((count % 100) / 10);
    const u8 u = static_cast<u8>(count % 10);
    // Nation 47 gets its 19 after the number, at the end of this function; nation 83 gets it from
    // compose_you_have after the noun, and nation 79 opens with the kind word instead.
    if (nation != 47 && nation != 79 && nation != 83)
        s.add(19);
    // Korean says a lone thousand or hundred without its figure one.
    if (q) {
        if (nation != 47 || q != 1)
            s.add(static_cast<u16>(84 + q));
        s.add(113);
    }
    if (h) {
        if (nation != 47 || h != 1)
            s.add(static_cast<u16>(84 + h));
        s.add(112);
    }
    // The words 126 and 225 need the whole count to be 1: 101 also lands here but ends in 85.
    if (t == 0 && u != 0) {
        if (nation == 47)
            s.add(static_cast<u16>(94 + u));
        else if (nation == 19 && count == 1)
            s.add(126);
        else if (nation == 43 && count == 1)
            s.add(225);
        else
            s.add(static_cast<u16>(84 + u));
    } else if (t != 0 && u == 0) {
        s.add(nation == 47 ? static_cast<u16>(159 + t) : t == 1 ? 94 : static_cast<u16>(102 + t));
    } else if (t != 0) {
        if (nation == 47) {
            s.add(static_cast<u16>(159 + t));
            s.add(static_cast<u16>(94 + u));
        } else if (t == 1) {
            s.add(static_cast<u16>(94 + u));
        } else if (nation == 19) {
            // The unit comes before the tens: 21 gives 187, then 104.
            s.add(static_cast<u16>(186 + u));
            s.add(static_cast<u16>(102 + t));
        } else if (nation == 43 && (u == 1 || u == 8)) {
            s.add(_Word43(t, u));
        } else {
            s.add(static_cast<u16>(102 + t));
            s.add(static_cast<u16>(84 + u));
        }
    }
    if (nation == 47)
        s.add(19);
}

// Speaks number, kind and noun together, since their forms depend on the last digits; the opening
// 19 is left to the caller.
void orz_cis_count_message(PptSentence &s, u16 count, u8 kind)
{
    const u16 a = kind == 1 ? 1 : 2;
    const u16 b = kind == 1 ? 136 : 137;
    const u16 q = count / 1000;
    const u8 h = static_cast<u8>((count % 1000) / 100);
    const u8 r = static_cast<u8>(count % 100);
    ppt_add_multiple(s, q, 113);
    if (h)
        s.add(static_cast<u16>(243 + h));
    // The words after the number follow its last digits.
    auto tail = [&](u8 n) {
        // With kind 1, a tail of 1 gives 253, 136, 129; 3 gives 87, 1, 130; 7 gives 91, 1, 254.
        // Zero comes from round numbers such as 20 and adds no digit.
        if (n == 0 || n >= 5) {
            if (n)
                s.add(static_cast<u16>(84 + n));
            s.add(a);
            s.add(254);
        } else if (n == 1) {
            s.add(253);
            s.add(b);
            s.add(129);
        } else {
            s.add(static_cast<u16>(84 + n));
            s.add(a);
            s.add(130);
        }
    };
    // Remainders below 20 go in whole so that 11 to 14 take the form for many; 21 is split into
    // 104 and the tail for 1.
    if (r < 20) {
        tail(r);
    } else {
        s.add(static_cast<u16>(102 + r / 10));
        tail(r % 10);
    }
}

void compose_you_have(PptSentence &s)
{
    if (!s.need(4))
        return;
    u16 n = s.arg16(0), v = s.arg16(2);
    // 0xFFFF stands for no messages and must not be spoken as 65535.
    if (n == 0xFFFF)
        n = 0;
    if (v == 0xFFFF)
        v = 0;
    const u8 nation = s.nation;
    if (n == 0 && v == 0) {
        if (nation != 43 && nation != 47 && nation != 83)
            s.add(19);
        s.add(135);
        return;
    }
    if (n) {
        if (nation == 89) {
            s.add(19);
            orz_cis_count_message(s, n, 1);
        } else if (nation == 79) {
            s.add(136);
            orz_count_message(s, n, 79);
        } else {
            orz_count_message(s, n, nation);
            if (nation == 43) {
                // One new message or several: the singular or the plural
                // word for new, each with its own noun.
                s.add(n == 1 ? 136 : 223);
                s.add(n == 1 ? 129 : 130);
            } else if (nation == 83) {
                s.add(136);
                s.add(129);
                s.add(19);
            } else {
                s.add(136);
                if (nation != 47)
                    s.add(n == 1 ? 129 : 130);
            }
        }
    }
    if (v) {
        if (nation == 89) {
            // 45 joins this part to the new messages just spoken; without them the sentence still
            // needs its opening 19.
            s.add(n ? 45 : 19);
            orz_cis_count_message(s, v, 0);
        } else if (nation == 79) {
            s.add(137);
            orz_count_message(s, v, 79);
        } else {
            orz_count_message(s, v, nation);
            if (nation == 47) {
                s.add(137);
            } else if (nation == 43) {
                // The noun precedes the kind here, the reverse of the new messages: 2 saved end in
                // 130, 224.
                s.add(v == 1 ? 129 : 130);
                s.add(v == 1 ? 137 : 224);
            } else if (nation == 83) {
                s.add(137);
                s.add(129);
                s.add(19);
            } else {
                s.add(137);
                s.add(v == 1 ? 129 : 130);
            }
        }
    }
}

u32 orz_ppt_YOU_HAVE(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_you_have);
}

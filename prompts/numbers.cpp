// Digit, number and address sentences: extension numbers, forwarding
// targets, the line of a queued call, a class of service, IP and MAC
// addresses and a caller's position in the queue.
#include "prompts/base.h"

namespace {

// Digit by digit without leading zeros: a zero inside the number is said.
void _DigitByDigit(PptSentence &s, u8 x)
{
    // 105 becomes 85, 84, 89 and 120 becomes 85, 86, 84. Zero adds nothing at all, so callers that
    // must say it handle it first.
    const u8 h = x / 100, t = (x % 100) / 10, u = x % 10;
    if (h)
        s.add(static_cast<u16>(84 + h));
    if (t)
        s.add(static_cast<u16>(84 + t));
    else if (h)
        s.add(84);
    if (u)
        s.add(static_cast<u16>(84 + u));
    else if (h || t)
        s.add(84);
}

// Nation 89's hundreds word, then the rest as a number up to twenty or tens
// and units; `zero` is said for a number that is 0 altogether.
void _Russian(PptSentence &s, u8 x, u16 zero)
{
    const u8 h = x / 100, r = x % 100;
    // 147 is spoken as 244, 106, 91: the hundred, the forty and the seven. 100 is 244 alone, as
    // the zero word is kept for a number without hundreds.
    if (h)
        s.add(static_cast<u16>(243 + h));
    if (r == 0) {
        if (!h && zero)
            s.add(zero);
    } else if (r <= 20) {
        // Numbers 1-20 have a prompt each, 85-104. The tens formula 102 + r / 10 meets this row at
        // 20, which is 104 either way.
        s.add(static_cast<u16>(84 + r));
    } else {
        s.add(static_cast<u16>(102 + r / 10));
        if (r % 10)
            s.add(static_cast<u16>(84 + r % 10));
    }
}

// The digit string of the whole argument, or false when it is empty or
// holds an invalid byte.
bool _Digits(PptSentence &s, u8 nation)
{
    // The check comes before any add, so on false the sentence is unchanged and the caller can
    // choose its own fallback.
    if (s.nargs == 0 || !ppt_digits_valid(s.args, s.nargs))
        return false;
    ppt_add_digits(s, s.args, s.nargs, nation);
    return true;
}

bool _Korean(const PptSentence &s) { return s.nation == 47; }

void _KoreanNumberEnd(PptSentence &s)
{
    if (_Korean(s)) {
        s.add(51);
        s.add(173);
    }
}

} // namespace

void compose_extension_is(PptSentence &s)
{
    s.add(128);
    // An order without bytes speaks 128 alone. One that has bytes but an empty or invalid digit
    // string is refused.
    if (s.nbytes == 0)
        return;
    if (s.nargs == 0 || !ppt_digits_valid(s.args, s.nargs)) {
        s.refuse();
        return;
    }
    ppt_add_digits(s, s.args, s.nargs, s.nation);
}

void compose_fwd_stn(PptSentence &s)
{
    // Word order differs by nation: 47 says 29 after the digits, the others before them.
    if (!_Korean(s))
        s.add(29);
    if (!_Digits(s, s.nation)) {
        s.refuse();
        return;
    }
    if (_Korean(s))
        s.add(29);
}

void compose_fwd_speed(PptSentence &s)
{
    // An invalid string gives prompt 3 and nothing else. An empty one passes, because it has a
    // sentence of its own below.
    if (s.nargs && !ppt_digits_valid(s.args, s.nargs)) {
        s.add(3);
        return;
    }
    if (_Korean(s)) {
        s.add(50);
        // Invalid digits are already ruled out, so false here means an empty string: 50, 83, 30
        // instead of 50, the digits, 29.
        if (!_Digits(s, 47)) {
            s.add(83);
            s.add(30);
        } else {
            s.add(29);
        }
        return;
    }
    s.add(30);
    // With no digits the sentence is 30, 83.
    if (!_Digits(s, s.nation))
        s.add(83);
}

void compose_queued_co(PptSentence &s)
{
    if (!s.need(2))
        return;
    // The line is the second argument byte; the first must be present but is not read.
    const u8 x = s.arg(1);
    const u8 h = x / 100, t = (x % 100) / 10, u = x % 10;
    s.add(31);
    // Lines above 200 are answered with prompt 3 after the 31. Nation 47 still gets its closing
    // words after it.
    if (x > 200) {
        s.add(3);
    } else if (s.nation == 89) {
        _Russian(s, x, 83);
    } else if (_Korean(s)) {
        ppt_add_multiple(s, h, 112, false);
        // Ten needs its own case: 102 + 1 would be 103, which is nineteen in the row that starts
        // at 84. 35 becomes 105, 89.
        if (t)
            s.add(t == 1 ? 94 : static_cast<u16>(102 + t));
        if (u)
            s.add(static_cast<u16>(84 + u));
    } else {
        _DigitByDigit(s, x);
    }
    _KoreanNumberEnd(s);
}

void compose_class_of_service(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 x = s.arg(0);
    const u8 t = x / 10, u = x % 10;
    const u8 nation = s.nation;
    s.add(33);
    // Levels run from 1 to 64; anything else is spoken as 33, 3.
    if (x == 0 || x > 64) {
        s.add(3);
    } else if (nation == 89) {
        // Nation 89 takes these numbers from a second row that starts at 147, while the tens stay
        // in the common row: 12 is 159 and 45 is 106, 152.
        if (x <= 20) {
            s.add(static_cast<u16>(147 + x));
        } else {
            s.add(static_cast<u16>(102 + t));
            s.add(static_cast<u16>(147 + u));
        }
    } else if (t == 0) {
        s.add(static_cast<u16>(84 + u));
    } else if (u == 0) {
        s.add(t == 1 ? 94 : static_cast<u16>(102 + t));
    } else if (t == 1) {
        // Nation 47 builds the teens from ten and the unit, so 14 is 94, 88; elsewhere 14 is the
        // single prompt 98.
        if (nation == 47) {
            s.add(94);
            s.add(static_cast<u16>(84 + u));
        } else {
            s.add(static_cast<u16>(94 + u));
        }
    } else if (nation == 43 && (u == 1 || u == 8)) {
        s.add(static_cast<u16>(177 + 2 * (t - 2) + (u == 8 ? 1 : 0)));
    } else if (nation == 19) {
        s.add(static_cast<u16>(186 + u));
        s.add(static_cast<u16>(102 + t));
    } else {
        s.add(static_cast<u16>(102 + t));
        s.add(static_cast<u16>(84 + u));
    }
    _KoreanNumberEnd(s);
}

void compose_ip_address(PptSentence &s)
{
    ppt_add_ip_address(s, [](PptSentence &out, u8 x) {
        // Zero needs a word for each part of the address: nation 89 passes 83 to _Russian, and the
        // others add 84 here because _DigitByDigit is silent for 0.
        if (out.nation == 89)
            _Russian(out, x, 83);
        else if (x == 0)
            out.add(84);
        else
            _DigitByDigit(out, x);
    });
}

void compose_mac_address(PptSentence &s)
{
    if (!s.need(6))
        return;
    s.add(63);
    for (u16 i = 0; i < 6; i++) {
        // The high nibble is spoken first. 0xA0 gives 139 and 84, or 139 and 83 for nation 89.
        for (const u8 n : {static_cast<u8>(s.arg(i) >> 4), static_cast<u8>(s.arg(i) & 0x0F)}) {
            if (n >= 10)
                s.add(static_cast<u16>(129 + n));
            else
                s.add(s.nation == 89 && n == 0 ? 83 : static_cast<u16>(84 + n));
        }
        // Nation 89 hears 45 between the bytes, so five times and not after the last.
        if (s.nation == 89 && i < 5)
            s.add(45);
    }
}

void compose_your_call_is_number(PptSentence &s)
{
    const u8 nation = s.nation;
    static const u8 kServed[] = {1, 3, 19, 43, 47, 58, 60, 76, 79, 83, 85, 89};
    bool served = false;
    for (u8 n : kServed)
        served = served || n == nation;
    // A nation outside the list gets end_only() and its argument is never looked at.
    if (!served) {
        s.end_only();
        return;
    }
    if (!s.need(1))
        return;
    const u8 x = s.arg(0);
    const u8 h = x / 100, r = x % 100, t = r / 10, u = x % 10;
    if (nation == 89) {
        s.add(196);
        if (h)
            s.add(static_cast<u16>(243 + h));
        // The zero word 134 is for a position of 0 only; 100 is spoken as 196, 244, 197.
        if (r == 0) {
            if (!h)
                s.add(134);
        } else if (r <= 20) {
            s.add(static_cast<u16>(147 + r));
        } else {
            s.add(static_cast<u16>(102 + t));
            s.add(static_cast<u16>(147 + u));
        }
        s.add(197);
        return;
    }
    if (nation == 47) {
        ppt_add_multiple(s, h, 112, false);
        // The test is on x and not on u, so only position 1 itself uses 196; 101 ends in 95, the
        // usual 94 + u.
        if (t == 0 && u != 0) {
            s.add(x == 1 ? 196 : static_cast<u16>(94 + u));
        } else if (t != 0) {
            // 23 becomes 161, 97. Unlike the other nations, 47 has no opening 196 here, just the
            // closing 197.
            s.add(static_cast<u16>(159 + t));
            if (u)
                s.add(static_cast<u16>(94 + u));
        }
        s.add(197);
        return;
    }
    s.add(196);
    ppt_add_multiple(s, h, 112);
    // If the last two digits are 00 no branch applies, and 200 has nothing between its hundreds
    // and 197.
    if (t == 0 && u != 0) {
        // Nation 19 says 126 for position 1 only; 101 ends in 85.
        if (nation == 19 && x == 1)
            s.add(126);
        else
            s.add(static_cast<u16>(nation == 83 ? 147 + u : 84 + u));
    } else if (t != 0 && u == 0) {
        // Nation 83 has its own row from 147: 10 is 157 and 20 is 167, against 94 and 104
        // elsewhere.
        if (nation == 83)
            s.add(t == 1 ? 157 : static_cast<u16>(165 + t));
        else
            s.add(t == 1 ? 94 : static_cast<u16>(102 + t));
    } else if (t == 1) {
        s.add(static_cast<u16>(nation == 83 ? 157 + u : 94 + u));
    } else if (t != 0) {
        // The same pairs as in compose_class_of_service, but here the tens go up to 9, so the row
        // runs on to 192 for 98.
        if (nation == 43 && (u == 1 || u == 8)) {
            s.add(static_cast<u16>(177 + 2 * (t - 2) + (u == 8 ? 1 : 0)));
        } else if (nation == 19) {
            s.add(static_cast<u16>(186 + u));
            s.add(static_cast<u16>(102 + t));
        } else {
            s.add(static_cast<u16>(102 + t));
            // For nation 83 only the last word comes from its own row: 45 is 106, 152, against
            // 106, 89 in the common form.
            s.add(static_cast<u16>(nation == 83 ? 147 + u : 84 + u));
        }
    }
    s.add(197);
}

// This and the wrappers below give each composer the signature that the route tables call, and
// leave the speaking to ppt_speak.
u32 ppt_EXTENSION_IS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_extension_is);
}

u32 ppt_FWD_STN(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_fwd_stn);
}

u32 ppt_FWD_SPEED(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_fwd_speed);
}

u32 ppt_QUEUED_CO(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_queued_co);
}

u32 ppt_CLASS_OF_SERVICE(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_class_of_service);
}

u32 ppt_IP_ADDRESS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_ip_address);
}

u32 ppt_MAC_ADDRESS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_mac_address);
}

u32 ppt_YOUR_CALL_IS_NUMBER(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_your_call_is_number);
}

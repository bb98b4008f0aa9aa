// The role-composer phrase table and dispatch, the composers that do not
// depend on the language, and the forms four of the families share.
#include "prompts/families/role.h"

#include "prompts/families/america.h"
#include "prompts/families/families.h"
#include "prompts/prompts.h"

// Zero means no override, because _YouHave tests the value for non-zero. Relaxed access is enough:
// the flag is one word read on its own, and no other data is published through it.
static u32 msg_flag = 0;

void set_ppt_msg_flag(u32 flag) { __atomic_store_n(&msg_flag, flag, __ATOMIC_RELAXED); }

u32 ppt_msg_flag()
{
    return __atomic_load_n(&msg_flag, __ATOMIC_RELAXED);
}

PptRole ppt_role_of(u16 phrase, u16 nbytes)
{
    switch (phrase) {
    case 19: return PptRole::YouHave;
    case 27: case 131: case 213: case 215: case 220: return PptRole::Time;
    case 29: case 30: case 133: case 209: case 211: case 218: case 219: case 269: case 271: case 292:
        return PptRole::Digits;
    case 31: return PptRole::QueuedCo;
    case 33: case 210: return PptRole::CosIcr;
    case 62: return PptRole::Ip;
    case 63: return PptRole::Mac;
    case 132: case 214: case 216: return PptRole::Date;
    case 177: return PptRole::QueuePosition;
    // The byte count decides phrase 241: an order with no bytes lists the whole set, while one
    // with bytes plays prompt 241 alone.
    case 241: return nbytes == 0 ? PptRole::PlayAll : PptRole::Single;
    case 255: return PptRole::EnterPwd;
    case 264: return PptRole::PressX;
    case 297: return PptRole::WasListenTo;
    case 309: return PptRole::EnterSlot;
    case 318: return PptRole::MessageFor;
    default: return PptRole::Single;
    }
}

namespace {

// Message counts: urgent, new and saved, each as the family says them.
void _YouHave(const RoleFamily &f, PptSentence &s)
{
    u16 urgent = 0, n, v;
    // Read once, so that the test and the counts use the same value. A flag of 5 gives 5 new and 6
    // saved messages, and 7 urgent ones where the family sets urgent_with_override.
    if (const u32 flag = ppt_msg_flag()) {
        n = static_cast<u16>(flag);
        v = static_cast<u16>(n + 1);
        if (f.urgent_with_override)
            urgent = static_cast<u16>(n + 2);
    } else {
        if (!s.need(4))
            return;
        n = s.arg16(0);
        v = s.arg16(2);
        // Exactly 7 bytes means that a third count follows at argument bytes 4-5; with another
        // length urgent stays 0.
        if (s.nbytes == 7)
            urgent = s.arg16(4);
    }
    // 0xFFFF counts as zero, so that it is never spoken as 65535. Urgent 0, new 0xFFFF and saved 2
    // leave just the saved part.
    const u16 counts[3] = {urgent == 0xFFFF ? u16(0) : urgent, n == 0xFFFF ? u16(0) : n, v == 0xFFFF ? u16(0) : v};
    const u16 kinds[3] = {277, 136, 137};
    if (!counts[0] && !counts[1] && !counts[2]) {
        if (f.none_says_you_have)
            s.add(19);
        s.add(135);
        return;
    }
    for (int k = 0; k < 3; k++) {
        if (!counts[k])
            continue;
        // The kind hook gets the count as well, so a family can fit its words to the number.
        f.count(s, counts[k]);
        f.kind(s, kinds[k], counts[k]);
    }
}

void _CosIcr(const RoleFamily &f, PptSentence &s)
{
    u8 v;
    if (s.phrase == 33) {
        if (!s.need(1))
            return;
        v = s.arg(0);
        // Level 0 of phrase 33 is answered with prompt 3 alone; the phrase code is not added.
        if (v == 0) {
            s.add(3);
            return;
        }
    } else {
        // Phrase 210 takes its value from the second argument byte, and only in an order of 3
        // bytes. Otherwise the value is 0, which still goes to cos_value.
        v = s.nbytes == 3 ? s.arg(1) : 0;
    }
    s.add(s.phrase);
    // Numbers of 100 and more are not spoken after the phrase code.
    if (v < 100)
        f.cos_value(s, v);
}

void _Time(const RoleFamily &f, PptSentence &s) { f.time(s); }

void _Date(const RoleFamily &f, PptSentence &s)
{
    // month_day gets a bare pointer without a length, so both bytes must be confirmed before the
    // call.
    if (!s.need(2))
        return;
    s.add(s.phrase);
    f.month_day(s, s.args);
}

void _WasListenTo(const RoleFamily &f, PptSentence &s)
{
    if (f.was_listen_to) {
        f.was_listen_to(s);
        return;
    }
    // The two appenders read bytes 0-3 through bare pointers, so all four are checked before
    // anything is added.
    if (!s.need(4))
        return;
    s.add(297);
    f.hour_minute(s, s.args);
    f.month_day(s, s.args + 2);
}

} // namespace

void ppt_role_compose(const RoleFamily &f, PptSentence &s)
{
    // Set before the dispatch, so that composers called with the sentence alone can reach the
    // family's hooks through it.
    s.role = &f;
    switch (ppt_role_of(s.phrase, s.nbytes)) {
    case PptRole::Single: compose_play_start(s); break;
    case PptRole::PlayAll: compose_play_all(s); break;
    case PptRole::EnterPwd: compose_enter_pwd(s); break;
    case PptRole::YouHave: _YouHave(f, s); break;
    case PptRole::Time: _Time(f, s); break;
    case PptRole::Digits: ppt_process_xxx(s); break;
    case PptRole::QueuedCo: f.queued_co(s); break;
    case PptRole::CosIcr: _CosIcr(f, s); break;
    case PptRole::Ip: f.ip_address(s); break;
    case PptRole::Mac: ppt_MAC_ADDRESS_role(s); break;
    case PptRole::Date: _Date(f, s); break;
    case PptRole::QueuePosition: f.queue_position(s); break;
    case PptRole::PressX: f.press_x(s); break;
    case PptRole::WasListenTo: _WasListenTo(f, s); break;
    case PptRole::EnterSlot: f.enter_slot(s); break;
    case PptRole::MessageFor: ppt_compose_296_297(s, f.hour_minute, f.month_day); break;
    }
}

u32 ppt_role_dispatch(const RoleFamily &f, u8 ch, const u8 *order)
{
    PptOrder o;
    if (!ppt_take_order(ch, order, &o))
        return 0;
    PptSentence s;
    // The whole set and the password keep the set's own nation.
    const PptRole role = ppt_role_of(o.phrase, o.nbytes);
    const u8 nation = (role == PptRole::PlayAll || role == PptRole::EnterPwd) ? get_nation_id(o.set) : f.nation;
    // The arguments start 5 bytes into the order. The sentence keeps phrase and nbytes, from which
    // ppt_role_compose works out the same role again.
    ppt_sentence_init(s, nation, o.nbytes, order + 5, o.set, o.phrase);
    ppt_role_compose(f, s);
    return ppt_finish(ch, s);
}

void ppt_process_xxx(PptSentence &s)
{
    // Without arguments phrase 30 says 30 and 84, and 269, 271 and 292 are spoken alone; the other
    // digit phrases, such as 29, are refused.
    if (s.nargs == 0) {
        if (s.phrase == 30) {
            s.add(30);
            s.add(84);
        } else if (s.phrase == 269 || s.phrase == 271 || s.phrase == 292) {
            s.add(s.phrase);
        } else {
            s.refuse();
        }
        return;
    }
    // The whole string is checked before the phrase code is added, so an invalid byte adds no part
    // of the sentence.
    if (!ppt_digits_valid(s.args, s.nargs)) {
        s.refuse();
        return;
    }
    s.add(s.phrase);
    ppt_add_digits(s, s.args, s.nargs, PPT_DEFAULT_RULES);
}

void ppt_MAC_ADDRESS_role(PptSentence &s)
{
    if (!s.need(6))
        return;
    s.add(63);
    for (u16 i = 0; i < 12; i++) {
        // Even steps take the high nibble and odd steps the low one. Byte 0x3C gives 3 and 12,
        // spoken as 87 and 141.
        const u8 v = (i & 1) ? (s.arg(i / 2) & 0x0F) : (s.arg(i / 2) >> 4);
        s.add(v >= 10 ? static_cast<u16>(129 + v) : static_cast<u16>(84 + v));
    }
}

// Digit by digit: a zero inside the number is said, leading zeros are not.
static void _DigitByDigit(PptSentence &s, u8 n)
{
    // 105 becomes 85, 84, 89 and 40 becomes 88, 84. Zero adds nothing, so a caller that wants it
    // heard must add 84 itself.
    const u8 h = n / 100, t = (n % 100) / 10, u = n % 10;
    if (h)
        s.add(static_cast<u16>(84 + h));
    if (t || h)
        s.add(static_cast<u16>(84 + t));
    if (u || h || t)
        s.add(static_cast<u16>(84 + u));
}

void ppt_QUEUED_CO_FR(PptSentence &s)
{
    if (!s.need(2))
        return;
    // The line number is the second argument byte; the first must be present but is not used.
    const u8 line = s.arg(1);
    s.add(31);
    if (line > 200)
        s.add(3);
    else
        _DigitByDigit(s, line);
}

void ppt_IP_ADDRESS_FR(PptSentence &s)
{
    ppt_add_ip_address(s, [](PptSentence &out, u8 x) {
        // _DigitByDigit is silent for 0, so a zero part of the address gets its 84 here.
        if (x == 0)
            out.add(84);
        else
            _DigitByDigit(out, x);
    });
}

void ppt_press_x_FR(PptSentence &s)
{
    if (!s.need(1))
        return;
    s.add(264);
    // Keys 0-9 become 84-93; a larger value is answered with prompt 3.
    s.add(s.arg(0) <= 9 ? static_cast<u16>(84 + s.arg(0)) : 3);
}

void ppt_enter_slot_FR(PptSentence &s)
{
    s.add(309);
    // Bytes above 18 are skipped without refusing the sentence: 2, 30, 5 gives 309, 86, 89.
    for (u16 i = 0; i < s.nargs; i++)
        if (s.arg(i) <= 18)
            s.add(static_cast<u16>(84 + s.arg(i)));
}

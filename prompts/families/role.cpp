// The role-composer phrase table, its dispatcher and the composers that do
// not depend on the language.
#include "prompts/families/role.h"

#include <initializer_list>


#include "prompts/count_override.h"
#include "prompts/extension.h"
#include "prompts/prompts.h"

void role_compose(const RoleFamily &f, PptSentence &s)
{
    switch (s.phrase) {
    case 19:
        return f.you_have(s);
    case 27: case 131: case 213: case 215: case 220:
        return f.time(s);
    case 29: case 30: case 133: case 209: case 211: case 218: case 219: case 269: case 271: case 292:
        return role_process_xxx(s);
    case 31:
        return f.queued_co(s);
    case 33: case 210:
        return f.cos_icr(s);
    case 62:
        return f.ip_address(s);
    case 63:
        return role_mac_address(s);
    case 132: case 214: case 216:
        return f.date(s);
    case 177:
        return f.queue_position(s);
    case 241:
        return s.nbytes == 0 ? compose_play_all(s) : compose_play_start(s);
    case 255:
        return compose_enter_pwd(s);
    case 264:
        return f.press_x(s);
    case 297:
        return f.was_listen_to(s);
    case 309:
        return f.enter_slot(s);
    case 318:
        return role_296_297(s, f);
    default:
        return compose_play_start(s);
    }
}

u32 role_dispatch(const RoleFamily &f, u8 ch, const u8 *order)
{
    PptOrder o;
    if (!ppt_take_order(ch, order, &o))
        return 0;
    PptSentence s;
    ppt_sentence_init(s, get_nation_id(o.set), o.nbytes, order + 5, o.set, o.phrase);
    role_compose(f, s);
    return ppt_finish(ch, s);
}

void role_process_xxx(PptSentence &s)
{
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
    if (!ppt_digits_valid(s.args, s.nargs)) {
        s.refuse();
        return;
    }
    s.add(s.phrase);
    orz_pptGetExtension(s, s.args, s.nargs);
}

void role_mac_address(PptSentence &s)
{
    if (!s.need(6))
        return;
    s.add(63);
    for (u16 i = 0; i < 6; i++)
        for (const u8 d : {static_cast<u8>(s.arg(i) >> 4), static_cast<u8>(s.arg(i) & 0x0F)})
            s.add(static_cast<u16>(d <= 9 ? 84 + d : 129 + d));
}

void role_296_297(PptSentence &s, const RoleFamily &f)
{
    PptGroup g[5];
    if (!ppt_read_groups(s.args, s.nargs, g, 5)) {
        s.refuse();
        return;
    }
    // A time or a date needs both of its bytes inside its group.
    if ((g[3].value && g[3].length < 2) || (g[4].value && g[4].length < 2)) {
        s.refuse();
        return;
    }
    if (g[1].value) {
        s.add(296);
        orz_pptGetExtension(s, g[1].value, g[1].length);
    } else if (g[2].value) {
        s.add(296);
    }
    s.add(297);
    if (g[3].value)
        f.hour_minute(s, g[3].value);
    if (g[4].value)
        f.month_day(s, g[4].value);
}

// A number of up to three digits said digit by digit; a zero is said only
// after a digit that was said.
static void _DigitByDigit(PptSentence &s, u8 n)
{
    const u8 h = n / 100, t = (n / 10) % 10, u = n % 10;
    if (h)
        s.add(static_cast<u16>(84 + h));
    if (t || h)
        s.add(static_cast<u16>(84 + t));
    if (u || h || t)
        s.add(static_cast<u16>(84 + u));
}

void role_queued_co(PptSentence &s)
{
    if (!s.need(2))
        return;
    const u8 line = s.arg(1);
    s.add(31);
    if (line > 200)
        s.add(3);
    else
        _DigitByDigit(s, line);
}

void role_ip_address(PptSentence &s)
{
    if (!s.need(4))
        return;
    s.add(62);
    for (u16 i = 0; i < 4; i++) {
        if (i)
            s.add(138);
        if (s.arg(i) == 0)
            s.add(84);
        else
            _DigitByDigit(s, s.arg(i));
    }
}

void role_press_x(PptSentence &s)
{
    if (!s.need(1))
        return;
    s.add(264);
    s.add(s.arg(0) <= 9 ? static_cast<u16>(84 + s.arg(0)) : 3);
}

void role_enter_slot(PptSentence &s)
{
    s.add(309);
    for (u16 i = 0; i < s.nargs; i++)
        if (s.arg(i) <= 18)
            s.add(static_cast<u16>(84 + s.arg(i)));
}

bool role_read_counts(PptSentence &s, bool urgent, RoleCounts *c)
{
    if (const u32 flag = msg_flag) {
        const u16 n = static_cast<u16>(flag);
        c->fresh = n;
        c->saved = static_cast<u16>(n + 1);
        c->urgent = urgent ? static_cast<u16>(n + 2) : 0;
        return true;
    }
    if (!s.need(4))
        return false;
    auto count = [&](u16 i) -> u16 { return s.arg16(i) == 0xFFFF ? 0 : s.arg16(i); };
    c->fresh = count(0);
    c->saved = count(2);
    c->urgent = s.nbytes == 7 ? count(4) : 0;
    return true;
}

bool role_cos_value(PptSentence &s, u8 *v)
{
    if (s.phrase == 33) {
        if (!s.need(1))
            return false;
        if (s.arg(0) == 0) {
            s.add(3);
            return false;
        }
        *v = s.arg(0);
    } else {
        *v = s.nbytes == 3 ? s.arg(1) : 0;
    }
    s.add(s.phrase);
    return true;
}

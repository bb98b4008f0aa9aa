// Chinese prompt family (nation 13): a number speaker with measure words and
// the link zero, a 24-hour clock with words after the hour and the minutes,
// a day followed by 224, the digit one 231 in addresses, the apology 36 in
// front of the away sentences, and phrase 9.
#include "prompts/families/families.h"
#include "prompts/families/template.h"

// The count's words after the opening 19.
static void _NumberWords(PptSentence &s, u16 c)
{
    // 1234 gives 113, 229, 86, 230, 105, 88; zero adds nothing. No opening is added, so that the
    // queue sentence can use these words too.
    const u16 th = c / 1000;
    const u8 h = static_cast<u8>((c % 1000) / 100), t = static_cast<u8>((c % 100) / 10), u = c % 10;
    if (th) {
        s.add(th == 1 ? 113 : static_cast<u16>(84 + th));
        s.add(229);
    }
    if (h) {
        s.add(h == 1 ? 112 : static_cast<u16>(84 + h));
        s.add(230);
    } else if (th && t) {
        // 83 fills an empty hundreds place when tens follow: 1050 gives 113, 229, 83, 107.
        s.add(83);
    }
    if (t == 1) {
        s.add(static_cast<u16>(94 + u));
    } else if (t >= 2) {
        s.add(static_cast<u16>(102 + t));
        if (u)
            s.add(static_cast<u16>(84 + u));
    } else if (u) {
        // With the tens empty, one 83 covers the gap however wide it is: 105 gives 112, 230, 83,
        // 89 and 1005 gives 113, 229, 83, 89.
        if (th || h)
            s.add(83);
        s.add(static_cast<u16>(84 + u));
    }
}

void orz_count_message_CT_CHINA(PptSentence &s, u16 c)
{
    s.add(19);
    _NumberWords(s, c);
}

void compose_you_have_CT_CHINA(PptSentence &s)
{
    if (!s.need(4))
        return;
    u16 n = s.arg16(0), v = s.arg16(2);
    n = n == 0xFFFF ? 0 : n;
    v = v == 0xFFFF ? 0 : v;
    // Nothing to report is 135 alone, without the opening 19.
    if (!n && !v) {
        s.add(135);
        return;
    }
    if (n) {
        // The noun 129 does not change with the count: 2 new give 19, 86, 232, 136, 129.
        orz_count_message_CT_CHINA(s, n);
        for (u16 p : {232, 136, 129})
            s.add(p);
    }
    if (v) {
        orz_count_message_CT_CHINA(s, v);
        for (u16 p : {232, 137, 129})
            s.add(p);
    }
}

static void _Clock(PptSentence &s)
{
    // A missing hour is spoken as 83, not as the 84 that a received hour 0 gets.
    if (s.nargs == 0) {
        s.add(83);
        s.add(225);
        return;
    }
    // Hour 24 and above become 0. Up to 20 one word serves; 21 to 23 are split, so 22 gives 104,
    // 86.
    const u8 h = s.arg(0) >= 24 ? 0 : s.arg(0);
    if (h <= 20) {
        s.add(static_cast<u16>(84 + h));
    } else {
        s.add(104);
        s.add(static_cast<u16>(64 + h));
    }
    s.add(225);
    if (s.nargs == 1)
        return;
    const u8 m = s.arg(1) > 60 ? 0 : s.arg(1);
    if (m == 0)
        return;
    // A single-digit minute takes the link zero: 9:05 gives 93, 225, 83, 89, 226.
    if (m < 10)
        s.add(83);
    if (m <= 20) {
        s.add(static_cast<u16>(84 + m));
    } else {
        s.add(static_cast<u16>(102 + m / 10));
        if (m % 10)
            s.add(static_cast<u16>(84 + m % 10));
    }
    s.add(226);
}

static void _Date(PptSentence &s)
{
    // A month past 12 is spoken as month 1. Day 25 gives 104, 89, 224.
    const u8 m = s.arg(0) > 12 ? 1 : s.arg(0);
    const u8 d = s.arg(1);
    s.add(static_cast<u16>(113 + m));
    if (d <= 20) {
        s.add(static_cast<u16>(84 + d));
    } else if (d < 30) {
        s.add(104);
        s.add(static_cast<u16>(64 + d));
    } else if (d == 30) {
        s.add(105);
    } else if (d == 31) {
        s.add(105);
        s.add(85);
    } else {
        // A day past 31 leaves the month alone, without the closing 224.
        return;
    }
    s.add(224);
}

// The wake-up time and the time: their opening prompt, then the clock; the
// away-until-a-time sentences with the apology first.
void compose_time_CT_CHINA(PptSentence &s)
{
    if (s.phrase != 27 && s.phrase != 131)
        s.add(36);
    s.add(s.phrase);
    // _Clock copes with missing bytes, so this composer has no length test, unlike the date.
    _Clock(s);
}

void compose_date_CT_CHINA(PptSentence &s)
{
    // _Date reads both bytes without testing for them; absent ones would come back as 0 and be
    // spoken as month 0 and day 0.
    if (!s.need(2))
        return;
    if (s.phrase != 132)
        s.add(36);
    s.add(s.phrase);
    _Date(s);
}

void compose_your_call_is_number_CT_CHINA(PptSentence &s)
{
    if (!s.need(1))
        return;
    s.add(196);
    // Called directly to avoid the opening 19 of the message counts: place 12 gives 196, 96, 197.
    _NumberWords(s, s.arg(0));
    s.add(197);
}

static u16 _Digit(u8 d)
{
    return d == 1 ? 231 : static_cast<u16>(84 + d);
}

void compose_ip_address_CT_CHINA(PptSentence &s)
{
    // The lambda captures nothing, which lets it pass as the plain function pointer
    // ppt_add_ip_address takes.
    ppt_add_ip_address(s, [](PptSentence &out, u8 x) {
        const u8 h = x / 100, t = (x % 100) / 10, u = x % 10;
        // The tests below drop leading zeros, which would leave a zero byte silent.
        if (x == 0) {
            out.add(84);
            return;
        }
        if (h)
            out.add(_Digit(h));
        // Once a higher digit was spoken, later zeros are too: 105 gives 231, 84, 89 and 10 gives
        // 231, 84.
        if (t || h)
            out.add(_Digit(t));
        if (u || h || t)
            out.add(_Digit(u));
    });
}

void compose_mac_address_CT_CHINA(PptSentence &s)
{
    if (!s.need(6))
        return;
    s.add(63);
    for (u16 i = 0; i < 12; i++) {
        // Even steps take the high nibble, odd ones the low. 0x1A gives 231, 139; nibbles 10 to 15
        // use 139 to 144.
        const u8 v = (i & 1) ? (s.arg(i / 2) & 0x0F) : (s.arg(i / 2) >> 4);
        s.add(v >= 10 ? static_cast<u16>(129 + v) : _Digit(v));
    }
}

void compose_preselected_9_233(PptSentence &s)
{
    s.add(9);
    s.add(233);
}

// Speaks the order's own code after 36, so a single composer covers the whole group of phrases
// routed to it; arguments are ignored.
void compose_sorry_added(PptSentence &s)
{
    s.add(36);
    s.add(s.phrase);
}

namespace {

constexpr ppt_composer ppt_CHINA_PRESELECTED_9_233 = ppt_speak_default<compose_preselected_9_233>;
constexpr ppt_composer ppt_CHINA_SORRY_ADDED = ppt_speak_default<compose_sorry_added>;
constexpr ppt_composer orz_ppt_YOU_HAVE_CT_CHINA = ppt_speak_default<compose_you_have_CT_CHINA>;
constexpr ppt_composer ppt_TIME_IS_CT_CHINA = ppt_speak_default<compose_time_CT_CHINA>;
constexpr ppt_composer ppt_DATE_IS_CT_CHINA = ppt_speak_default<compose_date_CT_CHINA>;
constexpr ppt_composer ppt_YOUR_CALL_IS_NUMBER_CT_CHINA = ppt_speak_default<compose_your_call_is_number_CT_CHINA>;
constexpr ppt_composer ppt_IP_ADDRESS_CT_CHINA = ppt_speak_default<compose_ip_address_CT_CHINA>;
constexpr ppt_composer ppt_MAC_ADDRESS_CT_CHINA = ppt_speak_default<compose_mac_address_CT_CHINA>;
constexpr ppt_composer ppt_FWD_STN_CT_CHINA = ppt_speak_default<compose_fwd_stn>;
constexpr ppt_composer ppt_FWD_SPEED_CT_CHINA = ppt_speak_default<compose_fwd_speed>;
constexpr ppt_composer ppt_QUEUED_CO_CT_CHINA = ppt_speak_default<compose_queued_co>;
constexpr ppt_composer ppt_CLASS_OF_SERVICE_CT_CHINA = ppt_speak_default<compose_class_of_service_template>;
constexpr ppt_composer ppt_EXTENSION_IS_CT_CHINA = ppt_speak_default<compose_extension_is>;
constexpr ppt_composer ppt_EXTEND_FWD_CT_CHINA = ppt_speak_default<compose_extend_fwd>;
constexpr ppt_composer ppt_FWD_TO_ICR_CT_CHINA = ppt_speak_default<compose_fwd_to_icr_other_nation>;
constexpr ppt_composer ppt_PPT_PRESELECTED_07_08_211_CT_CHINA = ppt_speak_default<compose_preselected_07_08_211>;
// A received time and a calling number are spoken only by Korean sets.
constexpr ppt_composer ppt_RECEIVED_TIME_IS_CT_CHINA = ppt_speak_default<compose_received_time_is>;
constexpr ppt_composer ppt_CALL_FROM_XXXX_CT_CHINA = ppt_speak_default<compose_call_from_xxxx>;

} // namespace

ppt_composer ppt_route_CT_CHINA(u16 phrase, u16 nbytes)
{
    // A variant found for nation 13 is returned before this table is looked at.
    if (const ppt_composer variant = ppt_family_variant(13, phrase))
        return variant;
    switch (phrase) {
    case 9: return ppt_CHINA_PRESELECTED_9_233;
    case 14: case 15: case 35: case 44: case 46: case 147: case 175:
    case 212: case 217: case 221: case 222: return ppt_CHINA_SORRY_ADDED;
    case 19: return orz_ppt_YOU_HAVE_CT_CHINA;
    // 213, 215 and 220 carry a time and so share the clock; 214 and 216 share the date composer in
    // the same way.
    case 27: case 131: case 213: case 215: case 220: return ppt_TIME_IS_CT_CHINA;
    case 29: return ppt_FWD_STN_CT_CHINA;
    case 30: return ppt_FWD_SPEED_CT_CHINA;
    case 31: return ppt_QUEUED_CO_CT_CHINA;
    case 33: return ppt_CLASS_OF_SERVICE_CT_CHINA;
    case 62: return ppt_IP_ADDRESS_CT_CHINA;
    case 63: return ppt_MAC_ADDRESS_CT_CHINA;
    case 132: case 214: case 216: return ppt_DATE_IS_CT_CHINA;
    case 133: return ppt_EXTENSION_IS_CT_CHINA;
    case 177: return ppt_YOUR_CALL_IS_NUMBER_CT_CHINA;
    case 209: return ppt_EXTEND_FWD_CT_CHINA;
    case 210: return ppt_FWD_TO_ICR_CT_CHINA;
    case 211: case 218: case 219: return ppt_PPT_PRESELECTED_07_08_211_CT_CHINA;
    case 236: return ppt_RECEIVED_TIME_IS_CT_CHINA;
    // No bytes after the phrase code means the whole-set listing; otherwise the arguments go to
    // the calling-number composer.
    case 241: return nbytes == 0 ? orz_ppt_PLAY_ALL : ppt_CALL_FROM_XXXX_CT_CHINA;
    case 255: return orz_ppt_PLAY_ENTER_PWD;
    default: return orz_ppt_play_start;
    }
}

u32 process_ppt_msg_CT_CHINA(u8 ch, const u8 *order)
{
    return ppt_family_run(ch, order, ppt_route_CT_CHINA);
}

// Israeli prompt family (nation 42): its own number speaker (one without a
// number word, two with a word of its own), a 24-hour clock without day
// halves, a day-first date with its own months, its own counts and queue
// position, and the sentences of phrases 230, 231, 232 and 245.
#include "prompts/families/families.h"
#include "prompts/families/template.h"

// The words of tens t and units u.
static void _Below100(PptSentence &s, u8 t, u8 u)
{
    // Zero tens with zero units adds nothing, so callers can pass the remainder of a round hundred
    // without a stray zero being spoken.
    if (t == 0) {
        if (u)
            s.add(static_cast<u16>(84 + u));
    } else if (t == 1) {
        // Ten to nineteen are single words, 94 to 103. From twenty on, a tens word is followed by
        // the units: 45 gives 106, 89.
        s.add(static_cast<u16>(94 + u));
    } else {
        s.add(static_cast<u16>(102 + t));
        if (u)
            s.add(static_cast<u16>(84 + u));
    }
}

void orz_count_message_CT_ISRAEL(PptSentence &s, u16 c)
{
    s.add(19);
    const u16 th = c / 1000;
    const u8 h = static_cast<u8>((c % 1000) / 100), t = static_cast<u8>((c % 100) / 10), u = c % 10;
    ppt_add_multiple(s, th, 113);
    ppt_add_multiple(s, h, 112);
    // One has no number word; two has a word of its own.
    if (c == 2)
        s.add(229);
    else if (c != 1)
        _Below100(s, t, u);
}

void compose_you_have_CT_ISRAEL(PptSentence &s)
{
    if (!s.need(4))
        return;
    u16 n = s.arg16(0), v = s.arg16(2);
    // 0xFFFF is taken as no messages, so it must be turned into 0 before the tests below;
    // otherwise it would be read out as 65535.
    n = n == 0xFFFF ? 0 : n;
    v = v == 0xFFFF ? 0 : v;
    // With a first count of zero the sentence is 224 alone, and the second count is not spoken
    // even if it is above zero.
    if (n == 0) {
        s.add(224);
        return;
    }
    orz_count_message_CT_ISRAEL(s, n);
    s.add(n == 1 ? 226 : 227);
    if (v) {
        // The second count is a full count sentence and so repeats the opening 19. Counts 2 and 1
        // give 19, 229, 227, 19, 228.
        orz_count_message_CT_ISRAEL(s, v);
        s.add(228);
    }
}

// The 24-hour clock over the order's arguments: none says twenty-four.
void orz_get_time_CT_ISRAEL(PptSentence &s)
{
    if (s.nargs == 0) {
        // 104 and 88 are twenty and four, the same words the code below gives for hour 24.
        s.add(104);
        s.add(88);
        return;
    }
    // Hours above 24 become 0 and are spoken as 84; 24 itself is kept.
    const u8 h = s.arg(0) > 24 ? 0 : s.arg(0);
    if (h <= 20) {
        s.add(static_cast<u16>(84 + h));
    } else {
        s.add(104);
        s.add(static_cast<u16>(64 + h));
    }
    if (s.nargs == 1)
        return;
    const u8 m = s.arg(1) > 60 ? 0 : s.arg(1);
    // Zero minutes are silent, and so are values above 60, which the line before turned into 0.
    if (m == 0)
        return;
    if (m < 10) {
        // Single-figure minutes get a spoken zero in front: five past is 84, 89.
        s.add(84);
        s.add(static_cast<u16>(84 + m));
    } else if (m < 20) {
        s.add(static_cast<u16>(84 + m));
    } else {
        s.add(static_cast<u16>(102 + m / 10));
        if (m % 10)
            s.add(static_cast<u16>(84 + m % 10));
    }
}

// Time sentences: their opening prompts, then the clock.
void compose_time_CT_ISRAEL(PptSentence &s)
{
    switch (s.phrase) {
    case 230:
    case 231:
        s.add(s.phrase);
        // Phrases 230 and 231 are followed by 245 before the clock. Phrase 245 itself reaches the
        // default branch, so it is not said twice.
        s.add(245);
        break;
    default:
        s.add(s.phrase);
    }
    orz_get_time_CT_ISRAEL(s);
}

void compose_date_CT_ISRAEL(PptSentence &s)
{
    if (!s.need(2))
        return;
    const u8 m = s.arg(0) > 12 ? 1 : s.arg(0);
    // The opening is a fixed 232 rather than s.phrase, because the route sends both 132 and 232
    // here and both should open alike.
    s.add(232);
    ppt_add_date_day(s, s.arg(1), PPT_DEFAULT_RULES);
    // The first argument is the month, though it is spoken last. Months 1 to 12 are prompts 233 to
    // 244, and a month above 12 is spoken as the first.
    s.add(static_cast<u16>(232 + m));
}

void compose_your_call_is_number_CT_ISRAEL(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 n = s.arg(0);
    const u8 h = n / 100, t = (n % 100) / 10, u = n % 10;
    s.add(196);
    ppt_add_multiple(s, h, 112);
    // The position uses the plain number words, without the special cases of the counts: position
    // 2 gives 196, 86, not 229. Nothing closes the sentence after the number.
    _Below100(s, t, u);
}

namespace {

constexpr ppt_composer orz_ppt_YOU_HAVE_CT_ISRAEL = ppt_speak_default<compose_you_have_CT_ISRAEL>;
constexpr ppt_composer ppt_TIME_IS_CT_ISRAEL = ppt_speak_default<compose_time_CT_ISRAEL>;
constexpr ppt_composer ppt_DATE_IS_CT_ISRAEL = ppt_speak_default<compose_date_CT_ISRAEL>;
constexpr ppt_composer ppt_YOUR_CALL_IS_NUMBER_CT_ISRAEL = ppt_speak_default<compose_your_call_is_number_CT_ISRAEL>;
constexpr ppt_composer ppt_FWD_STN_CT_ISRAEL = ppt_speak_default<compose_fwd_stn>;
constexpr ppt_composer ppt_FWD_SPEED_CT_ISRAEL = ppt_speak_default<compose_fwd_speed>;
constexpr ppt_composer ppt_QUEUED_CO_CT_ISRAEL = ppt_speak_default<compose_queued_co>;
constexpr ppt_composer ppt_CLASS_OF_SERVICE_CT_ISRAEL = ppt_speak_default<compose_class_of_service_template>;
constexpr ppt_composer ppt_IP_ADDRESS_CT_ISRAEL = ppt_speak_default<compose_ip_address>;
constexpr ppt_composer ppt_MAC_ADDRESS_CT_ISRAEL = ppt_speak_default<compose_mac_address>;
constexpr ppt_composer ppt_EXTENSION_IS_CT_ISRAEL = ppt_speak_default<compose_extension_is>;
constexpr ppt_composer ppt_EXTEND_FWD_CT_ISRAEL = ppt_speak_default<compose_extend_fwd>;
constexpr ppt_composer ppt_FWD_TO_ICR_CT_ISRAEL = ppt_speak_default<compose_fwd_to_icr_other_nation>;
constexpr ppt_composer ppt_PPT_PRESELECTED_07_08_211_CT_ISRAEL = ppt_speak_default<compose_preselected_07_08_211>;
constexpr ppt_composer ppt_PPT_PRESELECTED_03_05_CT_ISRAEL = ppt_speak_default<compose_preselected_03_05>;
// A received time is spoken only by Korean sets: the family always refuses.
constexpr ppt_composer ppt_RECEIVED_TIME_IS_CT_ISRAEL = ppt_speak_default<compose_received_time_is>;

} // namespace

ppt_composer ppt_route_CT_ISRAEL(u16 phrase, u16 nbytes)
{
    if (const ppt_composer variant = ppt_family_variant(42, phrase))
        return variant;
    switch (phrase) {
    case 19: return orz_ppt_YOU_HAVE_CT_ISRAEL;
    // These phrases share one composer, which tells them apart by s.phrase when it picks the
    // opening.
    case 27: case 131: case 213: case 215: case 220: case 230: case 231: case 245: return ppt_TIME_IS_CT_ISRAEL;
    case 29: return ppt_FWD_STN_CT_ISRAEL;
    case 30: return ppt_FWD_SPEED_CT_ISRAEL;
    case 31: return ppt_QUEUED_CO_CT_ISRAEL;
    case 33: return ppt_CLASS_OF_SERVICE_CT_ISRAEL;
    case 62: return ppt_IP_ADDRESS_CT_ISRAEL;
    case 63: return ppt_MAC_ADDRESS_CT_ISRAEL;
    case 132: case 232: return ppt_DATE_IS_CT_ISRAEL;
    case 133: return ppt_EXTENSION_IS_CT_ISRAEL;
    case 177: return ppt_YOUR_CALL_IS_NUMBER_CT_ISRAEL;
    case 209: return ppt_EXTEND_FWD_CT_ISRAEL;
    case 210: return ppt_FWD_TO_ICR_CT_ISRAEL;
    case 211: case 218: case 219: return ppt_PPT_PRESELECTED_07_08_211_CT_ISRAEL;
    case 214: case 216: return ppt_PPT_PRESELECTED_03_05_CT_ISRAEL;
    case 236: return ppt_RECEIVED_TIME_IS_CT_ISRAEL;
    // The argument length chooses the composer: 241 without argument bytes plays all, and with
    // them it goes to ppt_CALL_FROM_XXXX.
    case 241: return nbytes == 0 ? orz_ppt_PLAY_ALL : ppt_CALL_FROM_XXXX;
    case 255: return orz_ppt_PLAY_ENTER_PWD;
    default: return orz_ppt_play_start;
    }
}

u32 process_ppt_msg_CT_ISRAEL(u8 ch, const u8 *order)
{
    return ppt_family_run(ch, order, ppt_route_CT_ISRAEL);
}

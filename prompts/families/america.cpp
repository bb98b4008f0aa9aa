// US English prompt family (nation 1): the base sentences by the default
// nations' rules, its own message counts and class of service, and the
// sentences of its own: press a key, a phrase and a number, already heard
// at, two-digit numbers, message for, and the test phrases.
#include "prompts/families/america.h"

#include "prompts/families/families.h"

void orz_count_message_CT_AMERICA(PptSentence &s, u16 count)
{
    orz_count_message(s, count, PPT_DEFAULT_RULES);
}

// Urgent, new and saved counts; the urgent one only in an order of exactly
// six argument bytes.
void compose_you_have_CT_AMERICA(PptSentence &s)
{
    if (!s.need(4))
        return;
    auto count = [&](u16 i) -> u16 {
        const u16 v = s.arg16(i);
        return v == 0xFFFF ? 0 : v;
    };
    // nbytes includes the set byte, so 7 means six argument bytes. The urgent count comes last in
    // the order but is spoken first; in an order of another length it counts as zero.
    const u16 counts[3] = {s.nbytes == 7 ? count(4) : u16(0), count(0), count(2)};
    const u16 kinds[3] = {277, 136, 137};
    if (!counts[0] && !counts[1] && !counts[2]) {
        s.add(19);
        s.add(135);
        return;
    }
    // Each non-zero count becomes its own number, kind and noun. Arguments 0, 5, 0, 4, 0, 3 tell
    // of 3 urgent (277), then 5 new (136), then 4 saved (137).
    for (int k = 0; k < 3; k++) {
        if (!counts[k])
            continue;
        orz_count_message_CT_AMERICA(s, counts[k]);
        s.add(kinds[k]);
        s.add(counts[k] == 1 ? 129 : 130);
    }
}

// A byte of 9 gives 264, 93; a byte above 9 is no digit and puts prompt 3 in its place.
void compose_press_x(PptSentence &s)
{
    if (!s.need(1))
        return;
    s.add(264);
    s.add(s.arg(0) <= 9 ? static_cast<u16>(84 + s.arg(0)) : 3);
}

// The phrase and the digits of its arguments, spoken without a check.
void compose_bolvane_263(PptSentence &s)
{
    s.add(s.phrase);
    orz_pptGetExtension(s, s.nargs, s.args);
}

// Opens with the order's own phrase code, so one composer serves several codes. Without arguments
// the phrase stands alone; a bad digit string gives prompt 3 alone, with no opening phrase.
void compose_bolvane_269(PptSentence &s)
{
    if (s.nargs == 0) {
        s.add(s.phrase);
        return;
    }
    // ppt_add_digits requires a valid string, so this test has to come first.
    if (!ppt_digits_valid(s.args, s.nargs)) {
        s.add(3);
        return;
    }
    s.add(s.phrase);
    ppt_add_digits(s, s.args, s.nargs, PPT_DEFAULT_RULES);
}

// Already heard at: hour, minute, month, day.
void compose_bolvane_297(PptSentence &s)
{
    if (!s.need(4))
        return;
    s.add(297);
    // The appenders get bare pointers with no length; the test for four bytes above is what keeps
    // both pairs inside the arguments.
    orz_pptGetHourMinute(s, s.args);
    orz_pptGetMonthDay(s, s.args + 2);
}

// Two-digit numbers, each followed by 314; bytes of 19 and more are skipped.
void compose_bolvane_309(PptSentence &s)
{
    s.add(309);
    for (u16 i = 0; i < s.nargs; i++) {
        const u8 b = s.arg(i);
        // Bytes 0, 9, 12 and 18 give 84 84, 84 93, 85 86 and 85 92, each pair closed by 314.
        if (b >= 19)
            continue;
        s.add(static_cast<u16>(84 + b / 10));
        s.add(static_cast<u16>(84 + b % 10));
        s.add(314);
    }
}

// The appenders are passed in so that families with their own clock and calendar words can share
// this sentence.
void ppt_compose_296_297(PptSentence &s, void (*hour_minute)(PptSentence &, const u8 *),
                         void (*month_day)(PptSentence &, const u8 *))
{
    // Ids 1 to 4 index the array directly; slot 0 is not used here.
    PptElement e[5];
    // Both appenders take a bare pointer to two bytes, so a shorter time or date must be refused
    // before either is called.
    if (!ppt_walk_elements(s.args, s.nargs, e) || (e[3].value && e[3].length < 2) ||
        (e[4].value && e[4].length < 2)) {
        s.refuse();
        return;
    }
    // Id 1 wins when both 1 and 2 are present; with neither, the sentence starts at 297.
    if (e[1].value) {
        s.add(296);
        orz_pptGetExtension(s, e[1].length, e[1].value);
    } else if (e[2].value) {
        s.add(296);
    }
    s.add(297);
    if (e[3].value)
        hour_minute(s, e[3].value);
    if (e[4].value)
        month_day(s, e[4].value);
}

void compose_bolvane_318(PptSentence &s)
{
    ppt_compose_296_297(s, orz_pptGetHourMinute, orz_pptGetMonthDay);
}

void compose_play_enter_pwd_10(PptSentence &s)
{
    s.add(10);
}

namespace {

// ppt_speak_default wraps a sentence composer into the ppt_composer signature that the route below
// has to return.
constexpr ppt_composer orz_ppt_YOU_HAVE_CT_AMERICA = ppt_speak_default<compose_you_have_CT_AMERICA>;
constexpr ppt_composer ppt_TIME_IS_CT_AMERICA = ppt_speak_default<compose_time_is>;
constexpr ppt_composer ppt_DATE_IS_CT_AMERICA = ppt_speak_default<compose_date_is>;
constexpr ppt_composer ppt_EXTENSION_IS_CT_AMERICA = ppt_speak_default<compose_extension_is>;
constexpr ppt_composer ppt_WAKEUP_TIME_CT_AMERICA = ppt_speak_default<compose_wakeup_time>;
constexpr ppt_composer ppt_FWD_STN_CT_AMERICA = ppt_speak_default<compose_fwd_stn>;
constexpr ppt_composer ppt_FWD_SPEED_CT_AMERICA = ppt_speak_default<compose_fwd_speed>;
constexpr ppt_composer ppt_QUEUED_CO_CT_AMERICA = ppt_speak_default<compose_queued_co>;
constexpr ppt_composer ppt_CLASS_OF_SERVICE_CT_AMERICA = ppt_speak_default<compose_class_of_service_template>;
constexpr ppt_composer ppt_IP_ADDRESS_CT_AMERICA = ppt_speak_default<compose_ip_address>;
constexpr ppt_composer ppt_MAC_ADDRESS_CT_AMERICA = ppt_speak_default<compose_mac_address>;
constexpr ppt_composer ppt_YOUR_CALL_IS_NUMBER_CT_AMERICA = ppt_speak_default<compose_your_call_is_number>;
constexpr ppt_composer ppt_EXTEND_FWD_CT_AMERICA = ppt_speak_default<compose_extend_fwd>;
constexpr ppt_composer ppt_FWD_TO_ICR_CT_AMERICA = ppt_speak_default<compose_fwd_to_icr_other_nation>;
constexpr ppt_composer ppt_PPT_PRESELECTED_02_04_09_CT_AMERICA = ppt_speak_default<compose_preselected_02_04_09>;
constexpr ppt_composer ppt_PPT_PRESELECTED_03_05_CT_AMERICA = ppt_speak_default<compose_preselected_03_05>;
constexpr ppt_composer ppt_PPT_PRESELECTED_07_08_211_CT_AMERICA = ppt_speak_default<compose_preselected_07_08_211>;
constexpr ppt_composer ppt_PRESS_X = ppt_speak_default<compose_press_x>;
constexpr ppt_composer ppt_BOLVANE_NEW_269 = ppt_speak_default<compose_bolvane_269>;
constexpr ppt_composer ppt_BOLVANE_NEW_297 = ppt_speak_default<compose_bolvane_297>;
constexpr ppt_composer ppt_BOLVANE_NEW_309 = ppt_speak_default<compose_bolvane_309>;
constexpr ppt_composer ppt_BOLVANE_NEW_318 = ppt_speak_default<compose_bolvane_318>;

} // namespace

// The test phrases speak built-in samples from set 1 under their own phrase
// code; the samples go into an argument array of their own, never into the
// order received.
u32 ppt_test_phrase_CT_AMERICA(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    // count tells how many of the six bytes a sample uses.
    struct Sample {
        ppt_composer composer;
        u16 phrase;
        u8 count;
        u8 bytes[6];
    };
    // Rows are indexed by the phrase code less 244, so their order is fixed: 247 picks the fourth
    // row, the digits 12345678 under phrase 292.
    static const Sample kSamples[6] = {
        {orz_ppt_YOU_HAVE, 19, 6, {0, 5, 0, 4, 0, 3}},
        {ppt_PRESS_X, 264, 1, {9}},
        {ppt_BOLVANE_NEW_269, 269, 1, {0x49}},
        {ppt_BOLVANE_NEW_269, 292, 4, {0x12, 0x34, 0x56, 0x78}},
        {ppt_BOLVANE_NEW_297, 297, 4, {23, 59, 1, 31}},
        {ppt_BOLVANE_NEW_309, 309, 4, {0, 9, 12, 18}},
    };
    // Keeps the table index within 0 to 5; another code is spoken as a plain single prompt.
    if (phrase < 244 || phrase > 249)
        return orz_ppt_play_start(ch, nbytes, args, set, phrase);
    const Sample &t = kSamples[phrase - 244];
    u8 sample[sizeof t.bytes];
    for (u8 i = 0; i < t.count; i++)
        sample[i] = t.bytes[i];
    // One is added for the set byte that nbytes includes: the one-byte sample 9 goes out with
    // nbytes 2.
    return t.composer(ch, static_cast<u16>(t.count + 1), sample, 1, t.phrase);
}

ppt_composer ppt_route_CT_AMERICA(u16 phrase, u16 nbytes)
{
    // A variant for nation 1 takes precedence over the table, so a case below has no effect for a
    // phrase that has one.
    if (const ppt_composer variant = ppt_family_variant(1, phrase))
        return variant;
    switch (phrase) {
    case 19: return orz_ppt_YOU_HAVE_CT_AMERICA;
    case 27: return ppt_WAKEUP_TIME_CT_AMERICA;
    case 29: return ppt_FWD_STN_CT_AMERICA;
    case 30: return ppt_FWD_SPEED_CT_AMERICA;
    case 31: return ppt_QUEUED_CO_CT_AMERICA;
    case 33: return ppt_CLASS_OF_SERVICE_CT_AMERICA;
    case 62: return ppt_IP_ADDRESS_CT_AMERICA;
    case 63: return ppt_MAC_ADDRESS_CT_AMERICA;
    case 131: return ppt_TIME_IS_CT_AMERICA;
    case 132: return ppt_DATE_IS_CT_AMERICA;
    case 133: return ppt_EXTENSION_IS_CT_AMERICA;
    case 177: return ppt_YOUR_CALL_IS_NUMBER_CT_AMERICA;
    case 209: return ppt_EXTEND_FWD_CT_AMERICA;
    case 210: return ppt_FWD_TO_ICR_CT_AMERICA;
    case 211: case 218: case 219: return ppt_PPT_PRESELECTED_07_08_211_CT_AMERICA;
    case 213: case 215: case 220: return ppt_PPT_PRESELECTED_02_04_09_CT_AMERICA;
    case 214: case 216: return ppt_PPT_PRESELECTED_03_05_CT_AMERICA;
    // An order with nothing after the phrase code asks for the whole set; otherwise 241 is an
    // ordinary single prompt.
    case 241: return nbytes == 0 ? orz_ppt_PLAY_ALL : orz_ppt_play_start;
    case 244: case 245: case 246: case 247: case 248: case 249: return ppt_test_phrase_CT_AMERICA;
    case 255: return orz_ppt_PLAY_ENTER_PWD;
    case 264: return ppt_PRESS_X;
    // Three codes can share this composer since it speaks s.phrase as its opening.
    case 269: case 271: case 292: return ppt_BOLVANE_NEW_269;
    case 297: return ppt_BOLVANE_NEW_297;
    case 309: return ppt_BOLVANE_NEW_309;
    case 318: return ppt_BOLVANE_NEW_318;
    default: return orz_ppt_play_start;
    }
}

u32 process_ppt_msg_CT_AMERICA(u8 ch, const u8 *order)
{
    return ppt_family_run(ch, order, ppt_route_CT_AMERICA);
}

// Greek prompt family (nation 30): every sentence as the default nations
// speak it, with the template's class of service, and no phrase beyond 255.
#include "prompts/families/families.h"
#include "prompts/families/template.h"

namespace {

// The constants in this block bind a sentence composer to ppt_speak_default at compile time, which
// yields plain ppt_composer values for the route below to return. A new sentence needs a constant
// here and a case there.
constexpr ppt_composer orz_ppt_YOU_HAVE_CT_GREECE = ppt_speak_default<compose_you_have>;
constexpr ppt_composer ppt_WAKEUP_TIME_CT_GREECE = ppt_speak_default<compose_wakeup_time>;
constexpr ppt_composer ppt_TIME_IS_CT_GREECE = ppt_speak_default<compose_time_is>;
constexpr ppt_composer ppt_DATE_IS_CT_GREECE = ppt_speak_default<compose_date_is>;
constexpr ppt_composer ppt_FWD_STN_CT_GREECE = ppt_speak_default<compose_fwd_stn>;
constexpr ppt_composer ppt_FWD_SPEED_CT_GREECE = ppt_speak_default<compose_fwd_speed>;
constexpr ppt_composer ppt_QUEUED_CO_CT_GREECE = ppt_speak_default<compose_queued_co>;
constexpr ppt_composer ppt_CLASS_OF_SERVICE_CT_GREECE = ppt_speak_default<compose_class_of_service_template>;
constexpr ppt_composer ppt_IP_ADDRESS_CT_GREECE = ppt_speak_default<compose_ip_address>;
constexpr ppt_composer ppt_MAC_ADDRESS_CT_GREECE = ppt_speak_default<compose_mac_address>;
constexpr ppt_composer ppt_EXTENSION_IS_CT_GREECE = ppt_speak_default<compose_extension_is>;
constexpr ppt_composer ppt_YOUR_CALL_IS_NUMBER_CT_GREECE = ppt_speak_default<compose_your_call_is_number>;
constexpr ppt_composer ppt_EXTEND_FWD_CT_GREECE = ppt_speak_default<compose_extend_fwd>;
constexpr ppt_composer ppt_FWD_TO_ICR_CT_GREECE = ppt_speak_default<compose_fwd_to_icr_other_nation>;
constexpr ppt_composer ppt_PPT_PRESELECTED_02_04_09_CT_GREECE = ppt_speak_default<compose_preselected_02_04_09>;
constexpr ppt_composer ppt_PPT_PRESELECTED_03_05_CT_GREECE = ppt_speak_default<compose_preselected_03_05>;
constexpr ppt_composer ppt_PPT_PRESELECTED_07_08_211_CT_GREECE = ppt_speak_default<compose_preselected_07_08_211>;

} // namespace

// Maps a phrase number to the composer that speaks it. It speaks nothing itself and keeps no
// state, so ppt_family_run can be handed it as a plain function.
ppt_composer ppt_route_CT_GREECE(u16 phrase, u16 nbytes)
{
    // The variant lookup has to come before the switch: a phrase that has both a variant and a
    // case would otherwise get the table's composer.
    if (const ppt_composer variant = ppt_family_variant(30, phrase))
        return variant;
    switch (phrase) {
    case 19: return orz_ppt_YOU_HAVE_CT_GREECE;
    case 27: return ppt_WAKEUP_TIME_CT_GREECE;
    case 29: return ppt_FWD_STN_CT_GREECE;
    case 30: return ppt_FWD_SPEED_CT_GREECE;
    case 31: return ppt_QUEUED_CO_CT_GREECE;
    case 33: return ppt_CLASS_OF_SERVICE_CT_GREECE;
    case 62: return ppt_IP_ADDRESS_CT_GREECE;
    case 63: return ppt_MAC_ADDRESS_CT_GREECE;
    case 131: return ppt_TIME_IS_CT_GREECE;
    case 132: return ppt_DATE_IS_CT_GREECE;
    case 133: return ppt_EXTENSION_IS_CT_GREECE;
    case 177: return ppt_YOUR_CALL_IS_NUMBER_CT_GREECE;
    case 209: return ppt_EXTEND_FWD_CT_GREECE;
    case 210: return ppt_FWD_TO_ICR_CT_GREECE;
    case 211: case 218: case 219: return ppt_PPT_PRESELECTED_07_08_211_CT_GREECE;
    // Phrases 213, 215 and 220 share the preselected sentence here, whereas the Israeli table
    // sends the same three to its time sentence.
    case 213: case 215: case 220: return ppt_PPT_PRESELECTED_02_04_09_CT_GREECE;
    case 214: case 216: return ppt_PPT_PRESELECTED_03_05_CT_GREECE;
    // This is the one case that looks at the argument length: 241 with no argument bytes plays
    // all, and with some it is handled like an unlisted phrase.
    case 241: return nbytes == 0 ? orz_ppt_PLAY_ALL : orz_ppt_play_start;
    case 255: return orz_ppt_PLAY_ENTER_PWD;
    // Phrases without a case, including numbers above 255, fall through to orz_ppt_play_start, so
    // the route returns a composer for them too.
    default: return orz_ppt_play_start;
    }
}

u32 process_ppt_msg_CT_GREECE(u8 ch, const u8 *order)
{
    return ppt_family_run(ch, order, ppt_route_CT_GREECE);
}

// Base composers: the sentences of the base phrase table, with the rules of
// the nations that have no family of their own. Each compose_ function is
// pure (nation, phrase, arguments → sentence); the families call them with
// the rules of the nation they choose.
#pragma once
#include <initializer_list>

#include "prompts/compose.h"

// Number speakers: append the words of a count.
void orz_count_message(PptSentence &s, u16 count, u8 nation);
// Nation 89: kind 1 new messages, any other saved messages.
void orz_cis_count_message(PptSentence &s, u16 count, u8 kind);

// Pieces shared with other sentences: the hour and minute words that the
// time sentence says after its opening prompt (without the closing 173 of
// nation 47), by the form nbytes selects; the day words of a date.
void ppt_add_time_words(PptSentence &s, bool wakeup);
// The hour-and-minute form alone, for an hour of 0-24 and a minute of 0-60.
void ppt_add_hour_minute(PptSentence &s, u8 hour, u8 minute, u8 nation);
void ppt_add_day_47(PptSentence &s, u8 day);
void ppt_add_date_day(PptSentence &s, u8 day, u8 nation);
// True where the month follows the day in a date.
bool ppt_month_after_day(u8 nation);

void compose_you_have(PptSentence &s);
void compose_time_is(PptSentence &s);
void compose_wakeup_time(PptSentence &s);
void compose_date_is(PptSentence &s);

void compose_extension_is(PptSentence &s);
void compose_fwd_stn(PptSentence &s);
void compose_fwd_speed(PptSentence &s);
void compose_queued_co(PptSentence &s);
void compose_class_of_service(PptSentence &s);
void compose_ip_address(PptSentence &s);
void compose_mac_address(PptSentence &s);
void compose_your_call_is_number(PptSentence &s);

void compose_extend_fwd(PptSentence &s);
void compose_fwd_to_icr(PptSentence &s);
void compose_fwd_to_icr_other_nation(PptSentence &s);
void compose_preselected_07_08_211(PptSentence &s);
void compose_user_isnot_available(PptSentence &s);
void compose_preselected_02_04_09(PptSentence &s);
void compose_preselected_03_05(PptSentence &s);
void compose_user_oof_at_home_branch(PptSentence &s);
void compose_received_time_is(PptSentence &s);
void compose_call_from_xxxx(PptSentence &s);
void compose_call_to_xxxx(PptSentence &s);

// The same sentences with the table signature, spoken by the set's nation.
u32 orz_ppt_YOU_HAVE(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_TIME_IS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_WAKEUP_TIME(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_DATE_IS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_EXTENSION_IS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_FWD_STN(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_FWD_SPEED(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_QUEUED_CO(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_CLASS_OF_SERVICE(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_IP_ADDRESS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_MAC_ADDRESS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_YOUR_CALL_IS_NUMBER(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_EXTEND_FWD(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_FWD_TO_ICR(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_FWD_TO_ICR_OTHER_NATION(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_PPT_PRESELECTED_07_08_211(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_USER_ISNOT_AVAILABLE(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_PPT_PRESELECTED_02_04_09(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_PPT_PRESELECTED_03_05(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_USER_OOF_AT_HOME_BRANCH(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_RECEIVED_TIME_IS(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_CALL_FROM_XXXX(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
u32 ppt_CALL_TO_XXXX(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);

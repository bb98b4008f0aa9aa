// German prompt family of the older program (nation 28): its dispatcher,
// its phrase table and the sentences it composes on the composer contract.
#pragma once
#include "prompts/compose.h"

u32 process_ppt_msg_CT_GERMANY(u8 ch, const u8 *order);
ppt_composer ppt_route_CT_GERMANY(u16 phrase, u16 nbytes);

// The spoken count, from 19 "you have" on.
void orz_count_message_CT_GERMANY(PptSentence &s, u16 count);

void compose_you_have_CT_GERMANY(PptSentence &s);
void compose_time_is_CT_GERMANY(PptSentence &s);
void compose_wakeup_time_CT_GERMANY(PptSentence &s);   // also 213, 215, 220
void compose_date_is_CT_GERMANY(PptSentence &s);       // also 214, 216
void compose_extension_is_CT_GERMANY(PptSentence &s);  // also 29, 209
void compose_fwd_speed_CT_GERMANY(PptSentence &s);
void compose_preselected_07_08_211_CT_GERMANY(PptSentence &s);
void compose_queued_co_CT_GERMANY(PptSentence &s);
void compose_class_of_service_CT_GERMANY(PptSentence &s);
void compose_ip_address_CT_GERMANY(PptSentence &s);
void compose_mac_address_CT_GERMANY(PptSentence &s);
void compose_your_call_is_number_CT_GERMANY(PptSentence &s);
void compose_fwd_to_icr_CT_GERMANY(PptSentence &s);
void compose_enter_pwd_CT_GERMANY(PptSentence &s);

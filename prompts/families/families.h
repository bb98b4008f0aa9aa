// Dispatchers of the nation families: each re-reads the whole order by the
// rules of the play-prompt order and picks a composer by its own table.
#pragma once
#include "board/types.h"

u32 process_ppt_msg_CT_AMERICA(u8 ch, const u8 *order);
u32 process_ppt_msg_AS(u8 ch, const u8 *order);
u32 process_ppt_msg_CT_CHINA(u8 ch, const u8 *order);
u32 process_ppt_msg_FR(u8 ch, const u8 *order);
u32 process_ppt_msg_GM(u8 ch, const u8 *order);
u32 process_ppt_msg_CT_GREECE(u8 ch, const u8 *order);
u32 process_ppt_msg_CT_ISRAEL(u8 ch, const u8 *order);
u32 process_ppt_msg_IT(u8 ch, const u8 *order);
u32 process_ppt_msg_PL(u8 ch, const u8 *order);

// The phrase tables of the template families, for their dispatchers.
#include "prompts/compose.h"
ppt_composer ppt_route_CT_AMERICA(u16 phrase, u16 nbytes);
ppt_composer ppt_route_CT_ISRAEL(u16 phrase, u16 nbytes);
ppt_composer ppt_route_CT_CHINA(u16 phrase, u16 nbytes);
ppt_composer ppt_route_CT_GREECE(u16 phrase, u16 nbytes);
// The composer that the family of a nation (1, 13, 30, 42) uses for a
// phrase in place of its table's, or nullptr for the table's own.
ppt_composer ppt_family_variant(u8 nation, u16 phrase);

// Sentences of the Israeli and Chinese families.
struct PptSentence;
void orz_count_message_CT_ISRAEL(PptSentence &s, u16 count);
void compose_you_have_CT_ISRAEL(PptSentence &s);
void orz_get_time_CT_ISRAEL(PptSentence &s);
void compose_time_CT_ISRAEL(PptSentence &s);
void compose_date_CT_ISRAEL(PptSentence &s);
void compose_your_call_is_number_CT_ISRAEL(PptSentence &s);
void orz_count_message_CT_CHINA(PptSentence &s, u16 count);
void compose_you_have_CT_CHINA(PptSentence &s);
void compose_time_CT_CHINA(PptSentence &s);
void compose_date_CT_CHINA(PptSentence &s);
void compose_your_call_is_number_CT_CHINA(PptSentence &s);
void compose_ip_address_CT_CHINA(PptSentence &s);
void compose_mac_address_CT_CHINA(PptSentence &s);
void compose_preselected_9_233(PptSentence &s);
void compose_sorry_added(PptSentence &s);

// The role-composer families: five languages that share one phrase table,
// in which each phrase code names a role (a count, a time, a date, a digit
// string) and each family fills the roles with its own words. Every
// composer here is pure: it fills a sentence from the order's arguments.
#pragma once
#include "prompts/compose.h"

struct RoleFamily {
    void (*count)(PptSentence &s, u16 count);     // number speaker: 19 and the number
    PptCompose you_have;                          // 19
    PptCompose time;                              // 27, 131, 213, 215, 220
    PptCompose date;                              // 132, 214, 216
    PptCompose cos_icr;                           // 33, 210
    PptCompose queue_position;                    // 177
    PptCompose was_listen_to;                     // 297
    PptCompose queued_co;                         // 31
    PptCompose ip_address;                        // 62
    PptCompose press_x;                           // 264
    PptCompose enter_slot;                        // 309
    // Appenders of the message-for sentence: two value bytes, hour and
    // minute or month and day.
    void (*hour_minute)(PptSentence &s, const u8 *value);
    void (*month_day)(PptSentence &s, const u8 *value);
};

extern const RoleFamily role_german, role_french, role_polish, role_australian, role_italian;

// The role-composer phrase table: composes the sentence of s.phrase.
void role_compose(const RoleFamily &f, PptSentence &s);
// A family's dispatcher: reads the order, composes and finishes.
u32 role_dispatch(const RoleFamily &f, u8 ch, const u8 *order);

// Composers the same in all five families.
void role_process_xxx(PptSentence &s);
void role_mac_address(PptSentence &s);
void role_296_297(PptSentence &s, const RoleFamily &f);

// Forms that every family but the German one shares.
void role_queued_co(PptSentence &s);
void role_ip_address(PptSentence &s);
void role_press_x(PptSentence &s);
void role_enter_slot(PptSentence &s);

// The counts of a message-count order (or of the console's override, which
// carries an urgent count only where `urgent` is set); false when the order
// lacks the count bytes and the sentence is refused.
struct RoleCounts {
    u16 urgent, fresh, saved;
    bool none() const { return !urgent && !fresh && !saved; }
};
bool role_read_counts(PptSentence &s, bool urgent, RoleCounts *c);
// Class-of-service level (phrase 33) or routing number (phrase 210); false
// when the sentence is already decided (level 0, a missing byte).
bool role_cos_value(PptSentence &s, u8 *v);

// German.
void orz_count_message_GM(PptSentence &s, u16 count);
void orz_ppt_YOU_HAVE_GM(PptSentence &s);
void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_GM(PptSentence &s);
void ppt_process_cos_icr_GM(PptSentence &s);
void ppt_process_time_GM(PptSentence &s);
void ppt_process_date_GM(PptSentence &s);
void ppt_was_listen_to_GM(PptSentence &s);
void ppt_QUEUED_CO_GM(PptSentence &s);
void ppt_IP_ADDRESS_GM(PptSentence &s);
void ppt_press_x_GM(PptSentence &s);
void ppt_enter_slot_GM(PptSentence &s);
void orz_pptGetHourMinute_GM(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_GM(PptSentence &s, const u8 *value);

// French.
void orz_count_message_FR(PptSentence &s, u16 count);
void orz_ppt_YOU_HAVE_FR(PptSentence &s);
void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_FR(PptSentence &s);
void ppt_process_cos_icr_FR(PptSentence &s);
void ppt_process_time_FR(PptSentence &s);
void ppt_process_date_FR(PptSentence &s);
void ppt_was_listen_to_FR(PptSentence &s);
void orz_pptGetHourMinute_FR(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_FR(PptSentence &s, const u8 *value);

// Polish.
void orz_count_message_PL(PptSentence &s, u16 count);
void orz_ppt_YOU_HAVE_PL(PptSentence &s);
void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_PL(PptSentence &s);
void ppt_process_cos_icr_PL(PptSentence &s);
void ppt_process_time_PL(PptSentence &s);
void ppt_process_date_PL(PptSentence &s);
void ppt_was_listen_to_PL(PptSentence &s);
void orz_pptGetHourMinute_PL(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_PL(PptSentence &s, const u8 *value);

// Australian English.
void orz_count_message_AS(PptSentence &s, u16 count);
void orz_ppt_YOU_HAVE_AS(PptSentence &s);
void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_AS(PptSentence &s);
void ppt_process_cos_icr_AS(PptSentence &s);
void ppt_process_time_AS(PptSentence &s);
void ppt_process_date_AS(PptSentence &s);
void ppt_was_listen_to_AS(PptSentence &s);
void orz_pptGetHourMinute_AS(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_AS(PptSentence &s, const u8 *value);

// Italian.
void orz_count_message_IT(PptSentence &s, u16 count);
void orz_ppt_YOU_HAVE_IT(PptSentence &s);
void ppt_YOUR_CALL_IS_NUMBER_XXX_IN_Q_IT(PptSentence &s);
void ppt_process_cos_icr_IT(PptSentence &s);
void ppt_process_time_IT(PptSentence &s);
void ppt_process_date_IT(PptSentence &s);
void ppt_was_listen_to_IT(PptSentence &s);
void orz_pptGetHourMinute_IT(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_IT(PptSentence &s, const u8 *value);

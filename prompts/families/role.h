// Role-composer families (German, French, Polish, Australian English,
// Italian): one phrase table picks a composer by its role (a count, a time,
// a date, a digit string ...); a family is its language's hooks.
#pragma once
#include "prompts/families/template.h"
#include "prompts/prompts.h"

using PptAppend = void (*)(PptSentence &s, const u8 *value);

struct RoleFamily {
    u8 nation;
    // Number speaker: 19 and the count.
    void (*count)(PptSentence &s, u16 count);
    // Words after a count of the kind: 277 urgent, 136 new, 137 saved.
    void (*kind)(PptSentence &s, u16 kind, u16 count);
    bool urgent_with_override;   // the console's override also gives an urgent count
    bool none_says_you_have;     // no messages: 19, 135 (else 135 alone)
    PptCompose queue_position;   // 177
    // The words of a class of service or routing number v (0-99).
    void (*cos_value)(PptSentence &s, u8 v);
    PptCompose time;             // 27, 131, 213, 215, 220
    // Already listened to (297); nullptr for 297, the time of argument
    // bytes 0-1, then the date of bytes 2-3.
    PptCompose was_listen_to;
    PptAppend hour_minute;       // time of an element
    PptAppend month_day;         // date of an element; the date sentence
                                 // (132, 214, 216) is the phrase code and
                                 // the date of the two argument bytes
    PptCompose queued_co;        // 31
    PptCompose ip_address;       // 62
    PptCompose press_x;          // 264
    PptCompose enter_slot;       // 309
};

// The families.
extern const RoleFamily kRoleGM, kRoleFR, kRolePL, kRoleAS, kRoleIT;

// The role of a phrase code in the table shared by the five families.
enum class PptRole : u8 {
    Single, PlayAll, EnterPwd, YouHave, Time, Digits, QueuedCo, CosIcr, Ip, Mac, Date,
    QueuePosition, PressX, WasListenTo, EnterSlot, MessageFor,
};
PptRole ppt_role_of(u16 phrase, u16 nbytes);

// Composes the phrase's sentence with a family's hooks (the composer that
// the role selects), without a channel.
void ppt_role_compose(const RoleFamily &f, PptSentence &s);
u32 ppt_role_dispatch(const RoleFamily &f, u8 ch, const u8 *order);

// Composers the five families share.
void ppt_process_xxx(PptSentence &s);
void ppt_MAC_ADDRESS_role(PptSentence &s);
// Forms shared by the French, Polish, Australian English and Italian
// families: digit by digit line number and IP address, press a key, enter
// the slot.
void ppt_QUEUED_CO_FR(PptSentence &s);
void ppt_IP_ADDRESS_FR(PptSentence &s);
void ppt_press_x_FR(PptSentence &s);
void ppt_enter_slot_FR(PptSentence &s);

// The console's test override of the counts (prompts/prompts.h), read once
// per order: ppt_msg_flag().

// Each family's number speaker (19 and the count) and its appenders.
void orz_count_message_GM(PptSentence &s, u16 count);
void orz_count_message_FR(PptSentence &s, u16 count);
void orz_count_message_PL(PptSentence &s, u16 count);
void orz_count_message_AS(PptSentence &s, u16 count);
void orz_count_message_IT(PptSentence &s, u16 count);
void orz_pptGetHourMinute_GM(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_GM(PptSentence &s, const u8 *value);
void orz_pptGetHourMinute_FR(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_FR(PptSentence &s, const u8 *value);
void orz_pptGetHourMinute_PL(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_PL(PptSentence &s, const u8 *value);
void orz_pptGetHourMinute_AS(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_AS(PptSentence &s, const u8 *value);
void orz_pptGetHourMinute_IT(PptSentence &s, const u8 *value);
void orz_pptGetMonthDay_IT(PptSentence &s, const u8 *value);

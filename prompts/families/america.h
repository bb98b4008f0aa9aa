// US English prompt family and the sentences other families share with it.
#pragma once
#include "prompts/families/template.h"

void orz_count_message_CT_AMERICA(PptSentence &s, u16 count);
void compose_you_have_CT_AMERICA(PptSentence &s);
void compose_press_x(PptSentence &s);
void compose_bolvane_263(PptSentence &s);
void compose_bolvane_269(PptSentence &s);
void compose_bolvane_297(PptSentence &s);
void compose_bolvane_309(PptSentence &s);
void compose_bolvane_318(PptSentence &s);
// Single prompt 10, the family's enter-password sentence that no table uses.
void compose_play_enter_pwd_10(PptSentence &s);
// Message for an extension, already heard at a time and a date, from an
// element list: 1 the extension's digits, 2 an extension without digits,
// 3 a time, 4 a date, each spoken by the family's own appenders. Refused
// when an element runs past the list or a time or date is shorter than two
// bytes.
void ppt_compose_296_297(PptSentence &s, void (*hour_minute)(PptSentence &, const u8 *),
                         void (*month_day)(PptSentence &, const u8 *));

u32 ppt_test_phrase_CT_AMERICA(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase);
ppt_composer ppt_route_CT_AMERICA(u16 phrase, u16 nbytes);

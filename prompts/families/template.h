// What the template families (US English, Israeli, Chinese, Greek) share,
// and the builders that the role-composer families reuse.
#pragma once
#include "prompts/base.h"

// Rules of the default nations, which the family composers that follow a
// base composer speak with, whatever the set's nation.
constexpr u8 PPT_DEFAULT_RULES = 1;

// Builders that append to a sentence from the value bytes of an element or
// the arguments. The digits of a byte string, high then low nibble, with no
// validity check: 10 zero (84), 11 star (53), 12 hash (56), 0 silent, any
// other nibble v as 84 + v.
void orz_pptGetExtension(PptSentence &s, u16 count, const u8 *bytes);
// A 12-hour time from hour and minute (bytes 0 and 1).
void orz_pptGetHourMinute(PptSentence &s, const u8 *bytes);
// A date from month and day (bytes 0 and 1), without its opening prompt.
void orz_pptGetMonthDay(PptSentence &s, const u8 *bytes);

// Class of service of the template families: level 0 adds nothing, above 64
// prompt 3, else the number words.
void compose_class_of_service_template(PptSentence &s);

// Runs a family dispatcher's choice: reads the order as every dispatcher
// does and speaks the chosen composer.
u32 ppt_family_run(u8 ch, const u8 *order, ppt_composer (*route)(u16 phrase, u16 nbytes));

// A composer spoken with the default nations' rules, as a table entry.
template <PptCompose F>
u32 ppt_speak_default(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak_as(PPT_DEFAULT_RULES, ch, nbytes, args, set, phrase, F);
}

// Builders and composers shared by the nation families.
#include "prompts/families/template.h"

void orz_pptGetExtension(PptSentence &s, u16 count, const u8 *bytes)
{
    // Here count is in bytes, so 2 * count nibbles are read. 0x1A adds 85 and 84; 0x05 adds only
    // 89.
    for (u32 i = 0; i < 2u * count; i++) {
        const u8 v = (i & 1) ? (bytes[i / 2] & 0x0F) : (bytes[i / 2] >> 4);
        if (v == 0)
            continue;
        s.add(v == 10 ? 84 : v == 11 ? 53 : v == 12 ? 56 : static_cast<u16>(84 + v));
    }
}

void orz_pptGetHourMinute(PptSentence &s, const u8 *bytes)
{
    // Hour 24 and minute 60 still pass; larger values become 0, so 25:30 is spoken as 0:30.
    const u8 h = bytes[0] > 24 ? 0 : bytes[0];
    const u8 m = bytes[1] > 60 ? 0 : bytes[1];
    ppt_add_hour_minute(s, h, m, PPT_DEFAULT_RULES);
}

void orz_pptGetMonthDay(PptSentence &s, const u8 *bytes)
{
    // A month above 12 is spoken as month 1, prompt 114.
    const u8 m = bytes[0] > 12 ? 1 : bytes[0];
    s.add(static_cast<u16>(113 + m));
    ppt_add_date_day(s, bytes[1], PPT_DEFAULT_RULES);
}

void compose_class_of_service_template(PptSentence &s)
{
    if (!s.need(1))
        return;
    const u8 c = s.arg(0);
    // Level 0 ends here with 33 alone, because compose_class_of_service would add prompt 3 after
    // it.
    if (c == 0) {
        s.add(33);
        return;
    }
    // Above 0 the default nations' sentence: the number words, or 3 past 64.
    s.nation = PPT_DEFAULT_RULES;
    // Adds 33 itself and reads s.nation, so the nation has to be changed first.
    compose_class_of_service(s);
}

u32 ppt_family_run(u8 ch, const u8 *order, ppt_composer (*route)(u16 phrase, u16 nbytes))
{
    PptOrder o;
    if (!ppt_take_order(ch, order, &o))
        return 0;
    return route(o.phrase, o.nbytes)(ch, o.nbytes, order + 5, o.set, o.phrase);
}

// Families whose own phrase tables are still to come: until then their
// nations speak every phrase as its single prompt.
#include "prompts/compose.h"
#include "prompts/families/families.h"

static u32 _PhraseAlone(u8 ch, const u8 *order)
{
    PptOrder o;
    if (!ppt_take_order(ch, order, &o))
        return 0;
    return orz_ppt_play_start(ch, o.nbytes, order + 5, o.set, o.phrase);
}

u32 process_ppt_msg_CT_AMERICA(u8 ch, const u8 *order) { return _PhraseAlone(ch, order); }
u32 process_ppt_msg_CT_CHINA(u8 ch, const u8 *order) { return _PhraseAlone(ch, order); }
u32 process_ppt_msg_CT_GREECE(u8 ch, const u8 *order) { return _PhraseAlone(ch, order); }
u32 process_ppt_msg_CT_ISRAEL(u8 ch, const u8 *order) { return _PhraseAlone(ch, order); }

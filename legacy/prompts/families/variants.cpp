// The older program's families answer a few phrases otherwise than their
// tables: the American and Greek enter-password sentence is prompt 10, the
// Israeli family speaks 236 as its own prompt and 242 by the base sentence,
// and the Chinese family answers 242 as a missing sentence.
#include "prompts/base.h"
#include "prompts/families/america.h"
#include "prompts/families/families.h"

namespace {

void refuse(PptSentence &s) { s.refuse(); }

u32 ppt_PLAY_ENTER_PWD_10(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_play_enter_pwd_10);
}

} // namespace

// Plays nothing: the channel is reset and events 166 and 164 are sent.
u32 ppt_CALL_TO_XXXX_CT_CHINA(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, refuse);
}

ppt_composer ppt_family_variant(u8 nation, u16 phrase)
{
    switch (nation) {
    case 1:
    case 30:
        return phrase == 255 ? ppt_PLAY_ENTER_PWD_10 : nullptr;
    case 13:
        return phrase == 242 ? ppt_CALL_TO_XXXX_CT_CHINA : nullptr;
    case 42:
        if (phrase == 236)
            return orz_ppt_play_start;
        return phrase == 242 ? ppt_CALL_TO_XXXX : nullptr;
    default:
        return nullptr;
    }
}

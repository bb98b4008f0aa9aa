/*
 * Answers board control's version query; a set outside the range leaves both outputs untouched.
 */
#include "prompts/ctlhooks.h"

#include "prompts/prompts.h"

void ppt_Version(int set, const char **text, u16 *code)
{
    if (set < 0 || set > 5)
        return;
    *text = ppt_set_text(static_cast<u8>(set));
    *code = ppt_set_dialling(static_cast<u8>(set));
}

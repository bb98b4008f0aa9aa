#include "prompts/ctlhooks.h"

#include "prompts/prompts.h"

void ppt_Version(int set, const char **text, u16 *code)
{
    static const char *const texts[6] = {g_str_ppt1, g_str_ppt2, g_str_ppt3, g_str_ppt4, g_str_ppt5, g_str_ppt6};
    static const u16 *const codes[6] = {&g_ppt_ncode1, &g_ppt_ncode2, &g_ppt_ncode3,
                                        &g_ppt_ncode4, &g_ppt_ncode5, &g_ppt_ncode6};
    if (set < 0 || set > 5)
        return;
    *text = texts[set];
    *code = *codes[set];
}

// Spoken prompts: prompt-set versions and the play-prompt order.
#pragma once
#include "board/types.h"

extern char g_str_ppt1[12], g_str_ppt2[12], g_str_ppt3[12];
extern char g_str_ppt4[12], g_str_ppt5[12], g_str_ppt6[12];
extern u8 g_ppt_id1, g_ppt_id2, g_ppt_id3, g_ppt_id4, g_ppt_id5, g_ppt_id6;
extern u16 g_ppt_ncode1, g_ppt_ncode2, g_ppt_ncode3;
extern u16 g_ppt_ncode4, g_ppt_ncode5, g_ppt_ncode6;

// Re-reads the six sets' prompt.ver files.
void check_ppt_versions();
// Handler of the play-prompt order.
void process_ppt_msg(u8 slot, u8 *order);

// Dispatchers of the nation families: each re-reads the whole order by the
// rules of the play-prompt order and picks a composer by its own table.
#pragma once
#include "board/types.h"

u32 process_ppt_msg_CT_AMERICA(u8 ch, const u8 *order);
u32 process_ppt_msg_AS(u8 ch, const u8 *order);
u32 process_ppt_msg_CT_CHINA(u8 ch, const u8 *order);
u32 process_ppt_msg_FR(u8 ch, const u8 *order);
u32 process_ppt_msg_GM(u8 ch, const u8 *order);
u32 process_ppt_msg_CT_GREECE(u8 ch, const u8 *order);
u32 process_ppt_msg_CT_ISRAEL(u8 ch, const u8 *order);
u32 process_ppt_msg_IT(u8 ch, const u8 *order);
u32 process_ppt_msg_PL(u8 ch, const u8 *order);

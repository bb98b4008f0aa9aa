// The older program's nation families: American, Chinese, its own German,
// Greek and Israeli.
#pragma once
#include "legacy/prompts/german.h"

#define OWN_NATION_FAMILIES                                                                                   \
    {1, process_ppt_msg_CT_AMERICA}, {13, process_ppt_msg_CT_CHINA}, {28, process_ppt_msg_CT_GERMANY},       \
    {30, process_ppt_msg_CT_GREECE}, {42, process_ppt_msg_CT_ISRAEL},

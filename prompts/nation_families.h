// The main build's nation families: nation, then its family's dispatch.
#pragma once

#define OWN_NATION_FAMILIES                                                                                   \
    {1, process_ppt_msg_CT_AMERICA}, {3, process_ppt_msg_AS},       {13, process_ppt_msg_CT_CHINA},          \
    {26, process_ppt_msg_FR},        {28, process_ppt_msg_GM},      {30, process_ppt_msg_CT_GREECE},         \
    {42, process_ppt_msg_CT_ISRAEL}, {43, process_ppt_msg_IT},      {68, process_ppt_msg_PL},

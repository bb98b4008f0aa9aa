// Nations whose prompt sets speak through a family of their own. A file of
// its own, so that a build with other families brings its own table.
#include "prompts/compose.h"
#include "prompts/families/families.h"

namespace {
struct FamilyRow {
    u8 nation;
    ppt_family dispatch;
};
constexpr FamilyRow kFamilies[] = {
    {1, process_ppt_msg_CT_AMERICA}, {3, process_ppt_msg_AS},       {13, process_ppt_msg_CT_CHINA},
    {26, process_ppt_msg_FR},        {28, process_ppt_msg_GM},      {30, process_ppt_msg_CT_GREECE},
    {42, process_ppt_msg_CT_ISRAEL}, {43, process_ppt_msg_IT},      {68, process_ppt_msg_PL},
};
} // namespace

ppt_family ppt_nation_family(u8 nation)
{
    for (const FamilyRow &r : kFamilies)
        if (r.nation == nation)
            return r.dispatch;
    return nullptr;
}

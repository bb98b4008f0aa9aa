// The older program's nation families: American, Chinese, its own German,
// Greek and Israeli.
#include "legacy/prompts/german.h"
#include "prompts/compose.h"
#include "prompts/families/families.h"

namespace {
struct FamilyRow {
    u8 nation;
    ppt_family dispatch;
};
constexpr FamilyRow kFamilies[] = {
    {1, process_ppt_msg_CT_AMERICA}, {13, process_ppt_msg_CT_CHINA}, {28, process_ppt_msg_CT_GERMANY},
    {30, process_ppt_msg_CT_GREECE}, {42, process_ppt_msg_CT_ISRAEL},
};
} // namespace

ppt_family ppt_nation_family(u8 nation)
{
    for (const FamilyRow &r : kFamilies)
        if (r.nation == nation)
            return r.dispatch;
    return nullptr;
}

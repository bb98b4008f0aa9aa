// Nations whose prompt sets speak through a family of their own; which
// nations and families are each program's own (prompts/nation_families.h
// and its older twin).
#include "prompts/compose.h"
#include "prompts/families/families.h"
#include "vmb_profile.h"
#if VMB_PROFILE_OLDER_BUILD
#include "legacy/prompts/nation_families.h"
#else
#include "prompts/nation_families.h"
#endif

namespace {
struct FamilyRow {
    u8 nation;
    ppt_family dispatch;
};
constexpr FamilyRow kFamilies[] = {OWN_NATION_FAMILIES};
} // namespace

ppt_family ppt_nation_family(u8 nation)
{
    for (const FamilyRow &r : kFamilies)
        if (r.nation == nation)
            return r.dispatch;
    return nullptr;
}

// Play-prompt order: after the program's own step, the set's nation picks
// its family, or the base phrase table picks the composer by the phrase
// code.
#include "prompts/compose.h"
#include "prompts/prompts.h"

void process_ppt_msg(u8 slot, u8 *order)
{
    PptOrder o;
    if (!ppt_take_order(slot, order, &o))
        return;
    std::vector<u8> copy;
    order = ppt_order_own(&o, order, &copy);
    const u8 nation = get_nation_id(o.set);
    if (const ppt_family family = ppt_nation_family(nation)) {
        family(slot, order);
        return;
    }
    ppt_base_route(o.phrase, o.nbytes, nation)(slot, o.nbytes, order + 5, o.set, o.phrase);
}

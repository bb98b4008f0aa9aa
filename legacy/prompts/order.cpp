// The older program's play-prompt order: phrase 241 always takes prompt
// set 1, arguments or not; the set's nation picks its family, or the base
// phrase table picks the composer.
#include "prompts/compose.h"
#include "prompts/prompts.h"

#include <vector>

void process_ppt_msg(u8 slot, u8 *order)
{
    PptOrder o;
    if (!ppt_take_order(slot, order, &o))
        return;
    std::vector<u8> own;
    if (o.phrase == 241 && o.nbytes > 0) {
        // The families read the set from the order itself: hand them one
        // that names set 1.
        own.assign(order, order + 3 + o.length);
        own[2 + o.length] = 1;
        order = own.data();
        o.set = 1;
    }
    const u8 nation = get_nation_id(o.set);
    if (const ppt_family family = ppt_nation_family(nation)) {
        family(slot, order);
        return;
    }
    ppt_base_route(o.phrase, o.nbytes, nation)(slot, o.nbytes, order + 5, o.set, o.phrase);
}

// The older program's play-prompt order: phrase 241 always takes prompt
// set 1, arguments or not.
#include "prompts/compose.h"

u8 *ppt_order_own(PptOrder *o, u8 *order, std::vector<u8> *copy)
{
    if (o->phrase != 241 || o->nbytes == 0)
        return order;
    // The families read the set from the order itself: hand them one that
    // names set 1.
    copy->assign(order, order + 3 + o->length);
    (*copy)[2 + o->length] = 1;
    o->set = 1;
    return copy->data();
}

// The older program answers every recording that could not start as one
// refused for a full store: memory LED on, 167 with state 3, then 162.
#include "channel/record.h"

void record_start_refused(u8 ch, u8 type, u16 num, const char *)
{
    record_refused_full(ch, type, num, 3);
}

// The older build keeps storing frames while a stop is pending: they stay
// in the buffer, never written as a block, for the stop to write. Its
// record thread stops the recording and is woken for it.
#include "channel/record.h"

#include "channel/admin/storage.h"
#include "channel/chanrec.h"

bool record_frame_ignored(const orz_chan_rec &) { return false; }

bool record_block_held(const orz_chan_rec &c)
{
    return c.record_stop_pending == 1 || store_volume_full(static_cast<u32>(drv_free_memory_size(c.volume)));
}

void record_stop_asked() { record_thread_wake(); }

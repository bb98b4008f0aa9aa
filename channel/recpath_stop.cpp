// While a stop is pending, frames are answered and not stored: the stop
// writes what the buffer holds. The main loop's volume check stops the
// recording when its pass comes to the channel: it is rung, so that it
// does not sleep through that pass.
#include "channel/record.h"

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "channel/ctlhooks.h"

bool record_frame_ignored(const orz_chan_rec &c) { return c.record_stop_pending == 1; }

// A volume down to its reserve takes no further block.
bool record_block_held(const orz_chan_rec &c) { return drv_free_memory_size(c.volume) != 0; }

void record_stop_asked() { ch_RecordStopAsked(); }

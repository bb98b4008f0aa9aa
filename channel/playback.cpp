// Reaping of finished playback threads, each main-loop tick.
#include "channel/channel.h"

void check_fcdTxRx_reset()
{
    for (orz_chan_rec &c : orz_chan) {
        if (c.play_flag || !c.thread_exists)
            continue;
        pthread_join(c.play_thread, nullptr);
        c.thread_exists = 0;
    }
}

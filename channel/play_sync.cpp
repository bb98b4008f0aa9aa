// The per-channel end-of-play record of the main build's engine.
#include "channel/play_sync.h"

#include "channel/channel.h"

namespace {
chan_play_sync g_playSync[ORZ_MAX_CHANNEL];
}

chan_play_sync &play_sync(u8 ch) { return g_playSync[ch]; }

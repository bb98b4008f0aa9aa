// The main engine's disconnect steps, once per direction part of the order.
#pragma once
#include "board/types.h"

// The direction's bits cleared, the DSP connection destroyed with the last,
// its relay and IPsec rules removed, and an SRTP channel's record reset.
void clear_disconnect_voice(u8 ch, u8 index, u8 dir, u8 srtp);
// Direction 1: the full reset; else the texts, ids, record flag, state and
// stop request stay.
void disconnect_init_channel_flags(u8 ch, u8 direction);

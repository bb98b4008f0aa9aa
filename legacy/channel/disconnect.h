// The older engine's reset of a disconnected SRTP channel.
#pragma once
#include "board/types.h"

// Always the full reset.
void disconnect_init_channel_flags(u8 ch);

// The call-server link's use of the NAT discovery client (main thread).
#pragma once
#include "board/types.h"

// Starts a run toward the call server's port 5588 when the client is
// enabled and no run is going on.
void stun_start_to_kest();
// Registration step: acts on the client's state; 1 when this attempt waits
// for the discovery (nothing is sent), else 0.
int stun_registration_step();
// Link loss: `first` on the tick the loss is detected; 1 when the loss
// handling waits for a running discovery.
int stun_link_loss_step(bool first);

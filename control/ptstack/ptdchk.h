// Duplicate check of received reliable packets.
#pragma once
#include "control/ptstack/ptcmn.h"

// ---- duplicate check ----
int ptPktRxInitDChk();
int ptPktRxTermDChk();
int ptPktRxCheckDupMsg(u32 srcAddr, u16 srcPort, u16 seq, u16 checksum);
// Forgets the sender's remembered packet when it is this one (a packet that
// was not taken in, so that its resend counts as new); 1 when forgotten.
int ptPktRxForgetDupMsg(u32 srcAddr, u16 srcPort, u16 seq, u16 checksum);

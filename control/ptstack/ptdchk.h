// Duplicate check of received reliable packets.
#pragma once
#include "control/ptstack/ptcmn.h"

// ---- duplicate check ----
int ptPktRxInitDChk();
int ptPktRxTermDChk();
int ptPktRxCheckDupMsg(u32 srcAddr, u16 srcPort, u16 seq, u16 checksum);

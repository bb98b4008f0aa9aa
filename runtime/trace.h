// Trace switches, one byte per area: set from the maintenance console and
// the start-up settings, read by every thread before it prints.
#pragma once
#include "board/types.h"

extern u8 tr_bt_Flag;       // call-server orders and events
extern u8 tr1_Flag;
extern u8 tr2_Flag;
extern u8 tr3_Flag;
extern u8 tr4_Flag;
extern u8 tr5_Flag;
extern u8 g_MultiCmd;       // dump of every call-server message

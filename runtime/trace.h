// Trace switches, one byte per area: set from the maintenance console and
// the start-up settings, read by every thread before it prints.
#pragma once
#include "board/types.h"
#include "runtime/relaxed.h"

extern relaxed<u8> tr_bt_Flag;       // call-server orders and events
extern relaxed<u8> tr1_Flag;         // mail
extern relaxed<u8> tr2_Flag;         // message transfer
extern relaxed<u8> tr3_Flag;         // web, FTP, TFTP, download
extern relaxed<u8> tr4_Flag;         // NMS statistics, DSP read callback
extern relaxed<u8> tr5_Flag;         // German prompts
extern relaxed<u8> g_MultiCmd;       // dump of every call-server message

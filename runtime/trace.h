// Trace switches, one byte per area: set from the maintenance console and
// the start-up settings, read by every thread before it prints. They live
// in the record of shared values (runtime/values.cpp).
#pragma once
#include "board/types.h"

enum TraceArea : u8 {
    TR_CALLS,      // call-server orders and events ("bt", on at start)
    TR_MAIL,       // mail ("t1")
    TR_TRANSFER,   // message transfer ("t2")
    TR_WEB,        // web, FTP, TFTP, download ("t3")
    TR_NMS,        // NMS statistics, DSP read callback ("nms")
    TR_GERMAN,     // German prompts ("gm")
    TR_MESSAGES,   // dump of every call-server message ("mt")
    TR_AREAS
};

u8 trace_switch(TraceArea area);
void set_trace_switch(TraceArea area, u8 value);

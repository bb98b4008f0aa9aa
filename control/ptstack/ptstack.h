// Call-server packet stack: packet header, checksum and authenticator, send
// path with retransmission, receive path, record-data server, start and stop.
// Each module declares its own globals and calls in its header; this one
// takes them all, for the callers of the whole stack.
#pragma once
#include "control/ptstack/ptcmn.h"
#include "control/ptstack/ptdchk.h"
#include "control/ptstack/ptorzrec.h"
#include "control/ptstack/ptprot.h"
#include "control/ptstack/ptrbuf.h"
#include "control/ptstack/ptrx.h"
#include "control/ptstack/pttmr.h"
#include "control/ptstack/pttx.h"

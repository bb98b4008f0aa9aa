// The older program's own pre-built DSP command: entry 64 is the
// connection's class-2 command (no LLDP filter, no device trace redirects,
// no play-buffer drain).
#pragma once

#define OWN_PT_CMDS /* 64 */ C10(0x8002, 1),

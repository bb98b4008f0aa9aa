// This program's own pre-built DSP commands, from entry 64 on: the LLDP
// frames to the host, the device trace redirects, the play-buffer drain
// and the connection's class-2 command.
#pragma once

#define OWN_PT_CMDS \
    /* 64 */ MC(0x00, 0x00, 0x0E, 0x01, 0x80, 0xC2), \
    /* 65 */ T(0x1013, 1), \
    /* 66 */ TD(0x00FB, 1), \
    /* 67 */ TD(0x00FB, 0), \
    /* 68 */ TD(0x00EC, 1), \
    /* 69 */ TD(0x00EC, 0), \
    /* 70 */ E(16, 12, kConn, 10, 0, 0x02, 0x9405, {0, 0}), \
    /* 71 */ C10(0x8002, 0),

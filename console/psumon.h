// The PSU monitor: it takes the console's serial line, names the cabinet to
// the power supply ("setcn"), then acknowledges its status messages and
// reports each new one to the call server.
#pragma once
#include "board/types.h"
#include "console/console.h"

enum {
    PSU_TEXT_MAX = 100,
    PSU_CTRL_MAX = 24,
    PSU_EVT_MAX = 100,
    PSU_REPLY_PASSES = 1000,

    PSU_CMD_START = 0x1A,
    PSU_CMD_END = 0x0D,
    PSU_STATUS = 0x15,
    PSU_ACK = 0x06,
    PSU_LF = 0x0A,
    PSU_CAN = 0x18,
};

struct psu_receiver {
    i32 state;                    // framing state 0..6; 6 a whole message
    i32 length;                   // text characters; after decoding its result
    char text[PSU_TEXT_MAX + 1];
};

struct psu_store {
    i32 length;
    char text[PSU_TEXT_MAX + 1];
};

// The serial line of the PSU, as the monitor uses it. Unit tests put their
// own; nullptr restores the console's UART.
struct psu_io {
    // 1 a byte, else none; waits up to wait_ms (-1: no limit) for it, or
    // less when a control message comes
    int (*wait_byte)(u8 *out, i32 wait_ms);
    int (*put_byte)(u32 c);
    void (*console_line)(u32 on);            // the console's use of the line
};
void psu_set_io(const psu_io *io);

// Control and event queues (both without waiting).
int mnt_RecvPsuCtrl(u8 *out);
int mnt_SendPsuEvt(const u8 *bytes, u32 length);
int mnt_RecvPsuEvt(u8 *out);

// Serial primitives.
int mnt_RecvPsuChar(u8 *out);
void mnt_SendPsuMonACK();
void mnt_SendPsuMonSTATUS();
void mnt_SendPsuMonCOMMAND(const char *text, u32 pause_us);
void mnt_ControlUart(u32 on);

// Framing and decoding.
i32 mnt_RecvPsuMonMessage(psu_receiver *rx);
void mnt_ResetPsuMonMessage(psu_receiver *rx);
i32 mnt_CheckPsuMcNum(const char *text, i32 length);
i32 mnt_UpdatePsuMonDb(psu_store *db, const char *text, i32 length);
void mnt_ResetPsuMonDb(psu_store *db);

// The monitor's own state, one pass at a time: ctrl is the control message
// taken before the pass (length 0: none). Returns true while the monitor is
// busy (command, reply or monitoring) and false when it is idle, when the
// thread sleeps on its control queue.
struct psu_monitor {
    u8 state = 0;     // 0 idle, 1 command to send, 2 awaiting the reply, 3 monitoring wanted
    u8 flag = 0;      // 3 while monitoring runs
    u16 cabinet = 0;
    u16 polls = 0;
};
void psu_start(psu_monitor *m);
bool psu_pass(psu_monitor *m, const u8 *ctrl, int length);

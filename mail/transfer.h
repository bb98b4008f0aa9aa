// The message-transfer client: pushes the messages listed in an armed slot
// to the peer message server over an FTP-like dialogue, one passive data
// connection per message, and ends with "QUIT TRUE" or "QUIT FALSE".
#pragma once
#include "board/types.h"

struct SpBackupSlot;

// Dialogue rows {step, reply expected, command sent}.
struct FtpCliCmd {
    u32 step;
    const char *reply;
    const char *command;
};
extern const FtpCliCmd FtpCli_Cmds[8];
enum { FTP_STEP_AFTER_DATA = 6 };   // waiting for the reply to a finished message

constexpr i64 SPBACKUP_TIMEOUT_MS = 10000;

void Initialize_SpBackup_FtpCli();
void Clear_SpBackup_FtpCli(int slot);
// One pass of the client over the 4 slots.
void spbackup_pass();
// Sleeps until the next thing to do: a data piece due, a reply, a slot
// armed, or the longest wait of a slot that waits for its peer.
void spbackup_wait_for_work();
// Takes one whole reply out of text[0..*len) (lines joined, "ddd-" lines up
// to the "ddd " line of the same code): its code, and the reply itself
// moved to out (NUL-terminated, at most out_size - 1 bytes); 0 while no
// whole reply is there; -1 for a reply that is not one (no code).
int spbackup_take_reply(char *text, u32 *len, char *out, u32 out_size);
// The data port of a 227 reply: the six numbers 0-255 in its parentheses,
// port = p1 * 256 + p2; -1 when the reply has no such group.
i32 SpBackup_GetPasvDataPort(const char *reply);

// Maintenance console: the services its neighbours use (start-up, login
// state, PSU control message). The argument block is runtime/args.h, the
// trace switches runtime/trace.h.
#pragma once
#include "board/types.h"
#include "prompts/prompts.h"
#include "runtime/args.h"
#include "runtime/number.h"
#include "runtime/relaxed.h"
#include "runtime/trace.h"

// The shell's factory login flag goes back to 0.
void mnt_clear_factory_login();

// Creates the PSU monitor's two queues, starts the console's threads and
// sets up the shell's history; 0.
int MNT_Initialize(u32 ignored);
void Maint_Task();
u32 mnt_getInMaintenance();
u32 mnt_IsLogState();
// 1 while a login attempt runs (the line monitor's login thread sets it).
void mnt_SetLogState(u32 on);
int mnt_setInMaintenance(const char *name, u32 on);
void uart_IPCFG_Initialize();
int BULS_Initialize();

// Control message to the PSU monitor, sent without blocking: {on} or
// {on, 0, cabinet high, cabinet low}; its length, or -1 (with a console
// line) when the queue refuses it.
int mnt_SendPsuCtrl(const u8 *bytes, u32 length);
// The queue of the PSU monitor's control messages and their type: opened
// at start-up (-1 before), closed by its owner.
void psu_open_ctrl_queue();
void psu_close_ctrl_queue();
i32 psu_ctrl_queue();
long psu_ctrl_type();
// Opens the queue of the PSU monitor's events (at start-up).
void psu_open_event_queue();

// Removes the files of prompt set 1..6 (prompts 0-999, 4095 and prompt.ver);
// missing files are passed over; other set numbers do nothing.
void remove_ppt_messages(int set);

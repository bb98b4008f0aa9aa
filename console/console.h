// Maintenance console: the services its neighbours use (start-up, login
// state, argument block and splitter, trace switches, PSU control message).
#pragma once
#include "board/types.h"
#include "runtime/relaxed.h"

enum {
    PAR_MAX_WORDS = 20,
    PAR_MAX_LINE = 1600,
};

// One typed line, split into words in place.
struct par_args {
    i32 count;                       // words found, 0..20
    char *word[PAR_MAX_WORDS];       // past the count: the empty end of the text
    char line[PAR_MAX_LINE + 1];     // the typed text, split in place
    char raw[PAR_MAX_LINE + 1];      // the whole unsplit line
    i32 rawlen;
};

// Splits block->line into at most 20 words separated by blanks (space and
// the characters 9 to 13); keeps a copy of the raw line; the word count.
i32 par_parse(par_args *block);

// Trace switches, one byte per area, set from the console and read by
// every thread before it prints.
extern relaxed<u8> tr_bt_Flag;       // call-server orders and events
extern relaxed<u8> tr1_Flag;         // mail
extern relaxed<u8> tr2_Flag;         // message transfer
extern relaxed<u8> tr3_Flag;         // web, FTP, TFTP, download
extern relaxed<u8> tr4_Flag;         // NMS statistics, DSP read callback
extern relaxed<u8> tr5_Flag;         // German prompts
extern relaxed<u8> g_MultiCmd;       // dump of call-server messages
extern u8 g_CabinetCheck;
extern u32 msg_flag;                 // test override of the spoken count

extern relaxed<u32> g_InMntMode;         // 1 while a login attempt runs
extern relaxed<u32> user_in_maintenance; // 1 while the shell runs
extern u32 g_FactoryLogin;           // factory login flag of the shell

// Creates the PSU monitor's two queues, starts the console's threads and
// sets up the shell's history; 0.
int MNT_Initialize(u32 ignored);
void Maint_Task();
u32 mnt_getInMaintenance();
u32 mnt_IsLogState();
int mnt_setInMaintenance(const char *name, u32 on);
void uart_IPCFG_Initialize();
int BULS_Initialize();

// Control message to the PSU monitor, sent without blocking: {on} or
// {on, 0, cabinet high, cabinet low}; returns length.
int mnt_SendPsuCtrl(const u8 *bytes, u32 length);
extern i32 msgIdPsuCtrl;
extern long msgTypePsuCtrl;
extern i32 msgIdPsuEvt;
extern long msgTypePsuEvt;

// Decimal value of a text of digits; 0 for an empty text; a text with any
// other character prints " invalid message number" and gives 0.
u32 char2num(const char *text);

// Removes the files of prompt set 1..6 (prompts 0-998, 4095 and prompt.ver);
// missing files are passed over; other set numbers do nothing.
void remove_ppt_messages(int set);

// Console commands of the relay and diagnostic tools, the PSU monitor and
// the remaining handlers, as the shell's command table calls them.
#pragma once
#include "board/types.h"
#include "console/console.h"

// PSU monitor.
void PsuMon_Task();
void enable_main_cabinet(par_args *block);
void disable_main_cabinet(par_args *block);

// Relay driver and packet decoder.
void mnt_ProcRelayPorts(par_args *block);
void mnt_ProcRelayCrypto();
void mnt_ProcRelayStat();
void mnt_ProcRelayDump(par_args *block);

// Thread list, ping, memory access.
void mnt_ProcTrace(par_args *block);
void mnt_Ping(par_args *block);
void mnt_MemoryDump_(par_args *block);
void mnt_MemorySet(par_args *block);

// The remaining handlers.
void set_dbg_level(par_args *block);
void uart_ShowDspStat(par_args *block);
void uart_Directory(par_args *block);
void uart_Shows(par_args *block);
void uart_CatFile(par_args *block);
void uart_RmFile(par_args *block);
void uart_SetNullPackets(par_args *block);
void mnt_ClearWebPw(par_args *block);
void mnt_ShowVstat(par_args *block);
void mnt_ud_trace(par_args *block);
// Twelve hexadecimal digits into mac (7 bytes, the last 0): 0, or -1 after
// a message saying what is wrong.
int ud_get_macaddress(const char *text, u8 *mac);
void mnt_physet(par_args *block);
void mnt_physet_auto();
void mnt_physet_show();
void manual_send_regmsg(par_args *block);
void smtp_tls_set(par_args *block);
void mnt_polling_cnt();
void remove_prompt_messages(const char *word);
void lldpcmd_process(par_args *block);

// The relay driver's text files: the whole text of one (*text must be null;
// the caller frees it), its length; 0 empty; minus errno.
int prof_getRelayMisc(char **text, const char *path);
int prof_setRelayDump(const char *text);
// The first word from 1 on that holds needle, at the needle; nullptr.
const char *mnt_getargline(const par_args *block, const char *needle);

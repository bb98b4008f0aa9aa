// The remaining console handlers; not built yet, the commands print
// nothing.
#include "console/cmds.h"

#include "console/mnt.h"

void set_dbg_level(par_args *) {}
void uart_ShowDspStat(par_args *) {}
void uart_Directory(par_args *) {}
void uart_Shows(par_args *) {}
void uart_CatFile(par_args *) {}
void uart_RmFile(par_args *) {}
void uart_SetNullPackets(par_args *) {}
void mnt_ClearWebPw(par_args *) {}
void mnt_ShowVstat(par_args *) {}
void mnt_ud_trace(par_args *) {}
void mnt_physet(par_args *) {}
void mnt_physet_auto() {}
void mnt_physet_show() {}
void manual_send_regmsg(par_args *) {}
void smtp_tls_set(par_args *) {}
void mnt_polling_cnt() {}
void remove_prompt_messages(const char *) {}
void lldpcmd_process(par_args *block)
{
    if (g_mntServices.lldp_command)
        g_mntServices.lldp_command(block->count, block->word);
}

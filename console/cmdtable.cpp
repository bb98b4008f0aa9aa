// The command table, in the order the shell tries it; the entries of one
// program only are its own (console/own_entries.h and its older twin).
#include "console/cmdtable.h"

#include "channel/dsp/diag.h"
#include "console/cmds.h"
#include "console/ipcfg.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "runtime/lmon.h"
#include "vmb_profile.h"
#if VMB_PROFILE_OLDER_BUILD
#include "legacy/console/own_entries.h"
#else
#include "console/own_entries.h"
#endif

namespace mnt_cmd {

// Binds each word typed at the console to its handler, as data that the shell searches from the
// top, so an earlier row wins where two would accept the same input. The OWN_CMDS_ names splice in
// rows chosen by VMB_PROFILE_OLDER_BUILD; no comma follows them here, so each must bring its own.
// "mr" and "mw" match by prefix, so that "mr.2" arrives with its unit still in the word. "reg" is
// gated to exactly one argument because manual_send_regmsg reads word[1] without looking at the
// count. "exit" is spelled out because CMD and CMD_NP both leave the last flag false.
const mnt_entry kMntTable[] = {
    {"ver", nullptr, WORD, ANY, CMD("uart_Print_Version", OWN_CMD_VER)},
    {"bdissue", nullptr, WORD, ANY, CMD("read_board_issue", c_bdissue)},
    {"reg", nullptr, WORD, ONE_ARG_SILENT, CMD_NP("manual_send_regmsg", manual_send_regmsg)},
    OWN_CMDS_MAIL_TEST
    {"nr", nullptr, WORD, NR, CMD("uart_NRDisplay", c_nrview)},
    {"factory", nullptr, WORD, ANY, CMD("uart_FactorySetting", c_factory)},
    {"bt", nullptr, WORD, ANY, CMD("uart_TraceSetting(0)", c_bt)},
    {"t1", nullptr, WORD, ANY, CMD("uart_TraceSetting(1)", c_t1)},
    {"t2", nullptr, WORD, ANY, CMD("uart_TraceSetting(2)", c_t2)},
    {"t3", nullptr, WORD, ANY, CMD("uart_TraceSetting(3)", c_t3)},
    {"mt", nullptr, WORD, ANY, CMD("uart_TraceSetting(4)", c_mt)},
    {"nms", nullptr, WORD, ANY, CMD("uart_TraceSetting(5)", c_nms)},
    OWN_CMDS_GERMAN
    {"dbg", nullptr, WORD, ANY, CMD("set_dbg_level", set_dbg_level)},
    {"backup", nullptr, WORD, ANY, CMD("rumo_usb_backup", c_backup)},
    {"eth", nullptr, WORD, ANY, CMD("va_StatisticsNIF", c_eth)},
    {"dsp", nullptr, WORD, ANY, CMD("uart_ShowDspStat", uart_ShowDspStat)},
    {"dir", nullptr, WORD, ANY, CMD("uart_Directory", uart_Directory)},
    {"show", nullptr, WORD, ANY, CMD("uart_Shows", uart_Shows)},
    {"cat", nullptr, WORD, ANY, CMD("uart_CatFile", uart_CatFile)},
    {"rm", nullptr, WORD, ANY, CMD("uart_RmFile", uart_RmFile)},
    {"null", nullptr, WORD, ANY, CMD("uart_SetNullPackets", uart_SetNullPackets)},
    {"help", nullptr, WORD, ANY, CMD("uart_HelpFunc", c_help)},
    {"clearpw", nullptr, WORD, ANY, CMD("mnt_ClearWebPw", mnt_ClearWebPw)},
    {"vstat", nullptr, WORD, ANY, CMD("mnt_ShowVstat", mnt_ShowVstat)},
    {"nmsst", nullptr, WORD, ANY, CMD("dispNmsStatBuffer", c_nmsst)},
    {"ud", nullptr, WORD, ANY, CMD("mnt_ud_trace", mnt_ud_trace)},
    OWN_CMDS_LINK
    {"rp", "rport", WORD, ANY, CMD("mnt_ProcRelayPorts", mnt_ProcRelayPorts)},
    {"rc", "rcrypto", WORD, ANY, CMD("mnt_ProcRelayCrypto", c_rc)},
    {"rs", "rstat", WORD, ANY, CMD("mnt_ProcRelayStat", c_rs)},
    {"rd", "rdump", WORD, ANY, CMD("mnt_ProcRelayDump", mnt_ProcRelayDump)},
    {"ts", nullptr, WORD, ANY, CMD("mnt_ProcTrace", mnt_ProcTrace)},
    {"ping", nullptr, WORD, ANY, CMD("mnt_Ping", mnt_Ping)},
    {"mr", "mr.", PREFIX, ANY, CMD("mnt_MemoryDump_", mnt_MemoryDump_)},
    {"mw", "mw.", PREFIX, ANY, CMD("mnt_MemorySet", mnt_MemorySet)},
    {"exit", nullptr, WORD, ANY, {"exit", c_exit, false, true}},
    {"log", nullptr, WORD, ANY, CMD("uart_LogHandle", uart_LogHandle)},
    {"treset", nullptr, WORD, ANY, CMD("uart_FaultTest", uart_FaultTest)},
    {"reset", nullptr, WORD, ANY, CMD("mnt_ResetFunc", mnt_ResetFunc)},
    {"pid", nullptr, WORD, ANY, CMD("mnt_ProcessPriority", mnt_ProcessPriority)},
    {"cctest", nullptr, WORD, ANY, CMD("rumo_cctest", c_cctest)},
    {"sys", nullptr, WORD, ANY, CMD("mnt_ShellProc", mnt_ShellProc)},
    OWN_CMDS_GEO
    {"enamc", nullptr, WORD, ANY, CMD("enable_main_cabinet", enable_main_cabinet)},
    {"dismc", nullptr, WORD, ANY, CMD("disable_main_cabinet", disable_main_cabinet)},
    {"mexit", nullptr, WORD, ANY, CMD_NP("exit_mainapp", c_mexit)},
    {"qprnt", nullptr, WORD, ANY, CMD("ShowUmsChanStatus", c_qprnt)},
    {"permis", nullptr, WORD, ANY, CMD("change_sender_domain", c_permis)},
    OWN_CMDS_TLS
    {"polling", nullptr, WORD, ANY, CMD("mnt_polling_cnt", c_polling)},
    {"pptrm", nullptr, WORD, ONE_ARG, CMD("remove_prompt_messages", c_pptrm)},
    OWN_CMDS_LLDP
};
// The count has to be taken here, below the full initialiser: the header declares the table
// without a bound, so sizeof cannot be applied to it in other sources. Dividing the whole size by
// that of one row keeps the count right when a profile's macros add rows; a macro that expands to
// two rows raises it by two, and an empty one adds nothing. The extern declaration in the header
// gives this constant external linkage, which a const at namespace scope would otherwise lack, so
// the include must stay.
const size_t kMntTableSize = sizeof kMntTable / sizeof kMntTable[0];

} // namespace mnt_cmd

// The console's start, the login thread and the shell with its command
// table.
#include "console/mnt.h"

#include "channel/dsp/diag.h"
#include "console/cmds.h"
#include "console/cmdtable.h"
#include "console/ipcfg.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "prompts/prompts.h"
#include "runtime/bootenv.h"
#include "runtime/comm.h"
#include "runtime/lineif.h"
#include "runtime/lmon.h"
#include "runtime/password.h"
#include "runtime/print.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/uart.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

static par_history k_stack;   // the shell's earlier lines

par_history *mnt_history() { return &k_stack; }
const char szMainPrompt[] = "\n\rmain> ";
const char szBadInput[] = "\x07\x07\t Bad input!\n\r";

static pthread_t tMaint;
static pthread_t tPsuMon;

static void *maint_entry(void *)
{
    Maint_Task();
    return nullptr;
}

static void *psumon_entry(void *)
{
    PsuMon_Task();
    return nullptr;
}

i32 mnt_IdleTicks()
{
    static const i32 ticks = [] {
        const char *e = std::getenv("VMB_CONSOLE_IDLE");
        long v = e ? std::strtol(e, nullptr, 10) : 0;
        return v > 0 && v <= 360000 ? static_cast<i32>(v) : 360000;
    }();
    return ticks;
}

// A mail test line carries a mail password: it is never recalled.
static bool mnt_KeepLine(const par_args *block)
{
    const char *w = block->word[0];
    return !(w && strcasecmp(w, "tlst") == 0);
}

void mnt_InitShell()
{
    par_reset(&k_stack);
    par_init(&k_stack, szMainPrompt, 10);
    k_stack.wizard = &g_ipcfgWizard;
    k_stack.keep = mnt_KeepLine;
}

int MNT_Initialize(u32)
{
    psu_open_ctrl_queue();
    psu_open_event_queue();

    mnt_InitShell();
    mnt_clear_factory_login();
    mnt_SetLogState(0);

    int r = vm_ThreadStart(&tPsuMon, "PsuMon_Task", psumon_entry, nullptr, 8192, true);
    if (vm_ThreadStart(&tMaint, "Maint_Task", maint_entry, nullptr, 32768, true) != 0)
        r = -1;
    return r == 0 ? 0 : -1;
}

// ---- screens ---------------------------------------------------------------

void mnt_DisplayGreetingPassword()
{
    mt_printf("\n\n\n\r Tovra System, %s Maintenance Utility\n\r", g_ascUtilName);
    mt_printf("- %s, %s\n\r", g_ascLastUpdateTime, g_ascLastUpdateDate);
}

void mnt_DisplayGreetingMain() { uart_HelpFunc(); }

// ---- login -----------------------------------------------------------------

static i32 mnt_Shell(par_args *block, u32 session);

void Maint_Task()
{
    setthreadname("Maint_Task");
    WaitTaskStartEventNormal();
    mt_printf("\n\r Tovra System, %s Maintenance Utility \n\r version %s, last updated time & date - %s, %s\n\r",
              g_ascUtilName, g_ascVersion, g_ascLastUpdateTime, g_ascLastUpdateDate);
    WaitTaskStartEvent();

    static par_args block;   // the shell reuses it for every line
    for (;;) {
        // Any key wakes the console; the key itself is dropped.
        // The login and its shell belong to the line this key came from;
        // when the line monitor moves the console (a take-over, a halt, a
        // lost connection) they end, and whoever types next logs in anew.
        const u32 session = par_binding(0);
        u8 c;
        int r = LI_WaitCharInputOn(0, session, &c, -1);
        if (r == -2) {
            vm_DataSleep(100);   // no console input yet
            continue;
        }
        if (r != 0)
            continue;
        par_tookchar(0, c);

        mnt_SetLogState(1);
        LI_LockInputLine(0);
        int line = LI_GetPrintLine(0);
        if (line >= 0)
            LI_DisablePrintLine(static_cast<u32>(line), 0);

        for (;;) {
            uart_InitDisplay();
            i32 got = PAR_GetArguments(0, 0, 1, 1, &block, mnt_IdleTicks(), nullptr);
            if (got == PAR_CLOSED)
                break;
            if (got == PAR_IDLE) {
                mt_printf("\n\r");
                break;
            }
            if (block.count == 0) {
                if (ipcfg_step() == 0)
                    mt_printf("\n\r");
                break;
            }
            if (par_binding(0) != session)
                break;
            if (!lm_CheckConsolePassword(block.word[0]))
                continue;
            std::memset(block.line, 0, sizeof block.line);
            std::memset(block.raw, 0, sizeof block.raw);
            mnt_setInMaintenance("Maint_Task", 1);
            mnt_Shell(&block, session);
            mnt_setInMaintenance("Maint_Task", 0);
            // The type-ahead of this login's line is dropped; once the
            // console has moved, what is queued was typed on the new line
            // and wakes its login.
            LI_ResetInputOn(0, session);
            mnt_DisplayGreetingPassword();
            break;
        }

        // Resume the drivers of the line the console is on now: a remote
        // take-over may have moved it during the login.
        line = LI_GetPrintLine(0);
        if (line >= 0)
            LI_EnablePrintLine(static_cast<u32>(line), 0);
        LI_UnlockInputLine(0);
        mnt_SetLogState(0);
        vm_DataSleep(5);
    }
}

// ---- the command table -----------------------------------------------------

namespace mnt_cmd {

void c_ver(par_args *b) { uart_Print_Version(b->count == 2 && std::strcmp(b->word[1], "-a") == 0); }
void c_ver_all(par_args *) { uart_Print_Version(1); }
void c_bdissue(par_args *) { read_board_issue(); }
void c_bt(par_args *) { uart_TraceSetting(0); }
void c_t1(par_args *) { uart_TraceSetting(1); }
void c_t2(par_args *) { uart_TraceSetting(2); }
void c_t3(par_args *) { uart_TraceSetting(3); }
void c_mt(par_args *) { uart_TraceSetting(4); }
void c_nms(par_args *) { uart_TraceSetting(5); }
void c_gm(par_args *) { uart_TraceSetting(6); }
void c_nrview(par_args *) { uart_NRDisplay(); }
void c_nrset(par_args *) { uart_ConfigureSetting(); }
void c_bad(par_args *)
{
    mt_printf("\r\n");
    mt_printf("%s", szBadInput);
}
void c_factory(par_args *) { uart_FactorySetting(); }
void c_gmppt(par_args *) { orz_german_ppt_list_print(); }
void c_backup(par_args *)
{
    if (g_mntServices.usb_backup)
        g_mntServices.usb_backup();
}
void c_eth(par_args *)
{
    mt_printf("\r\n\r\n");
    va_StatisticsNIF(0);
}
void c_help(par_args *) { uart_HelpFunc(); }
void c_nmsst(par_args *)
{
    if (g_mntServices.nms_statistics)
        g_mntServices.nms_statistics();
}
void c_linkauto(par_args *) { mnt_physet_auto(); }
void c_link(par_args *) { mnt_physet_show(); }
void c_rc(par_args *) { mnt_ProcRelayCrypto(); }
void c_rs(par_args *) { mnt_ProcRelayStat(); }
void c_exit(par_args *) { mt_printf("\n\r"); }
void c_cctest(par_args *) { rumo_cctest(); }
void c_geo(par_args *) { show_geo_info(); }
void c_mexit(par_args *)
{
    mt_printf("\r\n exit main application\r\n");
    exit_mainapp();
}
void c_qprnt(par_args *)
{
    if (g_mntServices.mail_queue_status)
        g_mntServices.mail_queue_status();
}
void c_permis(par_args *) { change_sender_domain(); }
void c_polling(par_args *) { mnt_polling_cnt(); }
void c_pptrm(par_args *b) { remove_prompt_messages(b->word[1]); }

} // namespace mnt_cmd

using namespace mnt_cmd;

namespace {


const mnt_command kNrSet = {"uart_ConfigureSetting", c_nrset, false, false};
const mnt_command kNrBad = {"szBadInput", c_bad, true, false};
const mnt_command kPromptOnly = {"", nullptr, true, false};
const mnt_command kNothing = {"", nullptr, false, false};
const mnt_command kHelp = {"uart_HelpFunc", c_help, true, false};
const mnt_command kLeave = {"exit", c_exit, false, true};
const mnt_command kBad = {"szBadInput", c_bad, true, false};

bool matches(const mnt_entry &e, const char *w)
{
    if (std::strcmp(w, e.word) == 0)
        return true;
    if (!e.alt)
        return false;
    if (e.match == PREFIX)
        return std::strncmp(w, e.alt, std::strlen(e.alt)) == 0;
    return std::strcmp(w, e.alt) == 0;
}

} // namespace

const mnt_command *mnt_FindCommand(const par_args *block)
{
    const char *w = block->count > 0 && block->word[0] ? block->word[0] : "";
    i32 args = block->count - 1;
    if (std::strlen(w) > 1) {
        for (size_t i = 0; i < kMntTableSize; i++) {
            const mnt_entry &e = kMntTable[i];
            if (!matches(e, w))
                continue;
            switch (e.gate) {
            case ANY:
                return &e.cmd;
            case ONE_ARG_SILENT:
                return args == 1 ? &e.cmd : &kNothing;
            case ONE_ARG:
                return args == 1 ? &e.cmd : &kPromptOnly;
            case AT_MOST_FIVE:
                return args <= 5 ? &e.cmd : &kPromptOnly;
            case NR:
                if (args < 1 || std::strcmp(block->word[1], "view") == 0)
                    return &e.cmd;
                if (std::strcmp(block->word[1], "set") == 0)
                    return &kNrSet;
                return &kNrBad;
            }
        }
    }
    switch (w[0]) {
    case 'h':
    case '?':
        return &kHelp;
    case 'x':
        return &kLeave;
    default:
        return &kBad;
    }
}

// ---- the shell -------------------------------------------------------------

i32 MNT_Main(par_args *block) { return mnt_Shell(block, par_binding(0)); }

// The session belongs to the binding of input driver 0 it was opened on:
// once the line monitor has moved the console to another line (a remote
// take-over or its end), even one that is given the same line number
// again, the session is over.
static i32 mnt_Shell(par_args *block, u32 session)
{
    mt_printf("\r\n");
    if (ipcfg_step() != 0)
        uart_IPCFG_ShowQuestion();   // a question left by the last login
    else
        mt_printf("%s", szMainPrompt);

    for (;;) {
        if (par_binding(0) != session)
            return PAR_CLOSED;
        i32 r = PAR_GetArguments(0, 0, 0, 0, block, mnt_IdleTicks(), &k_stack);
        if (r == PAR_CLOSED || r == PAR_IDLE)
            return r;
        if (par_binding(0) != session)
            return PAR_CLOSED;
        if (block->count == 0) {
            if (ipcfg_step() != 0) {
                // An empty answer keeps the shown value.
                char *w = block->word[0];
                if (w && w < block->line + PAR_MAX_LINE) {
                    w[0] = '\n';
                    w[1] = '\0';
                }
                uart_IPCFG_ProcessCharacters(block);
            } else {
                mt_printf("%s", szMainPrompt);
            }
            continue;
        }
        for (char *p = block->word[0]; *p; p++)
            *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        if (ipcfg_step() != 0) {
            uart_IPCFG_ProcessCharacters(block);
            continue;
        }
        const mnt_command *cmd = mnt_FindCommand(block);
        if (cmd->run)
            cmd->run(block);
        if (par_binding(0) != session)
            return PAR_CLOSED;   // no prompt for the line that has it now
        if (cmd->leave)
            return 3;
        if (cmd->prompt)
            mt_printf("%s", szMainPrompt);
    }
}

i32 ENV_Main()
{
    static par_args block;
    for (;;) {
        mt_printf("\n\rmain:> ");
        i32 r = PAR_GetArguments(0, 0, 0, 1, &block, -1, nullptr);
        if (r == PAR_CLOSED)
            return -4;
        if (r != 0 || block.count == 0)
            continue;
        if (std::strcmp(block.word[0], "x") == 0) {
            mt_printf("\n\r");
            return 3;
        }
        mt_printf("%s", szBadInput);
    }
}

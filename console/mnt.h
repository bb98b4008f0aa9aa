// The maintenance shell: login, the command table and the commands of the
// shell's own module.
#pragma once
#include <cstddef>

#include "board/types.h"
#include "console/console.h"
#include "console/par.h"

// The shell's earlier lines (the shell thread's).
par_history *mnt_history();
extern const char szMainPrompt[];    // "\n\rmain> "
extern const char szBadInput[];
// The help: each line's command field and text (each program has its own
// lines); printed as "   <command padded to the profile's width>- <text>".
struct mnt_help_line {
    const char *command;
    const char *text;
};
extern const mnt_help_line kHelpLines[];
extern const size_t kHelpLineCount;
// Help line i as printed (a format with "%c" for the trace switch lines).
const char *mnt_HelpLine(size_t i);
// Release notes of the builds, oldest first, ended by the first nullptr.
extern const char *const g_ascRevHistory[100];

// Idle limit of the password prompt and the shell in 10 ms ticks (an hour;
// the bench may shorten it through VMB_CONSOLE_IDLE).
i32 mnt_IdleTicks();

// One command of the shell as the table resolves a typed line.
struct mnt_command {
    const char *handler;          // the handler's name; "" for none
    void (*run)(par_args *block); // nullptr: nothing runs
    bool prompt;                  // the prompt follows
    bool leave;                   // the shell ends with result 3
};
// The command for a line whose word 0 is lower-cased already.
const mnt_command *mnt_FindCommand(const par_args *block);

// Clears the shell's history and sets it up: prompt, 10 lines, the IP
// wizard's rules, no mail test lines.
void mnt_InitShell();
i32 MNT_Main(par_args *block);
i32 ENV_Main();
void uart_InitDisplay();
void mnt_DisplayGreetingPassword();
void mnt_DisplayGreetingMain();
void mnt_DisplayThreads();
// One line a running thread: its number, id and entry name.
void mnt_ListThreads();

// Commands of the shell's own module.
void uart_Print_Version(u32 all);
// Kernel release and the version text after its first word; false when
// the kernel does not say.
bool mnt_KernelVersion(char *release, size_t rsize, char *version, size_t vsize);
void mnt_ShowPromptVersions();
void uart_Print_MSPVersion();
void uart_Print_KernelVersion();
void uart_TraceSetting(u32 index);
void uart_HelpFunc();
void mnt_ResetFunc(par_args *block);
void uart_LogHandle(par_args *block);
void mnt_ProcessPriority(par_args *block);
void mnt_ShellProc(par_args *block);
void set_msg_number(par_args *block);
void set_smtp_msg(par_args *block);
// Stores the "bt" switch as "BTENABLE" and commits.
void toggle_bt_flag(u8 on);

// Prints a buffer of any length in pieces of 160 characters, each waiting
// for room on print driver 0, so that nothing is cut.
void mnt_DumpPrint(const char *data, u32 length);

i32 mnt_GetAIpLength(const char *text);
void *mnt_malloc(u32 size);
void mnt_free(void *p);
void mnt_TraceSet(u32 x);
void uart_ISDN_TraceOption();
i32 mnt_ConvertMacAddress(const char *a, char *b);

// Services of the subsystems below that are still being built; the
// composition root binds them at start-up. An unbound one answers with its
// least form.
struct mnt_services {
    void (*show_prompt_ver)();                 // versions of the prompt sets
    void (*usb_backup)();                      // "backup"
    void (*nms_statistics)();                  // "nmsst"
    void (*mail_queue_status)();               // "qprnt"
    void (*lldp_command)(int count, char **words); // "lldp"
    void (*web_auth_off)();                    // "clearpw": page access without password
    void (*list_dir)(const char *path);        // "dir"
    void (*show_params)(const char *item);     // "show"
    void (*voice_stat)(int channel, int n);    // "vstat"
    void (*cat_file_path)(const char *path);   // "cat" path
    void (*cat_file)(const char *selector, u16 number);          // "cat" selector number
    void (*remove_file)(const char *selector, u16 number);       // "rm" selector number|all, "rm sall"
    void (*remove_file_path)(const char *path);                  // "rm" path
};
// "tlst" queues its test mails here (a test may put its own); the one
// it replaces.
using MntSmtpTest = void (*)(u16 msg, u8 security, u8 attach, u32 iterations, const char *auth);
MntSmtpTest set_mnt_smtp_test(MntSmtpTest fn);
// Bound by the program (apps/) on the main thread at start-up, before
// the shell runs; the shell thread calls them, an unbound one does nothing.
extern mnt_services g_mntServices;

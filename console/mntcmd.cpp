// The shell's own commands: versions, trace switches, help, reset and its
// history, fault log, process priority, shell escape and the test entries.
#include "console/mnt.h"

#include "board/shell.h"
#include "channel/dsp/query.h"
#include "mail/smtp.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "prompts/prompts.h"
#include "runtime/bootenv.h"
#include "runtime/comm.h"
#include "runtime/config.h"
#include "runtime/faultlog.h"
#include "runtime/lineif.h"
#include "runtime/print.h"
#include "runtime/threadname.h"
#include "runtime/uart.h"
#include "vmb_profile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/utsname.h>

// Carries out the maintenance shell's own commands: versions, trace switches, help, reset records,
// fault log, process priority and shell escape. A command that takes arguments gets words already
// split into a par_args, tests the word count and compares the words as text. Short answers go out
// through mt_printf, while fault records go through mnt_DumpPrint, which waits for queue room. The
// order of the kSwitch table ties the switch index to the help lines, so the two must change
// together. Reset records and the call trace flag live in the configuration and last only once
// ConfigCommit has run.
mnt_services g_mntServices = {};



// Longest wait for room on the console's print queue per piece of a long
// text: the line monitor drains it every few milliseconds.
static constexpr u32 kRoomWaitMs = 2000;
static constexpr u32 kPiece = 160;

// The wait bound holds for a single piece, so a long text on a slow console can keep the caller
// here for several times that long.
void mnt_DumpPrint(const char *data, u32 length)
{
    if (!data)
        return;
    for (u32 at = 0; at < length; at += kPiece) {
        // The last piece takes what is left: 400 characters go out as 160, 160 and 80. The data
        // needs no closing NUL, since the length alone bounds it.
        u32 n = length - at < kPiece ? length - at : kPiece;
        LI_PutStringPrnWait(0, data + at, n, kRoomWaitMs);
    }
}

// ---- versions ----------------------------------------------------------------

// Kernel release and the version text after its first word.
bool mnt_KernelVersion(char *release, size_t rsize, char *version, size_t vsize)
{
    utsname u;
    if (uname(&u) != 0)
        return false;
    std::snprintf(release, rsize, "%s", u.release);
    char text[64];   // the version text, at most 63 characters kept
    // The copy is bounded before its NUL is added, so a longer version text is cut and the
    // searches below stay inside the buffer.
    size_t n = strnlen(u.version, sizeof text - 1);
    std::memcpy(text, u.version, n);
    text[n] = '\0';
    // Used when the first 20 characters hold no space: the result then starts at character 20, or
    // is empty for a shorter text.
    const char *rest = text + (std::strlen(text) > 20 ? 20 : std::strlen(text));
    // The first space within 20 characters ends the build number: "#1 SMP PREEMPT" gives "SMP
    // PREEMPT".
    for (int i = 0; i < 20 && text[i]; i++) {
        if (text[i] == ' ') {
            rest = text + i + 1;
            break;
        }
    }
    std::snprintf(version, vsize, "%s", rest);
    return true;
}

void mnt_ShowPromptVersions()
{
    // A bound service replaces the whole display. The list below is the fallback, with set numbers
    // 0 to 5 shown as 1 to 6.
    if (g_mntServices.show_prompt_ver) {
        g_mntServices.show_prompt_ver();
        return;
    }
    mt_printf("======= prompt version =======\r\n");
    mt_printf("1] [%s]\r\n2] [%s]\r\n3] [%s]\r\n", ppt_set_text(0), ppt_set_text(1), ppt_set_text(2));
    mt_printf("4] [%s]\r\n5] [%s]\r\n6] [%s]\r\n", ppt_set_text(3), ppt_set_text(4), ppt_set_text(5));
    mt_printf("==============================\r\n\r\n");
}

void uart_Print_MSPVersion() { mt_printf("\r\n  MSP version : %s\r\n\r\n", dsp_msp_code()); }

void uart_Print_KernelVersion()
{
    char release[80], version[64];
    if (mnt_KernelVersion(release, sizeof release, version, sizeof version))
        mt_printf("\r\n  Kernel version : %s, %s\r\n\r\n", release, version);
    else
        mt_printf("\r\n  Kernel version : N/A\r\n");
}

// ---- trace switches and help -----------------------------------------------

void toggle_bt_flag(u8 on)
{
    // The switch takes effect in memory before it is stored, so the trace follows the command even
    // when the configuration is full and nothing is committed.
    set_trace_switch(TR_CALLS, on ? 1 : 0);
    if (ConfigSetParam("BTENABLE", on ? "YES" : "NO") != CONFIG_FULL)
        ConfigCommit();
}

namespace {
struct trace_entry {
    TraceArea area;
    const char *text;
};
const trace_entry kSwitch[7] = {
    {TR_CALLS, "cmd/evt trace"}, {TR_MAIL, "c-smtp trace"},    {TR_TRANSFER, "backup message trace"},
    {TR_WEB, "http trace"},      {TR_MESSAGES, "mt trace"},    {TR_NMS, "nms trace"},
    {TR_GERMAN, "German prompt trace"},
};
} // namespace

void uart_TraceSetting(u32 index)
{
    // A build whose profile has fewer switches ignores the higher indices; the limit must not
    // exceed the seven entries of kSwitch.
    if (index >= VMB_PROFILE_TRACE_SWITCHES)
        return;
    // The mt trace has its own wording and treats a value other than 1 as off, so such a value
    // turns it on. The other switches leave a value above 1 as it is.
    if (index == 4) {
        if (trace_switch(TR_MESSAGES) == 1) {
            set_trace_switch(TR_MESSAGES, 0);
            mt_printf("\r\n mt trace disabled -\r\n");
        } else {
            set_trace_switch(TR_MESSAGES, 1);
            mt_printf("\r\n mt trace enabled -\r\n");
        }
        return;
    }
    const trace_entry &s = kSwitch[index];
    u8 v = trace_switch(s.area);
    if (v > 1)
        return;
    u8 now = v ? 0 : 1;
    // The call trace goes through toggle_bt_flag because it is also kept in the configuration; the
    // other switches change in memory only.
    if (index == 0)
        toggle_bt_flag(now);
    else
        set_trace_switch(s.area, now);
    mt_printf("\r\n %s %s\r\n", s.text, now ? "enabled" : "disabled");
}

const char *mnt_HelpLine(size_t i)
{
    // Built once: the command field is padded to the profile's width; a
    // longer one keeps one space before its dash.
    static char lines[32][160];
    // The static initializer runs on the first call, even if two threads arrive together, and
    // later calls just read the finished lines.
    static const size_t count = [] {
        const size_t n = kHelpLineCount < 32 ? kHelpLineCount : 32;
        for (size_t k = 0; k < n; k++) {
            const mnt_help_line &h = kHelpLines[k];
            const int width = VMB_PROFILE_HELP_WIDTH;
            const bool longer = std::strlen(h.command) >= static_cast<size_t>(width);
            // The text is an argument here, not the format, so a "%c" in it survives for
            // uart_HelpFunc to fill. The first line gets a blank line before it and the last one
            // after it; a result over 159 characters is cut.
            std::snprintf(lines[k], sizeof lines[k], "%s   %-*s%s- %s\r\n%s", k == 0 ? "\r\n" : "", width,
                          h.command, longer ? " " : "", h.text, k + 1 == n ? "\r\n" : "");
        }
        return n;
    }();
    return i < count ? lines[i] : "";
}

void uart_HelpFunc()
{
    for (size_t i = 0; i < kHelpLineCount; i++) {
        if (i >= 3 && i <= 8) {
            u8 on = trace_switch(kSwitch[i - 3].area);
            mt_printf(mnt_HelpLine(i), on == 1 ? 'Y' : 'N');
        } else {
            mt_printf("%s", mnt_HelpLine(i));
        }
    }
}

// ---- reset and its history -------------------------------------------------

void mnt_ResetFunc(par_args *block)
{
    const char *arg = block->word[1];
    if (block->count < 2) {
        mt_printf("\r\nthe adjunct gateway is reset\r\n\r\n");
        watchdog_enable();
        set_watchdog_switch(0);
        reset_gw("reset command in serial");
    }
    if (std::strcmp(arg, "log") == 0) {
        mt_printf("\r\nsystem reset management tool\n\r");
        char text[72];
        int count = 0;
        if (ConfigGetParam("RESET_CNT", text, sizeof text) == CONFIG_OK) {
            mt_printf("   RESET_CNT:  %s\r\n", text);
            // The count is stored as two digits and the second one is read: "03" gives 3. A
            // one-digit text has its NUL here and gives a negative count, which leaves the stored
            // value alone.
            count = static_cast<signed char>(text[1]) - '0';
        } else {
            mt_printf("   RESET_CNT:  no\r\n");
        }
        // From 5 on, showing the log also starts the count again at "00". The five records
        // themselves stay and are still listed below.
        if (count > 4) {
            ConfigSetParam("RESET_CNT", "00");
            ConfigCommit();
        }
        for (int i = 1; i <= 5; i++) {
            char key[16];
            std::snprintf(key, sizeof key, "RESET_%02d", i);
            if (ConfigGetParam(key, text, sizeof text) == CONFIG_OK)
                mt_printf("   %s:  %s \r\n", key, text);
            else
                mt_printf("   %s:  no \r\n%s", key, i == 5 ? "\r\n" : "");
        }
    } else if (std::strcmp(arg, "del") == 0) {
        for (int i = 1; i <= 5; i++) {
            char key[16];
            std::snprintf(key, sizeof key, "RESET_%02d", i);
            // A deleted record is overwritten with the text "NO" and its key remains, so a later
            // "log" finds the key and prints that text. One commit after the loop stores the five
            // records and the count together.
            ConfigSetParam(key, "NO");
        }
        ConfigSetParam("RESET_CNT", "00");
        ConfigCommit();
        mt_printf("\r\nreset count was deleted.\n\r");
    } else {
        mt_printf("\r\n!! invalid parameter\n\r");
    }
}

// ---- fault log -------------------------------------------------------------

static void log_usage(const char *end)
{
    mt_printf("\r\nsystem log management tool%s", end);
    mt_printf("usage : log view|clear [dump last]%s", end);
    mt_printf("        view   - view reset history%s", end);
    mt_printf("        clear  - clears reset history%s", end);
    mt_printf("        dump   - view reset history with stack dump%s", end);
    mt_printf("        last   - view a latest%s", end);
}

void uart_LogHandle(par_args *block)
{
    if (block->count < 2) {
        log_usage("\n\r");
        return;
    }
    const char *arg = block->word[1];
    if (std::strcmp(arg, "help") == 0) {
        log_usage("\r\n");
    } else if (std::strcmp(arg, "view") == 0) {
        bool dump = false, last = false;
        // The options may come in either order or both at once, and an unknown word is passed
        // over.
        for (i32 i = 2; i < block->count; i++) {
            if (std::strcmp(block->word[i], "dump") == 0)
                dump = true;
            else if (std::strcmp(block->word[i], "last") == 0)
                last = true;
        }
        // A negative first argument asks getfaultlog for something other than a record: -1 the
        // number of faults, -2 the buffer size, -3 to clear. A negative answer counts as no
        // faults.
        int n = getfaultlog(-1, 0, nullptr, 0);
        if (n < 0)
            n = 0;
        mt_printf("\r\nTotal Fault Count = %d\n\r", n);
        if (n == 0)
            return;
        int size = getfaultlog(-2, 0, nullptr, 0);
        char *buf = size > 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(size))) : nullptr;
        if (!buf)
            return;
        static const char stars[] = "************************************************************\n\r";
        // With "last" the loop starts at the newest index, so of 3 faults only record 2 is read.
        // It is printed as index(3), since the display counts from one.
        for (int i = last ? n - 1 : 0; i < n; i++) {
            int len = getfaultlog(i, 1, buf, dump ? 1 : 0);
            mt_printf("index(%d)\n\r", i + 1);
            mnt_DumpPrint(stars, sizeof stars - 1);
            // The length is held to the allocated size, so the print never reads past the buffer
            // even if a longer length is reported.
            if (len > 0)
                mnt_DumpPrint(buf, static_cast<u32>(len < size ? len : size));
        }
        std::free(buf);
    } else if (std::strcmp(arg, "clear") == 0) {
        mt_printf("\n\r");
        getfaultlog(-3, 0, nullptr, 0);
        mt_printf("\n\r");
    }
}

// ---- process priority ------------------------------------------------------

// Two decimal digits, or for a priority '-' and two digits; -1000 for any
// other word.
static int two_digits(const char *w, bool sign)
{
    int neg = 1;
    if (sign && w[0] == '-') {
        neg = -1;
        w++;
    }
    // The tests run left to right and stop at the first failure, so an empty or one-character word
    // is not read past its NUL.
    if (!std::isdigit(static_cast<unsigned char>(w[0])) || !std::isdigit(static_cast<unsigned char>(w[1])) || w[2])
        return -1000;
    return neg * ((w[0] - '0') * 10 + (w[1] - '0'));
}

static void pid_usage(bool help)
{
    mt_printf("\r\nProcess priority management tool\n\r");
    mt_printf(help ? "usage : pid set|get pid #\n\r" : "usage : pid set|get pid # priority\n\r");
    mt_printf("   Ex)  pid set 34 00\r\n");
}

void mnt_ProcessPriority(par_args *block)
{
    if (block->count < 3) {
        pid_usage(false);
        return;
    }
    const char *op = block->word[1];
    if (std::strcmp(op, "help") == 0) {
        pid_usage(true);
    } else if (std::strcmp(op, "get") == 0) {
        // Two digits limit the process ids to 0 through 99. For "00" the system call means the
        // calling process itself.
        int pid = two_digits(block->word[2], false);
        if (pid < 0) {
            pid_usage(false);
            return;
        }
        errno = 0;
        int prio = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
        mt_printf("\r\npid : %d, priority : %d\r\n", pid, prio);
    } else if (std::strcmp(op, "set") == 0) {
        int pid = two_digits(block->word[2], false);
        int prio = two_digits(block->word[3], true);
        if (pid < 0 || prio == -1000) {
            pid_usage(false);
            return;
        }
        mt_printf("\r\npid : %d, priority : %d\r\n", pid, prio);
        setpriority(PRIO_PROCESS, static_cast<id_t>(pid), prio);
        // The value is read back from the kernel, so the second line shows what really applies.
        // Linux holds priorities to -20 through 19, so it can differ from the one asked for.
        mt_printf("pid : %d, priority : %d\r\n", pid, getpriority(PRIO_PROCESS, static_cast<id_t>(pid)));
    }
}

// ---- shell escape and the test entries -------------------------------------

void mnt_ShellProc(par_args *block)
{
    mt_printf("\r\n");
    if (block->count < 2) {
        mt_printf(" usage : sys shell-command\n\r");
        return;
    }
    // The extra 32 bytes leave room for the "ping -c 3 " prefix before a word of full line length.
    // Being static, the buffer serves one caller at a time.
    static char text[PAR_MAX_LINE + 32];
    if (std::strcmp(block->word[1], "ping") == 0) {
        // The ping is limited to three requests so that it ends by itself and the shell comes
        // back. Only the last word is kept: "sys ping -s 100 host" runs "ping -c 3 host".
        std::snprintf(text, sizeof text, "ping -c 3 %s", block->word[block->count - 1]);
    } else {
        text[0] = '\0';
        size_t at = 0;
        // The words are joined again with single spaces, whatever spacing was typed between them.
        for (i32 i = 1; i < block->count; i++)
            at += static_cast<size_t>(
                std::snprintf(text + at, sizeof text - at, "%s%s", i > 1 ? " " : "", block->word[i]));
    }
    mt_printf("\n\r");
    vm_DataSleep(50);
    // The watchdog stays off while the command runs, as this thread waits in board_system for as
    // long as that takes. It must be switched on again on the way out.
    watchdog_disable();
    board_system(text);
    watchdog_enable();
}

void set_msg_number(par_args *block) { set_ppt_msg_flag(char2num(block->word[1])); }

// ---- the routines without a command ----------------------------------------

void mnt_ListThreads()
{
    for (u32 n = 0;; n++) {
        // The thread is asked for by its place, written as a negative number: n = 0 asks for -1.
        // The call puts the real id in the same variable, and the first failing place ends the
        // list.
        i32 id = -static_cast<i32>(n + 1);
        char name[256];
        // Set again on each pass, because getthreadname gets its address and may change it.
        i32 length = sizeof name;
        if (getthreadname(&id, name, &length) != 0)
            break;
        mt_printf("[%02u] pid=%d, entry=%s\n\r", n, id, name);
    }
}

void mnt_DisplayThreads()
{
    mt_printf("\r\n*** Thread Information ***\n\r");
    mnt_ListThreads();
}

i32 mnt_GetAIpLength(const char *text)
{
    i32 n = 0;
    while (n < 3 && text[n] && text[n] != '.' && text[n] != ' ')
        n++;
    return n;
}

void *mnt_malloc(u32 size) { return std::malloc(size); }
void mnt_free(void *p) { std::free(p); }
void mnt_TraceSet(u32) {}
void uart_ISDN_TraceOption() {}
i32 mnt_ConvertMacAddress(const char *, char *) { return 0; }

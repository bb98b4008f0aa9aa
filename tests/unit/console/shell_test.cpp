// The maintenance shell: its command table, the prompt rules and the
// commands of its own module, run through MNT_Main on a scripted keyboard.
#include "console/mnt.h"
#include "console_support.h"
#include "runtime/faultlog.h"
#include "runtime/password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace console_test;

namespace {

// Two routes are checked. The Table suite parses a line and inspects the entry mnt_FindCommand
// picks, without going through MNT_Main; the fixture tests queue keys, run MNT_Main and compare
// what the console printed, often byte for byte. Shell holds the parameter block and the run
// helpers that the trace and fault log fixtures inherit. Values a command should have stored are
// mostly read back after ConfigParamInit, so the check looks at the store and not at a copy in
// memory. Switches and flags live outside the fixture, so tests set them to a known value first.
const std::string PROMPT = "\n\rmain> ";
// The two \x07 are terminal bells. The text opens with \r\n but closes with \n\r, and the
// whole-string comparisons depend on that order.
const std::string BAD = "\r\n\x07\x07\t Bad input!\n\r";

// ---- the table -------------------------------------------------------------

struct TableCase {
    const char *line;
    // An empty name marks a known word given the wrong number of arguments; such a line prints
    // nothing beyond its echo and, where the rule allows, the prompt.
    const char *handler;
    // Belongs to the command word, not to the outcome: "reg" stays without a prompt even when its
    // arguments are refused, while "msg" gets one.
    bool prompt;
    bool leave;
};
// GoogleTest finds this by argument-dependent lookup and shows the typed line for a failed case
// instead of a dump of the struct's bytes.
void PrintTo(const TableCase &c, std::ostream *os) { *os << '"' << c.line << '"'; }

class Table : public ::testing::TestWithParam<TableCase> {};

TEST_P(Table, ALineReachesItsHandlerWithItsPromptRule)
{
    // Static, so the block starts zeroed and is carried from case to case; each case overwrites
    // the line and parses again before the lookup.
    static par_args b;
    std::snprintf(b.line, sizeof b.line, "%s", GetParam().line);
    par_parse(&b);
    // The result is used at once, so the lookup has to return an entry even for an unknown word:
    // "q" expects the one named szBadInput.
    const mnt_command *c = mnt_FindCommand(&b);
    EXPECT_STREQ(c->handler, GetParam().handler);
    EXPECT_EQ(c->prompt, GetParam().prompt);
    EXPECT_EQ(c->leave, GetParam().leave);
}

// Argument counts and first arguments steer the choice as well as the word. "tlst" is accepted
// with none or five arguments but gets the empty entry with six; "msg" wants exactly one. "nr" and
// "nr view" share a handler, "nr set" goes to another one without a prompt, and "nr x" is bad
// input. A dot after "mr" still matches, so "mr.anything" reaches the dump, whereas "mrx" does
// not.
INSTANTIATE_TEST_SUITE_P(
    Console, Table,
    ::testing::Values(
        TableCase{"ver", "uart_Print_Version", true, false}, TableCase{"ver -a", "uart_Print_Version", true, false},
        TableCase{"bdissue", "read_board_issue", true, false},
        TableCase{"reg 1", "manual_send_regmsg", false, false}, TableCase{"reg", "", false, false},
        TableCase{"reg 1 2", "", false, false}, TableCase{"msg 3", "set_msg_number", true, false},
        TableCase{"msg", "", true, false}, TableCase{"msg 1 2", "", true, false},
        TableCase{"tlst 1 2 3 4 5", "set_smtp_msg", true, false}, TableCase{"tlst", "set_smtp_msg", true, false},
        TableCase{"tlst 1 2 3 4 5 6", "", true, false}, TableCase{"nr", "uart_NRDisplay", true, false},
        TableCase{"nr view", "uart_NRDisplay", true, false}, TableCase{"nr set", "uart_ConfigureSetting", false, false},
        TableCase{"nr x", "szBadInput", true, false}, TableCase{"factory", "uart_FactorySetting", true, false},
        TableCase{"bt", "uart_TraceSetting(0)", true, false}, TableCase{"t1", "uart_TraceSetting(1)", true, false},
        TableCase{"t2", "uart_TraceSetting(2)", true, false}, TableCase{"t3", "uart_TraceSetting(3)", true, false},
        TableCase{"mt", "uart_TraceSetting(4)", true, false}, TableCase{"nms", "uart_TraceSetting(5)", true, false},
        TableCase{"gm", "uart_TraceSetting(6)", true, false},
        TableCase{"gmppt", "orz_german_ppt_list_print", true, false},
        TableCase{"dbg 1", "set_dbg_level", true, false}, TableCase{"backup", "rumo_usb_backup", true, false},
        TableCase{"eth", "va_StatisticsNIF", true, false}, TableCase{"dsp stat 1 1", "uart_ShowDspStat", true, false},
        TableCase{"dir /mnt", "uart_Directory", true, false}, TableCase{"show u", "uart_Shows", true, false},
        TableCase{"cat x", "uart_CatFile", true, false}, TableCase{"rm x", "uart_RmFile", true, false},
        TableCase{"null 5", "uart_SetNullPackets", true, false}, TableCase{"help", "uart_HelpFunc", true, false},
        TableCase{"clearpw", "mnt_ClearWebPw", true, false}, TableCase{"vstat 1 1", "mnt_ShowVstat", true, false},
        TableCase{"nmsst", "dispNmsStatBuffer", true, false}, TableCase{"ud", "mnt_ud_trace", true, false},
        TableCase{"linkset 100 full", "mnt_physet", true, false},
        TableCase{"linkauto", "mnt_physet_auto", true, false}, TableCase{"link", "mnt_physet_show", true, false},
        TableCase{"rp 1", "mnt_ProcRelayPorts", true, false}, TableCase{"rport", "mnt_ProcRelayPorts", true, false},
        TableCase{"rc", "mnt_ProcRelayCrypto", true, false}, TableCase{"rcrypto", "mnt_ProcRelayCrypto", true, false},
        TableCase{"rs", "mnt_ProcRelayStat", true, false}, TableCase{"rstat", "mnt_ProcRelayStat", true, false},
        TableCase{"rd", "mnt_ProcRelayDump", true, false}, TableCase{"rdump", "mnt_ProcRelayDump", true, false},
        TableCase{"ts", "mnt_ProcTrace", true, false}, TableCase{"ping 1.2.3.4", "mnt_Ping", true, false},
        TableCase{"mr 10000000", "mnt_MemoryDump_", true, false},
        TableCase{"mr.4 10000000", "mnt_MemoryDump_", true, false},
        TableCase{"mr.anything", "mnt_MemoryDump_", true, false}, TableCase{"mw", "mnt_MemorySet", true, false},
        TableCase{"mw.2 10000000 1", "mnt_MemorySet", true, false}, TableCase{"exit", "exit", false, true},
        TableCase{"log", "uart_LogHandle", true, false}, TableCase{"treset", "uart_FaultTest", true, false},
        TableCase{"reset log", "mnt_ResetFunc", true, false}, TableCase{"pid", "mnt_ProcessPriority", true, false},
        TableCase{"cctest", "rumo_cctest", true, false}, TableCase{"sys ls", "mnt_ShellProc", true, false},
        TableCase{"geo", "show_geo_info", true, false}, TableCase{"enamc 5", "enable_main_cabinet", true, false},
        TableCase{"dismc", "disable_main_cabinet", true, false}, TableCase{"mexit", "exit_mainapp", false, false},
        TableCase{"qprnt", "ShowUmsChanStatus", true, false},
        TableCase{"permis", "change_sender_domain", true, false}, TableCase{"tls 2", "smtp_tls_set", true, false},
        TableCase{"polling", "mnt_polling_cnt", true, false},
        TableCase{"pptrm 3", "remove_prompt_messages", true, false}, TableCase{"pptrm", "", true, false},
        TableCase{"pptrm 1 2", "", true, false}, TableCase{"lldp show", "lldpcmd_process", true, false},
        // Whole words only; then the first character decides.
        TableCase{"versions", "szBadInput", true, false}, TableCase{"mrx", "szBadInput", true, false},
        TableCase{"linksetx", "szBadInput", true, false}, TableCase{"hello", "uart_HelpFunc", true, false},
        TableCase{"h", "uart_HelpFunc", true, false}, TableCase{"?", "uart_HelpFunc", true, false},
        TableCase{"?x", "uart_HelpFunc", true, false}, TableCase{"x", "exit", false, true},
        TableCase{"xyz", "exit", false, true}, TableCase{"q", "szBadInput", true, false}));

// ---- the shell on the keyboard ---------------------------------------------

class Shell : public ConsoleTest {
protected:
    // Handed to MNT_Main on each run, so several runs within one test go through the same block.
    par_args block;
    void SetUp() override
    {
        // The base fixture comes first, so that its environment stands before the shell is
        // initialised in it.
        ConsoleTest::SetUp();
        mnt_InitShell();
    }
    // Runs the shell over the typed lines until the keyboard runs dry.
    std::string run(const std::string &keys, i32 expect = PAR_CLOSED)
    {
        Keyboard::type(keys);
        // CLOSED is queued behind the text so that MNT_Main returns once the lines are used up. A
        // caller expecting another result gets no such key, because there the shell has to return
        // by itself.
        if (expect == PAR_CLOSED)
            Keyboard::push(CLOSED);
        EXPECT_EQ(MNT_Main(&block), expect);
        // Tests call this repeatedly and compare whole strings, which relies on out() handing over
        // just the output printed since its last call.
        return out();
    }
    // The output of the lines after the shell's own first prompt.
    std::string after_prompt(const std::string &keys)
    {
        std::string o = run(keys);
        const std::string start = "\r\n" + PROMPT;
        // GoogleTest's ASSERT macros need a void function, so a wrong start is recorded with
        // EXPECT and the remainder is still returned. The expected start is ten characters: \r\n
        // and the eight of PROMPT.
        EXPECT_EQ(o.substr(0, start.size()), start);
        return o.substr(start.size());
    }
};

TEST_F(Shell, PromptRulesBadInputAndLeaving)
{
    // Echo of the line, then what the command prints.
    EXPECT_EQ(after_prompt("q\r"), "q\n\r" + BAD + PROMPT);
    EXPECT_EQ(after_prompt("nr x\r"), "nr x\n\r" + BAD + PROMPT);
    // The argument count is wrong here, yet no bad-input text appears and no prompt follows,
    // unlike "msg" two lines down.
    EXPECT_EQ(after_prompt("reg\r"), "reg\n\r");
    EXPECT_EQ(after_prompt("reg 1 2\r"), "reg 1 2\n\r");
    EXPECT_EQ(after_prompt("msg\r"), "msg\n\r" + PROMPT);
    EXPECT_EQ(after_prompt("\r"), "\n\r" + PROMPT);
    // Leaving makes MNT_Main return 3 and adds one more \n\r after the echo, with no new prompt.
    // "X" takes the same way out through the first-character rule, in capitals too.
    EXPECT_EQ(run("exit\r", 3), "\r\n" + PROMPT + "exit\n\r" + "\n\r");
    EXPECT_EQ(run("X\r", 3), "\r\n" + PROMPT + "X\n\r" + "\n\r");
    // A pause stands in the queue where a key would be. Passing PAR_IDLE to run keeps CLOSED out
    // of the queue, so the idle return is the shell's own.
    Keyboard::push(PAUSE + 400000);
    EXPECT_EQ(run("", PAR_IDLE), "\r\n" + PROMPT);
}

// Once the console has moved to another line the session is over: neither
// a line typed there, nor the rest of a line or the answer to a question
// begun before the move, runs anything.
TEST_F(Shell, TheSessionEndsWhenTheConsoleMoves)
{
    // A stored password gives the third case something to lose: if the "y" typed after the move
    // were taken as the answer, clearpw would wipe it.
    ConfigSetParam("$PWVAL", "1234");
    ConfigCommit();
    struct {
        // Held as int because markers such as MOVED are mixed with ordinary characters in one
        // sequence.
        std::vector<int> keys;
        const char *out;
    } cases[] = {
        {{MOVED, 'v', 'e', 'r', '\r'}, ""},
        {{'v', 'e', MOVED, 'r', '\r'}, "ve"},
        {{'c', 'l', 'e', 'a', 'r', 'p', 'w', '\r', MOVED, 'y', 'v', 'e', 'r', '\r'},
         "clearpw\n\rAre you sure to clear Web Password? (y/n) : "},
    };
    for (const auto &c : cases) {
        for (int k : c.keys)
            Keyboard::push(k);
        EXPECT_EQ(MNT_Main(&block), PAR_CLOSED);
        EXPECT_EQ(out(), "\r\n" + PROMPT + c.out) << c.out;
        // The session ends at MOVED with keys still queued behind it; left there, they would be
        // typed into the next case.
        Keyboard::keys.clear();
    }
    // Reloading first makes the comparison speak for the stored password, which must have survived
    // the unanswered question.
    ConfigParamInit();
    EXPECT_EQ(setting("$PWVAL"), "1234");
}

TEST_F(Shell, CommandWordsInCapitalsArgumentsKeepTheirCase)
{
    // Cleared first, so that the 3 read below can only come from the command typed in capitals.
    set_ppt_msg_flag(0);
    run("MSG 3\r");
    EXPECT_EQ(ppt_msg_flag(), 3u);
    // The word matches in any case, but -A is not taken as -a: the output is the hint on how to
    // get the full history. "Ver -a" prints the history itself, starting from g_ascRevHistory, and
    // drops the hint.
    std::string o = run("VER -A\r");
    EXPECT_NE(o.find("'main> ver -a' will show full version history"), std::string::npos) << o;
    o = run("Ver -a\r");
    EXPECT_EQ(o.find("'main> ver -a' will show"), std::string::npos);
    EXPECT_NE(o.find(" * " + std::string(g_ascRevHistory[0])), std::string::npos);
}

TEST_F(Shell, VersionLines)
{
    std::string o = run("ver\r");
    // Mostly labels are looked for, because the values behind them depend on the board and the
    // build; the order of the lines is not checked.
    for (const char *line : {"\r\n Board Issue     : ", " ArmBoot version : ", " MSP version     : ",
                             " Kernel version  : ", "======= prompt version =======\r\n",
                             " App version     : 6.0Be, last updated time & date - ", "\r\n --- Revision History ---"})
        EXPECT_NE(o.find(line), std::string::npos) << line << " in " << o;
}

TEST_F(Shell, HelpShowsTheMenuWithTheSwitches)
{
    // Neighbouring switches get opposite values, so a menu line that showed another line's switch
    // would have the wrong letter: TR_CALLS at 1 must give Y on the "bt" line and TR_MAIL at 0
    // must give N on "t1".
    set_trace_switch(TR_CALLS, 1);
    set_trace_switch(TR_MAIL, 0);
    set_trace_switch(TR_TRANSFER, 1);
    set_trace_switch(TR_WEB, 0);
    set_trace_switch(TR_MESSAGES, 1);
    set_trace_switch(TR_NMS, 0);
    std::string o = after_prompt("help\r");
    o = o.substr(std::string("help\n\r").size());
    // Guards the subtraction below, which would wrap around on unsigned sizes if the output were
    // shorter than the prompt.
    ASSERT_GE(o.size(), PROMPT.size());
    EXPECT_EQ(o.substr(o.size() - PROMPT.size()), PROMPT);
    o.resize(o.size() - PROMPT.size());
    std::vector<std::string> lines;
    std::istringstream in(o);
    // getline cuts at \n, so the \r before it stays on each line and appears in the expected
    // texts. Blank lines come out as "" or a lone \r and are dropped before counting.
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l != "\r")
            lines.push_back(l);
    // Fatal on purpose: the checks below index up to lines[22].
    ASSERT_EQ(lines.size(), 23u) << o;
    EXPECT_EQ(lines[0], "   ver                   - display versions\r");
    EXPECT_EQ(lines[3], "   bt                    - board trace  : Y\r");
    EXPECT_EQ(lines[4], "   t1                    - c-smtp trace : N\r");
    EXPECT_EQ(lines[5], "   t2                    - backup trace : Y\r");
    EXPECT_EQ(lines[7], "   mt                    - mt cmd/evt   : Y\r");
    EXPECT_EQ(lines[8], "   nms                   - nms trace    : N\r");
    EXPECT_EQ(lines[16], "   log view|clear [dump last] - fault log management tool\r");
    EXPECT_EQ(lines[22], "   exit(or x)            - exit monitor mode\r");
    EXPECT_EQ(o.substr(0, 2), "\r\n");
    EXPECT_EQ(o.substr(o.size() - 4), "\r\n\r\n");
}

struct TraceCase {
    const char *word;
    TraceArea area;
    // The full text printed after the echo when the switch goes on or off, line ends included.
    const char *on, *off;
};
void PrintTo(const TraceCase &c, std::ostream *os) { *os << c.word; }

// Shell already derives from the GoogleTest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second copy of that base.
class Trace : public Shell, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(Trace, EachSwitchTogglesWithItsText)
{
    const TraceCase &c = GetParam();
    // From 0 the first run must switch to 1 with the "on" text and the second back to 0 with the
    // "off" text, so both directions are covered from a known start.
    set_trace_switch(c.area, 0);
    std::string w = c.word;
    EXPECT_EQ(after_prompt(w + "\r"), w + "\n\r" + c.on + PROMPT);
    EXPECT_EQ(trace_switch(c.area), 1);
    EXPECT_EQ(after_prompt(w + "\r"), w + "\n\r" + c.off + PROMPT);
    EXPECT_EQ(trace_switch(c.area), 0);
    // With the switch at 2 the command prints no text, just the prompt, and the 2 stays.
    // TR_MESSAGES is left out of this check.
    if (c.area != TR_MESSAGES) {
        set_trace_switch(c.area, 2);   // a value the switch never takes is left alone
        EXPECT_EQ(after_prompt(w + "\r"), w + "\n\r" + PROMPT);
        EXPECT_EQ(trace_switch(c.area), 2);
    }
    // Puts the switch back, so that the odd value 2 does not reach later tests.
    set_trace_switch(c.area, 0);
}

// The command word becomes the suffix of each test's name, so the words must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Console, Trace,
    ::testing::Values(
        TraceCase{"bt", TR_CALLS, "\r\n cmd/evt trace enabled\r\n", "\r\n cmd/evt trace disabled\r\n"},
        TraceCase{"t1", TR_MAIL, "\r\n c-smtp trace enabled\r\n", "\r\n c-smtp trace disabled\r\n"},
        TraceCase{"t2", TR_TRANSFER, "\r\n backup message trace enabled\r\n", "\r\n backup message trace disabled\r\n"},
        TraceCase{"t3", TR_WEB, "\r\n http trace enabled\r\n", "\r\n http trace disabled\r\n"},
        TraceCase{"mt", TR_MESSAGES, "\r\n mt trace enabled -\r\n", "\r\n mt trace disabled -\r\n"},
        TraceCase{"nms", TR_NMS, "\r\n nms trace enabled\r\n", "\r\n nms trace disabled\r\n"},
        TraceCase{"gm", TR_GERMAN, "\r\n German prompt trace enabled\r\n", "\r\n German prompt trace disabled\r\n"}),
    [](const auto &i) { return std::string(i.param.word); });

TEST_F(Shell, TheBoardTraceIsStoredAcrossARestart)
{
    // Starting from 0, the first "bt" must store YES and the second NO; the reload before each
    // check throws away what was merely held in memory.
    set_trace_switch(TR_CALLS, 0);
    run("bt\r");
    ConfigParamInit();
    EXPECT_EQ(setting("BTENABLE"), "YES");
    run("bt\r");
    ConfigParamInit();
    EXPECT_EQ(setting("BTENABLE"), "NO");
}

TEST_F(Shell, ResetHistoryShownClearedAndDeleted)
{
    // Three kinds of entry are prepared: a count above 4, two history lines, and gaps at 02, 04
    // and 05, which the listing shows as "no".
    ConfigSetParam("RESET_CNT", "07");
    ConfigSetParam("RESET_01", "2026/12/01 reset command in serial");
    ConfigSetParam("RESET_03", "x");
    ConfigCommit();
    EXPECT_EQ(after_prompt("reset log\r"),
              "reset log\n\r"
              "\r\nsystem reset management tool\n\r"
              "   RESET_CNT:  07\r\n"
              "   RESET_01:  2026/12/01 reset command in serial \r\n"
              "   RESET_02:  no \r\n"
              "   RESET_03:  x \r\n"
              "   RESET_04:  no \r\n"
              "   RESET_05:  no \r\n\r\n" +
                  PROMPT);
    // The listing above still printed 07, so the count is set back to 00 as part of showing it,
    // and that change is stored.
    ConfigParamInit();
    EXPECT_EQ(setting("RESET_CNT"), "00");

    // 04 is the highest count that is left alone, which pins the limit from below.
    ConfigSetParam("RESET_CNT", "04");
    ConfigCommit();
    run("reset log\r");
    EXPECT_EQ(setting("RESET_CNT"), "04") << "a count up to 4 stays";

    // Deleting writes the word NO into the five history entries rather than removing them, and
    // sets the count to 00.
    EXPECT_EQ(after_prompt("reset del\r"), "reset del\n\r\r\nreset count was deleted.\n\r" + PROMPT);
    ConfigParamInit();
    for (const char *k : {"RESET_01", "RESET_02", "RESET_03", "RESET_04", "RESET_05"})
        EXPECT_EQ(setting(k), "NO") << k;
    EXPECT_EQ(setting("RESET_CNT"), "00");

    EXPECT_EQ(after_prompt("reset now\r"), "reset now\n\r\r\n!! invalid parameter\n\r" + PROMPT);
}

// ---- fault log -------------------------------------------------------------

class FaultLogView : public Shell {
protected:
    // n should be a single digit, since it fills the last place of the seconds and of the PC
    // value. stack_bytes is a target for the whole text so far, not for the dump alone: with 200,
    // the text is 97 characters when the loop begins, and three dump lines of 46 bring it to 235.
    // With 0 the record has no dump at all.
    std::string record(int n, size_t stack_bytes)
    {
        std::string r = "=== Fault Time : Mon Dec 21 10:00:0" + std::to_string(n) + " 2026\n";
        r += "thread: t" + std::to_string(n) + "\nPC is at c000000" + std::to_string(n) + "\n";
        if (stack_bytes) {
            r += "SP-dump Start: 0xbe000000\n";
            std::string line = "be000000: 00000001 00000002 00000003 00000004\n";
            while (r.size() < stack_bytes)
                r += line;
            r += "SP-dump End: 0xbe000010\n";
        }
        r += "LR is at 0000abcd\n";
        return r;
    }
    void write_log(const std::string &text)
    {
        // Truncation makes each call replace the log, so the records passed in are the entire
        // history.
        std::ofstream f(dir + "/fault_log.txt", std::ios::binary | std::ios::trunc);
        f << text;
    }
};

TEST_F(FaultLogView, ALongEntryArrivesWhole)
{
    write_log(record(1, 200) + record(2, 12000));
    // MNT_Main is called directly here instead of through run, so that draining brackets the call
    // that prints more than 12000 characters.
    start_draining();
    Keyboard::type("log view dump last\r");
    Keyboard::push(CLOSED);
    EXPECT_EQ(MNT_Main(&block), PAR_CLOSED);
    stop_draining();
    std::string o = out();
    char want[LI_MAX_TEXT * 8];
    // Called without a buffer, getfaultlog supplies the size to allocate; the second call then
    // fetches the entry that the view prints as index(2).
    std::string entry(static_cast<size_t>(getfaultlog(-2, 0, nullptr, 0)), '\0');
    int n = getfaultlog(1, 1, entry.data(), 1);
    // Must hold before the resize, where a negative result cast to size_t would ask for an
    // enormous string.
    ASSERT_GT(n, 12000);
    entry.resize(static_cast<size_t>(n));
    std::snprintf(want, sizeof want, "\r\nTotal Fault Count = 2\n\rindex(2)\n\r%s\n\r", std::string(60, '*').c_str());
    std::string head = std::string("log view dump last\n\r") + want;
    EXPECT_EQ(o.substr(0, 2 + PROMPT.size()), "\r\n" + PROMPT);
    o = o.substr(2 + PROMPT.size());
    EXPECT_EQ(o, head + entry + PROMPT);
    EXPECT_EQ(o.find("~\n\r"), std::string::npos);
}

TEST_F(FaultLogView, UsageViewAndClear)
{
    std::string usage = "\r\nsystem log management tool\n\r"
                        "usage : log view|clear [dump last]\n\r"
                        "        view   - view reset history\n\r"
                        "        clear  - clears reset history\n\r"
                        "        dump   - view reset history with stack dump\n\r"
                        "        last   - view a latest\n\r";
    EXPECT_EQ(after_prompt("log\r"), "log\n\r" + usage + PROMPT);
    // "log" ends its lines with \n\r and "log help" with \r\n. Swapping the pairs derives the
    // second text from the first, so the wording is kept in one place.
    std::string help = usage;
    for (size_t p; (p = help.find("\n\r")) != std::string::npos;)
        help.replace(p, 2, "\r\n");
    help.replace(0, 2, "\r\n");
    EXPECT_EQ(after_prompt("log help\r"), "log help\n\r" + help + PROMPT);
    EXPECT_EQ(after_prompt("log other\r"), "log other\n\r" + PROMPT);
    EXPECT_EQ(after_prompt("log view\r"), "log view\n\r\r\nTotal Fault Count = 0\n\r" + PROMPT);

    // The first record has a stack dump and the second has none; a plain view must list both and
    // leave the dump out.
    write_log(record(1, 300) + record(2, 0));
    std::string o = after_prompt("log view\r");
    EXPECT_NE(o.find("index(1)\n\r"), std::string::npos);
    EXPECT_NE(o.find("index(2)\n\r"), std::string::npos);
    EXPECT_EQ(o.find("SP-dump"), std::string::npos) << "no stack dump without \"dump\"";
    EXPECT_EQ(after_prompt("log clear\r"), "log clear\n\r\n\r\n\r" + PROMPT);
    // Clearing removes the file itself; an emptied file would still open.
    EXPECT_FALSE(std::ifstream(dir + "/fault_log.txt").good());
}

// ---- process priority ------------------------------------------------------

TEST_F(Shell, ProcessPriorityTakesTwoDigitNumbersOnly)
{
    const std::string usage = "\r\nProcess priority management tool\n\r"
                              "usage : pid set|get pid # priority\n\r"
                              "   Ex)  pid set 34 00\r\n";
    // This test is the first process of its own namespace.
    ASSERT_EQ(getpid(), 1);
    // Only raising the nice value needs no privilege: start from the run's own.
    const int lo = std::max(getpriority(PRIO_PROCESS, 1), 3), hi = lo + 4;
    if (hi > 19)
        GTEST_SKIP() << "the run's nice value leaves no room";
    ASSERT_EQ(setpriority(PRIO_PROCESS, 1, lo), 0);
    const std::string L = std::to_string(lo), H = std::to_string(hi);
    char set_hi[32];
    // %02d pads 7 to "07", because a one-digit number is answered with the usage text.
    snprintf(set_hi, sizeof set_hi, "pid set 01 %02d", hi);
    struct Case {
        const char *line;
        std::string out;
        // The cases run in order on one process, so each value includes the effect of the lines
        // before it: set_hi raises it, and the last case must still find hi.
        int priority_after;
    } cases[] = {
        {"pid", usage, lo},
        {"pid get", usage, lo},
        {"pid help x", "\r\nProcess priority management tool\n\rusage : pid set|get pid #\n\r   Ex)  pid set 34 00\r\n", lo},
        {"pid get 01", "\r\npid : 1, priority : " + L + "\r\n", lo},
        {"pid get 1", usage, lo},
        {"pid get 001", usage, lo},
        {"pid set 1 05", usage, lo},
        {"pid set 01 5", usage, lo},
        {"pid set 01", usage, lo},
        {"pid set 01 -x", usage, lo},
        {set_hi, "\r\npid : 1, priority : " + H + "\r\npid : 1, priority : " + H + "\r\n", hi},
        {"pid what 01", "", hi},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(after_prompt(std::string(c.line) + "\r"), std::string(c.line) + "\n\r" + c.out + PROMPT) << c.line;
        // Asks the kernel as well as the printed text, so a refused form such as "pid set 1 05" is
        // shown to have changed nothing.
        EXPECT_EQ(getpriority(PRIO_PROCESS, 1), c.priority_after) << c.line;
    }
}

// ---- shell escape, test entries --------------------------------------------

std::string shell_log(const std::string &dir)
{
    // A file that does not exist yet gives an empty string, not an error.
    std::ifstream f(dir + "/var/bench/shell.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(Shell, ShellEscapeJoinsTheWordsAndShortensPing)
{
    EXPECT_EQ(after_prompt("sys\r"), "sys\n\r\r\n usage : sys shell-command\n\r" + PROMPT);
    // The echo keeps the typed spacing while the logged command has single spaces between its
    // words.
    EXPECT_EQ(after_prompt("sys  true   one  two\r"), "sys  true   one  two\n\r\r\n\n\r" + PROMPT);
    run("sys ping -c 9 10.10.10.1 -V\r");
    // The log gathers both commands; the bare "sys" left no line. Of the words after ping, this
    // line keeps the final -V behind a count of 3 in place of the 9.
    EXPECT_EQ(shell_log(dir), "true one two\nping -c 3 -V\n");
}

struct SmtpCall {
    u32 msg, mode, flag, count;
    std::string word;
};
// Global because the hook is a plain function pointer, which cannot carry a reference to the
// test's own variables.
std::vector<SmtpCall> g_smtp;
void fake_smtp(u16 msg, u8 mode, u8 flag, u32 count, const char *word)
{
    // The word is copied into a std::string, so the record stays valid whatever happens to the
    // argument after the call.
    g_smtp.push_back({msg, mode, flag, count, word});
}

TEST_F(Shell, MessageCountOverrideAndMailTest)
{
    // "msg abc" follows "msg 4", so its 0 shows that text which is no number overwrites the flag
    // instead of leaving the old value.
    struct {
        const char *line;
        u32 flag;
    } counts[] = {{"msg 3", 3}, {"msg 0", 0}, {"msg 4", 4}, {"msg abc", 0}};
    for (const auto &c : counts) {
        run(std::string(c.line) + "\r");
        EXPECT_EQ(ppt_msg_flag(), c.flag) << c.line;
    }

    // The setter returns the hook it replaces, which is put back before the fatal ASSERT so that
    // an early return cannot leave the fake installed.
    const MntSmtpTest real = set_mnt_smtp_test(fake_smtp);
    // The one line that must get through. The mode is passed as a u8, so 258 arrives as 258 - 256
    // = 2. The four lines after it are dropped: message numbers 0 and 2001, then one argument too
    // few and one too many.
    run("tlst 5 258 1 2 Secret\r");
    run("tlst 0 1 1 1 x\r");
    run("tlst 2001 1 1 1 x\r");
    run("tlst 5 1 1 1\r");
    run("tlst 5 1 1 1 x y\r");
    set_mnt_smtp_test(real);
    ASSERT_EQ(g_smtp.size(), 1u);
    EXPECT_EQ(g_smtp[0].msg, 5u);
    EXPECT_EQ(g_smtp[0].mode, 2u);
    EXPECT_EQ(g_smtp[0].flag, 1u);
    EXPECT_EQ(g_smtp[0].count, 2u);
    EXPECT_EQ(g_smtp[0].word, "Secret");
}

// ---- the console password --------------------------------------------------

TEST_F(Shell, ConsolePasswordComparesTheFirstFiveCharacters)
{
    // "maintenance" passes on its first five letters, "main" is too short and "mainx" differs in
    // the fifth. With no password set yet, "maint" is the one accepted.
    struct {
        const char *word;
        int ok;
    } words[] = {{"maint", 1}, {"maintenance", 1}, {"main", 0}, {"mainx", 0}, {"", 0}, {"xmaint", 0}};
    for (const auto &w : words)
        EXPECT_EQ(lm_CheckConsolePassword(w.word), w.ok) << w.word;

    // Too short, too long, a capital and a digit are each refused, which leaves five lower-case
    // letters as the accepted form.
    for (const char *bad : {"abcd", "abcdef", "Abcde", "abc1e"})
        EXPECT_EQ(lm_SetConsolePassword(bad), -1) << bad;
    ASSERT_EQ(lm_SetConsolePassword("qwert"), 0);
    ConfigParamInit();
    std::string stored = setting(CON_PASS_KEY);
    // The store must hold a derived value and not the word itself, so both the prefix and the
    // absence of the plain text are checked.
    EXPECT_EQ(stored.rfind("pbkdf2$", 0), 0u);
    EXPECT_EQ(stored.find("qwert"), std::string::npos);
    // The five-character rule still holds for a stored password, and the default word stops
    // working once one is set.
    EXPECT_EQ(lm_CheckConsolePassword("qwerty"), 1);
    EXPECT_EQ(lm_CheckConsolePassword("maint"), 0);
}

} // namespace

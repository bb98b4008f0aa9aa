// The IP configuration wizard typed into the shell, its save and reboot,
// the network view and the factory settings.
#include "board/bootenv.h"
#include "console/ipcfg.h"
#include "console/mnt.h"
#include "console_support.h"
#include "control/devices.h"
#include "control/devstate.h"

#include "control/startup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace console_test;

namespace {

// Exercises a question-and-answer dialog at three depths: single keys go to uart_IPCFG_Check,
// parsed lines to uart_IPCFG_ProcessCharacters, and whole sessions through MNT_Main. The current
// step is state shared with the console code: 0 when no dialog runs, 1 to 8 for the questions and
// 9 for the final save. It outlives a call to MNT_Main, so a test can stop in the middle and
// resume, and the fixture initialises it before and after each test. Save and factory reset end
// the process, so they run in a child; the parent then reloads the settings and reads the boot
// environment file.
const std::string PROMPT = "\n\rmain> ";
// The question constants follow the step numbers, from Q_MODE at 1 to Q_PTAG at 8 and Q_SAVE at 9.
// Each opens with \r\n, which tests cut off with substr(2) where an error text has already ended
// the line.
const std::string Q_MODE = "\r\n     Mode(1:Local/2:LocalRemote/3:Remote) : ";
const std::string Q_DHCP = "\r\n     DHCP (Y/N)             : ";
const std::string Q_IP = "\r\n     IP Address             : ";
const std::string Q_GW = "\r\n     GATEWAY                : ";
const std::string Q_SN = "\r\n     SUBNET MASK            : ";
const std::string Q_KEST = "\r\n     KEST IP Address        : ";
const std::string Q_VLAN = "\r\n     VLAN TAG (0~4094|del)  : ";
const std::string Q_PTAG = "\r\n     PRIORITY TAG (0~7|del) : ";
const std::string Q_SAVE = "\r\n     SAVE&RESET(S) or IGNORE&EXIT(I)? ";

class Wizard : public ConsoleTest {
protected:
    par_args block;
    void SetUp() override
    {
        ConsoleTest::SetUp();
        mnt_InitShell();
        uart_IPCFG_Initialize();
        // Saving and factory settings are later checked through the boot environment file, so the
        // device state needs an open descriptor for it.
        dev_state().bootenv_fd = board_bootenv_open();
    }
    void TearDown() override
    {
        // Many cases end in the middle of the dialog; without this the step would carry over into
        // the next test.
        uart_IPCFG_Initialize();
        ConsoleTest::TearDown();
    }
    void store(std::map<std::string, std::string> values)
    {
        for (auto &[k, v] : values)
            ConfigSetParam(k.c_str(), v.c_str());
        ConfigCommit();
    }
    // The shell over the typed keys; its output after its first prompt.
    std::string shell(const std::string &keys)
    {
        Keyboard::type(keys);
        Keyboard::push(CLOSED);
        EXPECT_EQ(MNT_Main(&block), PAR_CLOSED);
        std::string o = out();
        const std::string start = "\r\n" + PROMPT;
        // The start is removed only if it is there: with a question pending, the shell opens with
        // that question instead of its prompt, and the output is returned whole.
        if (o.compare(0, start.size(), start) == 0)
            o = o.substr(start.size());
        return o;
    }
    std::map<std::string, std::string> bootenv()
    {
        std::map<std::string, std::string> env;
        std::ifstream f(dir + "/var/bench/bootenv");
        for (std::string l; std::getline(f, l);) {
            // Splits at the first '=', so a value may contain further ones; lines without any are
            // skipped.
            auto eq = l.find('=');
            if (eq != std::string::npos)
                env[l.substr(0, eq)] = l.substr(eq + 1);
        }
        return env;
    }
    // Needed above all after an exit test, where the child changed the store and this process
    // still holds its earlier copy.
    void reload() { ConfigParamInit(); }
};

// ---- the key filter --------------------------------------------------------

struct KeyCase {
    // The step the dialog is put into before the first key is checked.
    int state;
    std::string keys;
    std::string results;   // one digit per key: 0 refused, 1 taken, 2 answered
    std::string out;
    // Equal to state when the keys were merely taken or refused; an answered key moves the step on
    // or, for a cancel, back to 0.
    int after;
};
void PrintTo(const KeyCase &c, std::ostream *os) { *os << "state " << c.state << " keys " << c.keys; }

class Keys : public Wizard, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, TakenRefusedOrAnswered)
{
    const KeyCase &c = GetParam();
    ipcfg_set_state(c.state);
    std::string got;
    // Turns each result into a digit, so a row of keys can be compared at once: "19.a -" at step 3
    // must give 111000.
    for (char k : c.keys)
        got += static_cast<char>('0' + uart_IPCFG_Check(static_cast<u8>(k)));
    EXPECT_EQ(got, c.results);
    EXPECT_EQ(out(), c.out);
    EXPECT_EQ(ipcfg_step(), c.after);
}

// What is taken depends on the step. Step 1 refuses 0 and 4 but answers on 2 by itself, without
// Enter. Step 7 takes digits and the letters of "del" in either case, so "4dElx." gives 111100. At
// step 2, Y jumps to 6 past the address questions, while n is echoed as N and goes to 3. Ctrl-C
// cancels with ^C and step 0.
INSTANTIATE_TEST_SUITE_P(
    Console, Keys,
    ::testing::Values(KeyCase{1, "04a ", "0000", "", 1}, KeyCase{1, "2", "2", " 2" + Q_DHCP, 2},
                      KeyCase{1, "3", "2", " 3" + Q_DHCP, 2}, KeyCase{2, "x1 ", "000", "", 2},
                      KeyCase{2, "Y", "2", " Y" + Q_KEST, 6}, KeyCase{2, "n", "2", " N" + Q_IP, 3},
                      KeyCase{3, "19.a -", "111000", "", 3}, KeyCase{6, "0.x", "110", "", 6},
                      KeyCase{7, "4dElx.", "111100", "", 7}, KeyCase{8, "7DEL ", "11110", "", 8},
                      KeyCase{9, "x\r1", "000", "", 9},
                      KeyCase{9, "I", "2", " I\r\n     Operation Cancelled...\r\n\r\n", 0},
                      KeyCase{4, "\x03", "2", "^C\r\n\r\n", 0}, KeyCase{9, "\x03", "2", "^C\r\n\r\n", 0}));

// ---- answers ---------------------------------------------------------------

struct AnswerCase {
    const char *name;
    int state;
    std::string line;
    std::string out;   // after the echo of the line
    int after;
};
void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class Answers : public Wizard, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, TakenOrRefusedWithItsText)
{
    const AnswerCase &c = GetParam();
    store({{"IF0IPADDRESS", "10.10.10.20"}, {"KESPIPADDRESS", "10.10.10.3"}});
    ipcfg_set_state(c.state);
    // The shell starts by asking the pending question again.
    std::string o = shell(c.line + "\r");
    // Indexed by step, with an empty string in place 0; there is no entry for 9, so a case must
    // start between 1 and 8.
    const std::string questions[] = {"", Q_MODE, Q_DHCP, Q_IP, Q_GW, Q_SN, Q_KEST, Q_VLAN, Q_PTAG};
    ASSERT_EQ(o.substr(0, 2 + questions[c.state].size()), "\r\n" + questions[c.state]);
    o = o.substr(2 + questions[c.state].size());
    // The editor echoed what the filter let through, without a line break.
    std::string echoed;
    for (char k : c.line)
        if (k != '\r')
            echoed += k;
    // After the last answer the summary is printed as well, so the output is cut to the expected
    // length. The min matters because resize would pad a shorter output with null characters.
    if (c.after == 9)
        o.resize(std::min(o.size(), echoed.size() + c.out.size()));   // the summary follows
    EXPECT_EQ(o, echoed + c.out);
    EXPECT_EQ(ipcfg_step(), c.after);
}

// A refusal ends its own line and then repeats the question, hence the question without its
// leading \r\n.
const std::string INVALID_IP = "  Invalid IP Address\r\n" + Q_IP.substr(2);

INSTANTIATE_TEST_SUITE_P(
    Console, Answers,
    ::testing::Values(
        AnswerCase{"address", 3, "10.10.10.247", Q_GW, 4},
        AnswerCase{"one_number", 3, "10", INVALID_IP, 3}, AnswerCase{"two_parts", 3, "1.2", INVALID_IP, 3},
        AnswerCase{"octal", 3, "010.1.1.1", INVALID_IP, 3}, AnswerCase{"octet_256", 3, "1.1.1.256", INVALID_IP, 3},
        AnswerCase{"five_parts", 3, "1.1.1.1.1", INVALID_IP, 3},
        AnswerCase{"broadcast", 3, "255.255.255.255", INVALID_IP, 3},
        AnswerCase{"too_long", 3, "1.1.1.1" + std::string(30, '0'), INVALID_IP, 3},
        AnswerCase{"empty_address", 3, "", "10.10.10.20" + Q_GW, 4},
        AnswerCase{"empty_gateway", 4, "", "0.0.0.0" + Q_SN, 5},
        AnswerCase{"gateway", 4, "10.10.10.1", Q_SN, 5},
        AnswerCase{"bad_gateway", 4, "10.10.10", "  Invalid Gateway Address\r\n" + Q_GW.substr(2), 4},
        AnswerCase{"empty_mask", 5, "", "255.255.255.0" + Q_KEST, 6},
        AnswerCase{"mask", 5, "255.255.0.0", Q_KEST, 6},
        AnswerCase{"holey_mask", 5, "255.0.255.0", "  Invalid Subnet\r\n" + Q_SN.substr(2), 5},
        AnswerCase{"empty_server", 6, "", "10.10.10.3" + Q_VLAN, 7},
        AnswerCase{"bad_server", 6, "300.1.1.1", "  Invalid KEST IP\r\n" + Q_KEST.substr(2), 6},
        AnswerCase{"vlan_top", 7, "4094", Q_PTAG, 8},
        AnswerCase{"vlan_over", 7, "4095", "  Invalid VLAN Tag\r\n" + Q_VLAN.substr(2), 7},
        AnswerCase{"vlan_letters", 7, "dle", "  Invalid VLAN Tag\r\n" + Q_VLAN.substr(2), 7},
        AnswerCase{"vlan_del", 7, "DEL", Q_PTAG, 8}, AnswerCase{"vlan_missing", 7, "", "N/A" + Q_PTAG, 8},
        AnswerCase{"ptag_top", 8, "7", "\r\n\r\n     [Network Configuration]\r\n", 9},
        AnswerCase{"ptag_over", 8, "8", "  Invalid PTag\r\n" + Q_PTAG.substr(2), 8}),
    [](const auto &i) { return std::string(i.param.name); });

// The whole wizard at the keyboard, cancelled at the end: what it shows.
TEST_F(Wizard, AQuestionAtATimeThenTheSummary)
{
    store({{"IF0DHCP", "FIXED"}, {"IF0IPGATEWAY", "10.10.10.254"}, {"IF0VLANTAG", "12"}});
    // The "1" answers at once, and the first Enter keeps the stored FIXED, shown as N. In the
    // address the "a" is refused, so it is missing from the echo. Five Enters then keep gateway,
    // mask, server, VLAN and priority; the sixth and the "x" are refused at the save question
    // before "i" cancels.
    std::string o = shell("nr set\r" "1" "\r" "10a.10.10.247\r" "\r" "\r" "\r" "\r" "\r" "\r" "x" "i");
    EXPECT_EQ(o, "nr set\n\r" + Q_MODE + " 1" + Q_DHCP + "N" + Q_IP + "10.10.10.247" + Q_GW + "10.10.10.254" + Q_SN +
                     "255.255.255.0" + Q_KEST + Q_VLAN + "12" + Q_PTAG + "N/A\r\n" +
                     "\r\n\r\n     [Network Configuration]\r\n"
                     "     REGISTRATION MODE  : LOCAL\r\n"
                     "     IP MODE            : FIXED\r\n"
                     "     IP Address         : 10.10.10.247\r\n"
                     "     GATEWAY            : 10.10.10.254\r\n"
                     "     SUBNET MASK        : 255.255.255.0\r\n"
                     "     KEST IP Address    : \r\n"
                     "     VLAN TAG (0~4094)  : 12\r\n"
                     "     PRIORITY TAG (0~7) : N/A\r\n" +
                     Q_SAVE + " I\r\n     Operation Cancelled...\r\n\r\n");
    EXPECT_EQ(ipcfg_step(), 0);
    reload();
    EXPECT_EQ(setting("IF0IPADDRESS"), "<none>") << "nothing is stored before the save";
}

TEST_F(Wizard, EveryLineIsAnAnswerAndCtrlCStopsIt)
{
    // "exit" cannot even be typed: its letters are refused; the Enter is
    // the empty answer that keeps the (missing) stored mode.
    EXPECT_EQ(shell("nr set\r" "exit\r"), "nr set\n\r" + Q_MODE + Q_DHCP);
    // The session closed here, but the step did not: the next shell call opens with the DHCP
    // question.
    EXPECT_EQ(ipcfg_step(), 2);
    std::string o = shell("\x03" "help\r");
    // The two sixes are the lengths of "^C\r\n\r\n" and "help\n\r". After the cancel, "help" must
    // be read as a command again and not as an answer.
    EXPECT_EQ(o.substr(0, 2 + Q_DHCP.size() + 6 + 6), "\r\n" + Q_DHCP + "^C\r\n\r\n" + "help\n\r");
    EXPECT_NE(o.find("- display versions"), std::string::npos);
    EXPECT_EQ(ipcfg_step(), 0);
}

TEST_F(Wizard, TheLineFormsOfTheKeyAnswers)
{
    // LOCAL together with SETDIRECTSENDING set to NO is what the wizard shows as Local Remote
    // Mode; the stored DHCP makes an empty second answer go straight to the server question.
    store({{"IPMODE", "LOCAL"}, {"SETDIRECTSENDING", "NO"}, {"IF0DHCP", "DHCP"}});
    ipcfg_set_state(1);
    EXPECT_EQ(shell("\r"), "\r\n" + Q_MODE + " (Local Remote Mode)" + Q_DHCP);
    EXPECT_EQ(shell("\r"), "\r\n" + Q_DHCP + "Y" + Q_KEST);

    // Lines the key filter lets through reach the line forms too.
    static par_args b;
    // Sets the step and hands over a parsed line directly, passing by both the shell and the key
    // filter, so lines such as "q" that could not be typed are covered too.
    auto answer = [&](int state, const char *line) {
        ipcfg_set_state(state);
        std::snprintf(b.line, sizeof b.line, "%s", line);
        par_parse(&b);
        uart_IPCFG_ProcessCharacters(&b);
        return out();
    };
    EXPECT_EQ(answer(1, "3"), Q_DHCP);
    EXPECT_EQ(answer(1, "q"), "\r\n\r\n     error : invalid value" + Q_MODE);
    // A whole word counts by its meaning as N here, so the dialog goes on to the address.
    EXPECT_EQ(answer(2, "no"), Q_IP);
    EXPECT_EQ(answer(2, "q"), "\r\n\r\n     Error: It is not valid." + Q_DHCP);
    EXPECT_EQ(answer(9, "x"), "\r\n     Operation Cancelled...\r\n\r\n" + PROMPT);
    EXPECT_EQ(ipcfg_step(), 0);
}

// ---- save ------------------------------------------------------------------

TEST_F(Wizard, SavingAFixedAddressStoresItAndReboots)
{
    store({{"IF0DHCP", "FIXED"}, {"IF0IPNETMASK", "0.0.0.0"}, {"IF0VLANTAG", "12"}});
    // EXPECT_EXIT runs the session in a child process, which has to end with code 100. Changes it
    // made in memory are lost with it, so everything below is read from files.
    EXPECT_EXIT(shell("nr set\r" "1" "\r" "10.10.10.247\r" "10.10.10.1\r" "\r" "10.10.10.9\r" "del\r" "5\r" "S"),
                ::testing::ExitedWithCode(100), "");
    reload();
    // Mode 1 is stored as a pair, LOCAL with direct sending on; the DHCP test below shows mode 3
    // as REMOTE with it off.
    EXPECT_EQ(setting("IPMODE"), "LOCAL");
    EXPECT_EQ(setting("SETDIRECTSENDING"), "YES");
    EXPECT_EQ(setting("IF0DHCP"), "FIXED");
    EXPECT_EQ(setting("IF0IPADDRESS"), "10.10.10.247");
    EXPECT_EQ(setting("IF0IPGATEWAY"), "10.10.10.1");
    EXPECT_EQ(setting("IF0IPNETMASK"), "255.255.255.0") << "a stored 0.0.0.0 mask becomes the default";
    EXPECT_EQ(setting("KESPIPADDRESS"), "10.10.10.9");
    EXPECT_EQ(setting("IF0VLANTAG"), "<none>");
    EXPECT_EQ(setting("IF0PRIORITYTAG"), "5");
    EXPECT_NE(setting("RESET_01").find("IPCFG_SaveReset ipconfig changed"), std::string::npos);
    auto env = bootenv();
    EXPECT_EQ(env["ipaddr"], "10.10.10.247");
    EXPECT_EQ(env["netmask"], "255.255.255.0");
    EXPECT_EQ(env["gatewayip"], "10.10.10.1");
    EXPECT_EQ(env["serverip"], "10.10.10.2");
}

TEST_F(Wizard, SavingDhcpClearsTheBootEnvironment)
{
    store({{"IF0IPADDRESS", "10.10.10.99"}});
    // "y" skips address, gateway and mask, so three Enters are enough to reach the save question,
    // which takes a small "s" as well.
    EXPECT_EXIT(shell("nr set\r" "3" "y" "\r" "\r" "\r" "s"), ::testing::ExitedWithCode(100), "");
    reload();
    EXPECT_EQ(setting("IPMODE"), "REMOTE");
    EXPECT_EQ(setting("SETDIRECTSENDING"), "NO");
    EXPECT_EQ(setting("IF0DHCP"), "DHCP");
    // The fixed address stays in the settings although the boot environment is zeroed.
    EXPECT_EQ(setting("IF0IPADDRESS"), "10.10.10.99");
    auto env = bootenv();
    EXPECT_EQ(env["ipaddr"], "0.0.0.0");
    EXPECT_EQ(env["netmask"], "0.0.0.0");
    EXPECT_EQ(env["gatewayip"], "0.0.0.0");
    EXPECT_EQ(env["serverip"], "0.0.0.0");
}

TEST_F(Wizard, ALoginLeftAtTheLastQuestionContinuesThere)
{
    ipcfg_set_state(9);
    // The Enter is refused at this step, so it neither saves nor cancels; "i" ends the dialog.
    std::string o = shell("\r" "i");
    const std::string head = "\r\n\r\n\r\n     [Network Configuration]\r\n";
    const std::string tail = Q_SAVE + " I\r\n     Operation Cancelled...\r\n\r\n";
    // Keeps the subtraction below from wrapping and makes sure that something stands between
    // heading and question.
    ASSERT_GT(o.size(), head.size() + tail.size());
    EXPECT_EQ(o.substr(0, head.size()), head);
    EXPECT_EQ(o.substr(o.size() - tail.size()), tail);
    EXPECT_EQ(ipcfg_step(), 0);
}

// ---- view and factory settings ---------------------------------------------

TEST_F(Wizard, NetworkView)
{
    store({{"IF0DHCP", "FIXED"}, {"IF0IPADDRESS", "10.10.10.20"}, {"IF0VLANTAG", "7"}, {"IF0MAC", "02:00:00:00:00:01"}});
    EXPECT_EQ(shell("nr\r"), "nr\n\r\r\n\r\n"
                             " Registration Mode    : Local Mode\r\n"
                             " IP Mode              : Fixed Mode\r\n"
                             " IP Address           : 10.10.10.20\r\n"
                             " Gateway IP Address   : N/A\r\n"
                             " Subnet Mask          : N/A\r\n"
                             " KESP IP Address      : N/A\r\n"
                             " VLAN Tag             : 7\r\n"
                             " PRIORITY Tag         : N/A\r\n"
                             " mac address          : 02:00:00:00:00:01\r\n" +
                                 PROMPT);
    reload();
    // The view reports a missing mode as Local Mode and also writes it, so merely looking changes
    // the store.
    EXPECT_EQ(setting("SETDIRECTSENDING"), "YES") << "a missing mode is stored";

    store({{"IPMODE", "REMOTE"}, {"IF0DHCP", "DHCP"}});
    set_own_ip(htonl(0x0A0A0A05));
    set_router_ip(0);
    set_own_netmask(htonl(0xFFFFFF00));
    std::string o = shell("nr view\r");
    EXPECT_NE(o.find(" Registration Mode    : Remote Mode\r\n IP Mode              : DHCP Mode\r\n"
                     " IP Address           : 10.10.10.5\r\n Gateway IP Address   : N/A\r\n"
                     " Subnet Mask          : 255.255.255.0\r\n"),
              std::string::npos)
        << o;
}

TEST_F(Wizard, FactorySettings)
{
    store({{"IF0IPADDRESS", "10.10.10.99"}, {"BTENABLE", "NO"}});
    const std::string ask = "\r\n All network configurations will be set to default.\r\n"
                            " If select 'Y', it will be reset after setting.\r\n\r\n Proceed? (Y/N) : ";
    // Declining must leave the settings alone, which the address stored above proves.
    EXPECT_EQ(shell("factory\r" "n"), "factory\n\r" + ask + "n\n\r cancelled...\r\n\r\n" + PROMPT);
    EXPECT_EQ(setting("IF0IPADDRESS"), "10.10.10.99");

    EXPECT_EXIT(shell("factory\r" "Y"), ::testing::ExitedWithCode(100), "");
    reload();
    // BTENABLE has nothing to do with the network, so its loss shows that the reset goes beyond
    // what the question announces.
    EXPECT_EQ(setting("IF0IPADDRESS"), "<none>") << "the whole store is cleared";
    EXPECT_EQ(setting("BTENABLE"), "<none>");
    auto env = bootenv();
    // Unlike a DHCP save, which writes zeros, the factory reset puts a complete set of default
    // addresses into the boot environment.
    EXPECT_EQ(env["ipaddr"], "10.10.10.246");
    EXPECT_EQ(env["gatewayip"], "10.10.10.254");
    EXPECT_EQ(env["netmask"], "255.255.255.0");
    EXPECT_EQ(env["serverip"], "10.10.10.2");
}

TEST_F(Wizard, FaultTestCancelled)
{
    // Just the refusal is run, since going on is announced as ending in a restart by the watchdog.
    // The answer is a single key, echoed without Enter.
    EXPECT_EQ(shell("treset\r" "n"), "treset\n\r"
                                     "\r\n *** testing memory accessing violation ***\r\n"
                                     "      system should be restarted by watch-dog timer!\r\n\r\n"
                                     "      Do you want to continue this job? (y/n) : n\r\n"
                                     "Operation is cancelled\r\n" +
                                         PROMPT);
}

} // namespace

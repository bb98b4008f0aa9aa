// The IP configuration wizard ("nr set"), the network view ("nr"), the
// factory settings ("factory") and the fault test ("treset").
#include "console/ipcfg.h"

#include "control/devices.h"
#include "control/startup.h"
#include "runtime/bootenv.h"
#include "runtime/comm.h"
#include "runtime/config.h"
#include "runtime/netif.h"
#include "runtime/print.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>

// Walks the user through nine network questions, one step number at a time, and also holds the
// network view, the factory reset and a deliberate crash. uart_ConfigureSetting opens step 1;
// after that uart_IPCFG_Check judges single keys and may settle a question at once, while whole
// lines go to uart_IPCFG_ProcessCharacters. Both move the step on through the same helpers.
// Answers wait in static buffers, and the wizard writes nothing to the store until
// uart_IPCFG_SaveReset, which commits and reboots. Step and buffers outlive a login, so a pending
// question can be asked again.
static i32 ipcfg_state = 0;

i32 ipcfg_step() { return ipcfg_state; }
void ipcfg_set_state(i32 state) { ipcfg_state = state; }

namespace {

constexpr size_t kField = 32;
// An empty buffer means no answer yet. At saving, an empty address leaves the stored one in force,
// but an empty tag is written out as "no tag".
char cfg_mode[kField], cfg_dhcp[kField], cfg_ip[kField], cfg_gw[kField], cfg_sn[kField], cfg_mp[kField],
    cfg_vtag[kField], cfg_ptag[kField];

// The server address the boot environment gets with a fixed address, and
// the one the factory settings give it.
const char kWizardServer[] = "10.10.10.2";
const char kFactoryServer[] = "10.10.10.2";

// Indexed by step number. Entry 0 is null because step 0 means off, and step 9 has no entry
// because uart_print_ipcfg asks that question, so prompt() accepts 1 to 8 only. Each text must
// start with CR LF, which again() skips.
const char *const kPrompt[] = {
    nullptr,
    "\r\n     Mode(1:Local/2:LocalRemote/3:Remote) : ",
    "\r\n     DHCP (Y/N)             : ",
    "\r\n     IP Address             : ",
    "\r\n     GATEWAY                : ",
    "\r\n     SUBNET MASK            : ",
    "\r\n     KEST IP Address        : ",
    "\r\n     VLAN TAG (0~4094|del)  : ",
    "\r\n     PRIORITY TAG (0~7|del) : ",
};

void prompt(int state) { mt_printf("%s", kPrompt[state]); }

// An invalid answer: its text, then the question without its line break.
void again(int state, const char *text)
{
    mt_printf("%s%s", text, kPrompt[state] + 2);
}

// Cuts the value to 31 characters. The size is not passed, so field must be a buffer of kField
// bytes, and value must not overlap it.
void set(char *field, const char *value) { std::snprintf(field, kField, "%s", value); }

// A stored value, "" when missing (buffers of 32 as the view reads them).
void stored(const char *key, char *out)
{
    out[0] = '\0';
    // Cleared a second time on failure, so that a read which left something in the buffer still
    // yields "".
    if (ConfigGetParam(key, out, kField) != CONFIG_OK)
        out[0] = '\0';
}

// A stored address that does not read as a real one reads as 0.0.0.0.
bool reads_as_zero(const char *text)
{
    u32 a;
    return !ipv4_inet_atoh(text, &a) || a == 0;
}

// Only for steps 1 to 8; tag_answer enters step 9 by itself because that step has no prompt text.
void go(int state)
{
    ipcfg_state = state;
    prompt(state);
}

// Any key but '1' and '2' counts as REMOTE, so callers check for '1' to '3' first.
void choose_mode(char key)
{
    set(cfg_mode, key == '1' ? "LOCAL" : key == '2' ? "LOCALREMOTE" : "REMOTE");
    go(2);
}

void choose_dhcp(bool dhcp)
{
    set(cfg_dhcp, dhcp ? "Y" : "N");
    // With DHCP the steps run 2, 6, 7, 8, 9 and the address, gateway and mask buffers stay empty;
    // with a fixed address they run 2, 3, 4 and so on to 9.
    go(dhcp ? 6 : 3);
}

} // namespace

// Changes no answer and no step, so it can be printed again for a new login. An address without an
// answer is shown from the store.
void uart_print_ipcfg()
{
    mt_printf("\r\n\r\n     [Network Configuration]\r\n");
    if (std::strcmp(cfg_mode, "LOCALREMOTE") == 0)
        mt_printf("     REGISTRATION MODE  : LOCAL REMOTE\r\n");
    else
        mt_printf("     REGISTRATION MODE  : %s\r\n", cfg_mode);
    char v[kField];
    if (cfg_dhcp[0] == 'Y' || cfg_dhcp[0] == 'y') {
        mt_printf("     IP MODE            : DHCP\r\n");
    } else {
        mt_printf("     IP MODE            : FIXED\r\n");
        const struct {
            const char *label, *answer, *key;
        } rows[] = {{"IP Address        ", cfg_ip, "IF0IPADDRESS"},
                    {"GATEWAY           ", cfg_gw, "IF0IPGATEWAY"},
                    {"SUBNET MASK       ", cfg_sn, "IF0IPNETMASK"}};
        for (const auto &r : rows) {
            if (r.answer[0]) {
                mt_printf("     %s : %s\r\n", r.label, r.answer);
            } else {
                stored(r.key, v);
                mt_printf("     %s : %s\r\n", r.label, v);
            }
        }
    }
    if (cfg_mp[0]) {
        mt_printf("     KEST IP Address    : %s\r\n", cfg_mp);
    } else {
        stored("KESPIPADDRESS", v);
        mt_printf("     KEST IP Address    : %s\r\n", v);
    }
    // Tags do not fall back to the store here: an empty buffer at this point is what will be
    // saved, so it shows as N/A.
    if (cfg_vtag[0])
        mt_printf("     VLAN TAG (0~4094)  : %s\r\n", cfg_vtag);
    else
        mt_printf("     VLAN TAG (0~4094)  : N/A\r\n");
    if (cfg_ptag[0])
        mt_printf("     PRIORITY TAG (0~7) : %s\r\n\r\n", cfg_ptag);
    else
        mt_printf("     PRIORITY TAG (0~7) : N/A\r\n");
    mt_printf("\r\n     SAVE&RESET(S) or IGNORE&EXIT(I)? ");
}

namespace {

// Dropping the buffers is enough to undo the wizard, since the store has not been written yet.
void cancel()
{
    mt_printf("\r\n     Operation Cancelled...\r\n\r\n");
    uart_IPCFG_Initialize();
}

void save()
{
    mt_printf("\r\n     Save IP Configuration and Reset.\r\n\r\n");
    uart_IPCFG_SaveReset();
}

// An address answer of states 3 to 6: empty keeps the stored value.
void address_answer(int state, const char *word, bool empty)
{
    struct step {
        char *field;
        const char *key;
        const char *fallback;   // for a stored value reading as 0.0.0.0
        const char *invalid;
    };
    static const step steps[] = {
        {cfg_ip, "IF0IPADDRESS", "10.10.10.246", "  Invalid IP Address\r\n"},
        {cfg_gw, "IF0IPGATEWAY", "0.0.0.0", "  Invalid Gateway Address\r\n"},
        {cfg_sn, "IF0IPNETMASK", "255.255.255.0", "  Invalid Subnet\r\n"},
        {cfg_mp, "KESPIPADDRESS", nullptr, "  Invalid KEST IP\r\n"},
    };
    // The table order follows the step numbers: step 3 picks row 0 (address), step 6 picks row 3
    // (KESPIPADDRESS).
    const step &s = steps[state - 3];
    if (empty) {
        char v[kField];
        stored(s.key, v);
        if (s.fallback && reads_as_zero(v))
            set(v, s.fallback);
        mt_printf("%s", v);
        set(s.field, v);
        go(state + 1);
        return;
    }
    bool ok = uart_check_ipaddr(word) == 1;
    if (ok && state == 5) {
        u32 mask;
        ipv4_inet_atoh(word, &mask);
        ok = ipv4_is_netmask(mask);
    }
    if (!ok) {
        // Neither the step nor the field has changed, so the next line answers the same question.
        again(state, s.invalid);
        return;
    }
    set(s.field, word);
    go(state + 1);
}

// A tag answer of states 7 and 8.
void tag_answer(int state, const char *word, bool empty)
{
    bool vlan = state == 7;
    char *field = vlan ? cfg_vtag : cfg_ptag;
    if (empty) {
        char v[kField];
        stored(vlan ? "IF0VLANTAG" : "IF0PRIORITYTAG", v);
        // Enter keeps the stored tag; when none is stored, the field is cleared and the tag stays
        // unset.
        if (v[0]) {
            mt_printf("%s", v);
            set(field, v);
        } else {
            mt_printf(vlan ? "N/A" : "N/A\r\n");
            field[0] = '\0';
        }
    } else {
        int r = vlan ? uart_check_vlanid(word) : uart_check_ptag(word);
        if (r == 0) {
            again(state, vlan ? "  Invalid VLAN Tag\r\n" : "  Invalid PTag\r\n");
            return;
        }
        // 1 stands for "del", which empties the field so that saving stores no tag. A number is
        // kept as typed, leading zeros included.
        if (r == 1)
            field[0] = '\0';
        else
            set(field, word);
    }
    if (vlan) {
        go(8);
    } else {
        // Set directly instead of through go(), whose prompt table ends at step 8; the summary
        // asks the last question.
        ipcfg_state = 9;
        uart_print_ipcfg();
    }
}

// 1 "del"; 2 a decimal number of at most 31 digits up to max; else 0.
int check_tag(const char *text, u32 max)
{
    if (!text)
        return 0;
    if (strcasecmp(text, "del") == 0)
        return 1;
    size_t n = std::strlen(text);
    // 31 digits are the most a kField buffer can hold beside its terminator.
    if (n == 0 || n > 31)
        return 0;
    u32 v = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        // Once v exceeds max it stops growing, so even 31 digits cannot overflow. With max 4094,
        // "99999" gives 9, 99, 999, 9999 and stays there, and v can never pass 40949.
        if (v <= max)
            v = v * 10 + static_cast<u32>(text[i] - '0');
    }
    return v <= max ? 2 : 0;
}

i32 ipcfg_current() { return ipcfg_state; }

// Tells fault_testC whether the chain has already gone round once. Volatile, so that the compiler
// keeps each read and write.
volatile int g_test_backt = 0;
// An address no page is mapped at.
int *volatile g_fault_address = reinterpret_cast<int *>(8);

} // namespace

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to its source file.
const par_wizard g_ipcfgWizard = {ipcfg_current, uart_IPCFG_Check};

int uart_check_ipaddr(const char *text)
{
    u32 a;
    return ipv4_inet_atoh(text, &a) && a != 0xFFFFFFFFu ? 1 : 0;
}

int uart_check_vlanid(const char *text) { return check_tag(text, 4094); }
int uart_check_ptag(const char *text) { return check_tag(text, 7); }

// Ends the wizard from any step. Clearing the first byte is enough, as the buffers are only read
// as strings.
void uart_IPCFG_Initialize()
{
    ipcfg_state = 0;
    for (char *f : {cfg_mode, cfg_dhcp, cfg_ip, cfg_gw, cfg_sn, cfg_mp, cfg_vtag, cfg_ptag})
        f[0] = '\0';
}

void uart_ConfigureSetting()
{
    // Answers left from an earlier run must go first, or they could show up in the new summary.
    uart_IPCFG_Initialize();
    go(1);
}

void uart_IPCFG_ShowQuestion()
{
    if (ipcfg_state >= 1 && ipcfg_state <= 8)
        prompt(ipcfg_state);
    else if (ipcfg_state == 9)
        uart_print_ipcfg();
}

u8 uart_IPCFG_Check(u8 c)
{
    // Ctrl-C is tested before the step, so it abandons the wizard at whichever question is open.
    if (c == 3) {
        mt_printf("^C\r\n\r\n");
        uart_IPCFG_Initialize();
        return 2;
    }
    switch (ipcfg_state) {
    case 1:
        // A valid digit answers the question without Enter; other keys are refused.
        if (c < '1' || c > '3')
            return 0;
        mt_printf(" %c", c);
        choose_mode(static_cast<char>(c));
        return 2;
    case 2:
        if (c == 'y' || c == 'Y' || c == 'n' || c == 'N') {
            bool dhcp = c == 'y' || c == 'Y';
            mt_printf(dhcp ? " Y" : " N");
            choose_dhcp(dhcp);
            return 2;
        }
        return 0;
    case 3:
    case 4:
    case 5:
    case 6:
        // Only the character set is checked here; address_answer judges the finished text.
        return (c == '.' || std::isdigit(c)) ? 1 : 0;
    case 7:
    case 8:
        // strchr also finds the terminating NUL of its string, so the last test is needed to
        // refuse a zero byte. Letters pass in any order, and check_tag later accepts only the
        // whole word "del".
        return (std::isdigit(c) || std::strchr("delDEL", c)) && c ? 1 : 0;
    case 9:
        if (c == 's' || c == 'S') {
            mt_printf(" S");
            // Does not return, so control never runs on into the test for 'i'.
            save();
        }
        if (c == 'i' || c == 'I') {
            mt_printf(" I");
            cancel();
            return 2;
        }
        return 0;
    default:
        return 1;
    }
}

void uart_IPCFG_ProcessCharacters(par_args *block)
{
    const char *word = block->word[0] ? block->word[0] : "";
    // The shell puts a line feed into word 0 when the user only presses Enter; that mark, not an
    // empty string, means "keep the value".
    bool empty = word[0] == '\n';
    // An answer over 31 characters would be cut by set(), so steps 3 to 8 pass on "" instead;
    // check_tag refuses that for its zero length.
    bool too_long = std::strlen(word) > kField - 1;
    char first = word[0];
    switch (ipcfg_state) {
    case 1:
        if (empty) {
            char mode[kField], direct[kField];
            stored("IPMODE", mode);
            stored("SETDIRECTSENDING", direct);
            // The mode is spread over two keys: LOCAL with YES is local, LOCAL with NO is local
            // remote, and REMOTE stands alone. Any other pair leaves cfg_mode empty, and saving
            // then leaves both keys untouched.
            if (std::strcmp(mode, "LOCAL") == 0 && std::strcmp(direct, "YES") == 0) {
                mt_printf(" (Local Mode)");
                set(cfg_mode, "LOCAL");
            } else if (std::strcmp(mode, "LOCAL") == 0 && std::strcmp(direct, "NO") == 0) {
                mt_printf(" (Local Remote Mode)");
                set(cfg_mode, "LOCALREMOTE");
            } else if (std::strcmp(mode, "REMOTE") == 0) {
                mt_printf(" (Remote Mode)");
                set(cfg_mode, "REMOTE");
            }
            go(2);
        } else if (first >= '1' && first <= '3' && !too_long) {
            choose_mode(first);
        } else {
            mt_printf("\r\n\r\n     error : invalid value");
            prompt(1);
        }
        break;
    case 2:
        if (empty) {
            char dhcp[kField];
            stored("IF0DHCP", dhcp);
            if (std::strcmp(dhcp, "FIXED") == 0) {
                mt_printf("N");
                choose_dhcp(false);
            } else if (std::strcmp(dhcp, "DHCP") == 0) {
                mt_printf("Y");
                choose_dhcp(true);
            }
        } else if ((first == 'y' || first == 'n') && !too_long) {
            // Small letters suffice because the shell lowercases word 0 first; uart_IPCFG_Check
            // sees the raw key and tests both cases.
            choose_dhcp(first == 'y');
        } else {
            mt_printf("\r\n\r\n     Error: It is not valid.");
            prompt(2);
        }
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        address_answer(ipcfg_state, too_long ? "" : word, empty);
        break;
    case 7:
    case 8:
        tag_answer(ipcfg_state, too_long ? "" : word, empty);
        break;
    case 9:
        if (first == 's' && !empty) {
            save();
        } else {
            cancel();
            // Printed here because the shell goes straight back to reading after a wizard line,
            // without a prompt of its own.
            mt_printf("\n\rmain> ");
        }
        break;
    default:
        break;
    }
}

void uart_IPCFG_SaveReset()
{
    // The reverse of the mapping read in step 1: LOCALREMOTE is stored as LOCAL plus NO.
    if (std::strcmp(cfg_mode, "LOCAL") == 0) {
        ConfigSetParam("IPMODE", "LOCAL");
        ConfigSetParam("SETDIRECTSENDING", "YES");
    } else if (std::strcmp(cfg_mode, "LOCALREMOTE") == 0) {
        ConfigSetParam("IPMODE", "LOCAL");
        ConfigSetParam("SETDIRECTSENDING", "NO");
    } else if (std::strcmp(cfg_mode, "REMOTE") == 0) {
        ConfigSetParam("IPMODE", "REMOTE");
        ConfigSetParam("SETDIRECTSENDING", "NO");
    }
    if (cfg_dhcp[0] == 'Y' || cfg_dhcp[0] == 'y') {
        ConfigSetParam("IF0DHCP", "DHCP");
        // Zeroes replace the fixed addresses and the server. The IF0IP keys keep their values, so
        // a later switch to a fixed address can offer them again.
        SetLocalNetwork(0, 0, 0);
        SetLocalServerIP(0);
    } else if (cfg_dhcp[0] == 'N' || cfg_dhcp[0] == 'n') {
        ConfigSetParam("IF0DHCP", "FIXED");
        struct {
            const char *answer, *key, *fallback;
            u32 value;
        } v[] = {{cfg_ip, "IF0IPADDRESS", "10.10.10.246", 0},
                 {cfg_gw, "IF0IPGATEWAY", "0.0.0.0", 0},
                 {cfg_sn, "IF0IPNETMASK", "255.255.255.0", 0}};
        for (auto &f : v) {
            char text[kField];
            if (f.answer[0]) {
                set(text, f.answer);
                ConfigSetParam(f.key, text);
            } else {
                stored(f.key, text);
                // A usable stored address is left alone; only one reading as zero is replaced by
                // the fallback and written back.
                if (reads_as_zero(text)) {
                    set(text, f.fallback);
                    ConfigSetParam(f.key, text);
                }
            }
            u32 host = 0;
            ipv4_inet_atoh(text, &host);
            // ipv4_inet_atoh yields host order, while SetLocalNetwork is given network order, the
            // same form inet_addr returns.
            f.value = htonl(host);
        }
        // The order is address, mask, gateway, which differs from the table above; hence index 2
        // before index 1.
        SetLocalNetwork(v[0].value, v[2].value, v[1].value);
        SetLocalServerIP(inet_addr(kWizardServer));
    }
    if (cfg_mp[0])
        ConfigSetParam("KESPIPADDRESS", cfg_mp);
    // Written even when empty, since an empty string is how "no tag" is stored and how the view
    // recognises it.
    ConfigSetParam("IF0VLANTAG", cfg_vtag);
    ConfigSetParam("IF0PRIORITYTAG", cfg_ptag);
    // Has to come after the last ConfigSetParam and before the reset, from which this function
    // does not come back.
    ConfigCommit();
    ipcfg_state = 0;
    watchdog_enable();
    set_watchdog_switch(0);
    reset_gw("IPCFG_SaveReset ipconfig changed");
}

// ---- the network view ------------------------------------------------------

void uart_NRDisplay()
{
    char v[kField], w[kField];
    mt_printf("\r\n\r\n");
    stored("IPMODE", v);
    if (std::strcmp(v, "REMOTE") == 0) {
        mt_printf(" Registration Mode    : Remote Mode\r\n");
    } else if (ConfigGetParam("SETDIRECTSENDING", w, sizeof w) != CONFIG_OK) {
        // Viewing can change the store: a missing key is set to YES and committed, and the mode
        // line appears only if that write succeeded.
        if (ConfigSetParam("SETDIRECTSENDING", "YES") == CONFIG_OK) {
            mt_printf(" Registration Mode    : Local Mode\r\n");
            ConfigCommit();
        }
    } else if (std::strcmp(w, "NO") == 0) {
        mt_printf(" Registration Mode    : Local Remote Mode\r\n");
    } else {
        mt_printf(" Registration Mode    : Local Mode\r\n");
    }

    // Without a stored IF0DHCP the view assumes a fixed address and leaves out the mode line; any
    // value other than FIXED counts as DHCP.
    bool fixed = true;
    if (ConfigGetParam("IF0DHCP", v, sizeof v) == CONFIG_OK) {
        fixed = std::strcmp(v, "FIXED") == 0;
        mt_printf(fixed ? " IP Mode              : Fixed Mode\r\n" : " IP Mode              : DHCP Mode\r\n");
    }
    const struct {
        const char *label, *key;
        u32 live;
    } rows[] = {{" IP Address           : ", "IF0IPADDRESS", own_ip()},
                {" Gateway IP Address   : ", "IF0IPGATEWAY", router_ip()},
                {" Subnet Mask          : ", "IF0IPNETMASK", own_netmask()}};
    for (const auto &r : rows) {
        if (!fixed) {
            const u8 *b = reinterpret_cast<const u8 *>(&r.live);
            if (r.live)
                mt_printf("%s%d.%d.%d.%d\r\n", r.label, b[0], b[1], b[2], b[3]);
            else
                mt_printf("%sN/A\r\n", r.label);
        } else if (ConfigGetParam(r.key, v, sizeof v) == CONFIG_OK) {
            mt_printf("%s%s\r\n", r.label, v);
        } else {
            mt_printf("%sN/A\r\n", r.label);
        }
    }
    if (ConfigGetParam("KESPIPADDRESS", v, sizeof v) == CONFIG_OK)
        mt_printf(" KESP IP Address      : %s\r\n", v);
    else
        mt_printf(" KESP IP Address      : N/A\r\n");
    stored("IF0VLANTAG", v);
    mt_printf(v[0] ? " VLAN Tag             : %s\r\n" : " VLAN Tag             : N/A\r\n", v);
    stored("IF0PRIORITYTAG", v);
    mt_printf(v[0] ? " PRIORITY Tag         : %s\r\n" : " PRIORITY Tag         : N/A\r\n", v);
    if (ConfigGetParam("IF0MAC", v, sizeof v) == CONFIG_OK)
        mt_printf(" mac address          : %s\r\n", v);
    else
        mt_printf(" mac address has not been set.\r\n");
}

// ---- factory settings ------------------------------------------------------

void uart_FactorySetting()
{
    mt_printf("\r\n All network configurations will be set to default.\r\n");
    mt_printf(" If select 'Y', it will be reset after setting.\r\n\r\n");
    mt_printf(" Proceed? (Y/N) : ");
    u8 c = 0;
    // No key was read, so the settings stay as they are.
    if (par_waitkey(0, &c) != 0)
        return;
    mt_printf("%c\n\r", c);
    if (c == 'y' || c == 'Y')
        set_default_and_display();
    else
        mt_printf(" cancelled...\r\n\r\n");
}

void set_default_and_display()
{
    ConfigSetParam("IPMODE", "LOCAL");
    ConfigSetParam("SETDIRECTSENDING", "YES");
    ConfigSetParam("IF0DHCP", "FIXED");
    ConfigSetParam("IF0IPGATEWAY", "10.10.10.254");
    ConfigSetParam("IF0IPNETMASK", "255.255.255.0");
    ConfigSetParam("KESPIPADDRESS", "10.10.10.2");
    ConfigSetParam("IF0VLANTAG", "");
    ConfigSetParam("IF0PRIORITYTAG", "");
    setbootenv("gatewayip", "10.10.10.254");
    setbootenv("netmask", "255.255.255.0");
    ConfigSetParam("IF0IPADDRESS", "10.10.10.246");
    setbootenv("ipaddr", "10.10.10.246");
    SetLocalServerIP(inet_addr(kFactoryServer));
    ConfigCommit();

    char ip[kField];
    std::memset(ip, 0, sizeof ip);
    // Read back from the store before ConfigClearAll clears it. The other lines of the table are
    // fixed texts and must be changed together with the values set above.
    ConfigGetParam("IF0IPADDRESS", ip, sizeof ip);
    mt_printf("\r\n ==============================\r\n");
    mt_printf("   Mode     : LOCAL\r\n");
    mt_printf("   DHCP     : DIABLED\r\n");
    mt_printf("   IP       : %s\r\n", ip);
    mt_printf("   GATEWAY  : 10.10.10.254\r\n");
    mt_printf("   SUBNET   : 255.255.255.0\r\n");
    mt_printf("   KEST IP  : 10.10.10.2\r\n");
    mt_printf("   VLAN ID  : N/A\r\n");
    mt_printf("   VLAN PRI : N/A\r\n");
    mt_printf(" ==============================\r\n");
    mt_printf("\r\n rebooting...\r\n\r\n");
    vm_DataSleep(500);
    ConfigClearAll();
    vm_DataSleep(500);
    watchdog_enable();
    set_watchdog_switch(0);
    reset_gw("set_default_and_display");
}

// ---- fault test ------------------------------------------------------------

// Six calls deep, so that the crash report shows a nested chain.
void fault_testA();

// The first pass sets the flag and starts the chain again, the second goes on to the fault: A, B,
// C, A, B, C.
__attribute__((noinline)) void fault_testC()
{
    if (g_test_backt == 0) {
        g_test_backt = 1;
        fault_testA();
    }
    *g_fault_address = 0;   // the memory-access fault
}

__attribute__((noinline)) void fault_testB()
{
    fault_testC();
    // A volatile access after the call keeps the compiler from turning the call into a jump, which
    // would remove this function's frame from the chain.
    g_test_backt = g_test_backt + 0;
}

__attribute__((noinline)) void fault_testA()
{
    fault_testB();
    g_test_backt = g_test_backt + 0;
}

void uart_FaultTest(par_args *)
{
    mt_printf("\r\n *** testing memory accessing violation ***\r\n");
    mt_printf("      system should be restarted by watch-dog timer!\r\n\r\n");
    mt_printf("      Do you want to continue this job? (y/n) : ");
    u8 c = 0;
    if (par_waitkey(0, &c) != 0)
        return;
    mt_printf("%c\r\n", c);
    if (c != 'y' && c != 'Y') {
        mt_printf("Operation is cancelled\r\n");
        return;
    }
    mt_printf("After a few time, system will be restarted...\r\n");
    vm_DataSleep(2000);
    // With the flag still set from an earlier run the chain would be three calls deep instead of
    // six.
    g_test_backt = 0;
    fault_testA();
}

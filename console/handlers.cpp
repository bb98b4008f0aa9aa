// The remaining console handlers: web password, DSP log
// level and statistics, null packets, manual registration, the DSP's "ud"
// trace, the PHY link, polling counters, prompt-set removal.
#include "console/cmds.h"
#include "console/mnt.h"
#include "console/par.h"

#include "board/paths.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/diag.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/registration.h"
#include "control/startup.h"
#include "mail/smtp.h"
#include "runtime/config.h"
#include "runtime/netif.h"
#include "runtime/phy.h"
#include "runtime/print.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// ---- web password ----------------------------------------------------------

void mnt_ClearWebPw(par_args *)
{
    mt_printf("Are you sure to clear Web Password? (y/n) : ");
    u8 c = 0;
    // Without a key the command ends with nothing changed.
    if (par_waitkey(0, &c) != 0)
        return;
    mt_printf("%c\n\r", c);
    if (c == 'y' || c == 'Y') {
        // The hook may be unbound; the stored password is changed either way.
        if (g_mntServices.web_auth_off)
            g_mntServices.web_auth_off();
        ConfigSetParam("$PWVAL", "");
        ConfigCommit();
        mt_printf("Web password cleared successfully\n\r");
    } else {
        mt_printf("Operation is cancelled\n\r");
    }
}

// ---- DSP log level and statistics ------------------------------------------

void set_dbg_level(par_args *block)
{
    static const char *const kLevel[] = {"",        "[INFO]",  "[DEBUG]",   "[PACKET]",
                                         "[WARN]",  "[ALWYS]", "[USERDBG]", "[NODBG]"};
    if (block->count < 2) {
        set_dbgmode(0, 6);
        mt_printf("\r\n vdl log blocked\r\n");
        return;
    }
    const char *w = block->word[1];
    // Accepts exactly one digit, which keeps the index inside kLevel: "17" fails on its second
    // character, and an empty word fails on the first before the second is read.
    if (w[0] < '1' || w[0] > '7' || w[1] != '\0')
        return;
    u8 level = static_cast<u8>(w[0] - '0');
    set_dbgmode(0, level);
    mt_printf("\r\n set dbg level to %s\r\n", kLevel[level]);
    mt_printf("\r\n");
}

void uart_ShowDspStat(par_args *block)
{
    // The count includes the command word, so "dsp stat 3 1" has four.
    if (block->count != 4 || std::strcmp(block->word[1], "stat") != 0)
        return;
    mt_printf("\r\n\r\n");
    int channel = std::atoi(block->word[2]);
    int mask = std::atoi(block->word[3]);
    // Channels count from 1 here, so text that atoi turns into 0 is refused too.
    if (channel < 1 || channel > 8)
        return;
    // The two low bits choose the listings independently: 1 prints p1, 2 prints p2 and 3 prints
    // both.
    if (mask & 1) {
        mt_printf("--- voip statistics [ch%d, p1] ---\n\r", channel);
        va_StatisticsVoipCombinedVoice(static_cast<u32>(channel), 16);
    }
    if (mask & 2) {
        mt_printf("--- voip statistics [ch%d, p2] ---\n\r", channel);
        va_StatisticsVoipCombinedVoice(static_cast<u32>(channel), 1);
    }
}

// The voice engine's listings and removals are bound by the composition root
// once they exist.
void uart_Directory(par_args *block)
{
    if (block->count == 2 && g_mntServices.list_dir)
        g_mntServices.list_dir(block->word[1]);
}

void uart_Shows(par_args *block)
{
    if (g_mntServices.show_params)
        g_mntServices.show_params(block->word[1]);
}

void uart_CatFile(par_args *block)
{
    // Two words mean a path, three a name and a number. An unbound hook makes the command do
    // nothing.
    if (block->count == 2 && g_mntServices.cat_file_path)
        g_mntServices.cat_file_path(block->word[1]);
    else if (block->count == 3 && g_mntServices.cat_file)
        g_mntServices.cat_file(block->word[1], static_cast<u16>(char2num(block->word[2])));
}

void uart_RmFile(par_args *block)
{
    const mnt_services &s = g_mntServices;
    if (block->count == 2) {
        // Tested before the path form, so "sall" is never passed on as a path, even when
        // remove_file is unbound.
        if (std::strcmp(block->word[1], "sall") == 0) {
            if (s.remove_file)
                s.remove_file("sall", 0);
        } else if (s.remove_file_path) {
            s.remove_file_path(block->word[1]);
        }
    } else if (block->count == 3 && s.remove_file) {
        if (std::strcmp(block->word[2], "all") == 0) {
            s.remove_file(block->word[1], 0);
        } else {
            const u16 n = static_cast<u16>(char2num(block->word[2]));
            // 0 is the number that "all" sends, so a word that converts to 0 must stop here, or a
            // typing slip would make the same call as "all".
            if (n != 0)
                s.remove_file(block->word[1], n);
        }
    }
}
void mnt_ShowVstat(par_args *block)
{
    if (block->count == 3 && g_mntServices.voice_stat) {
        int channel = std::atoi(block->word[1]);
        // Channels run from 0 to 7 here, unlike the 1 to 8 of uart_ShowDspStat, so a word without
        // digits counts as channel 0.
        if (channel >= 0 && channel <= 7)
            g_mntServices.voice_stat(channel, std::atoi(block->word[2]));
    }
    mt_printf("\r\n");
}

// ---- null packets and registration -----------------------------------------

void uart_SetNullPackets(par_args *block)
{
    if (block->count < 2 || static_cast<u16>(char2num(block->word[1])) == 0)
        return;
    // The word is stored as typed, not the number checked above, and is committed only if the
    // configuration accepted it.
    if (ConfigSetParam("NULLPACKET", block->word[1]) == CONFIG_OK)
        ConfigCommit();
}

void manual_send_regmsg(par_args *block)
{
    // Relies on the command table's gate for the presence of word[1].
    u8 n = static_cast<u8>(char2num(block->word[1]));
    if (registered()) {
        mt_printf("\r\n!!already registered status!!\r\n");
    } else if (link_status()) {
        mt_printf("\r\n!!send registration message manually!!\r\n");
        // Any value other than 0 is sent as 1. This is reached only while unregistered and with
        // the link up.
        send_kalip_regmsg(n ? 1 : 0, 0);
    } else {
        mt_printf("\r\n!!link status - disconnected!!\r\n");
    }
}

// ---- the DSP's "ud" trace --------------------------------------------------

namespace {

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast matters: tolower is undefined for a negative char other than EOF.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

int ud_get_macaddress(const char *text, u8 *mac)
{
    // Checked first, because the loop reads text[0] to text[11] without looking for the end.
    if (std::strlen(text) != 12) {
        mt_printf("   check mac address value(length)!\r\n");
        return -1;
    }
    for (int i = 0; i < 6; i++) {
        int hi = hex(text[2 * i]), lo = hex(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            mt_printf("   check mac address value!\r\n");
            return -1;
        }
        // Joins two digits into a byte: "a4" gives 10 << 4 | 4, which is 0xa4. When a later pair
        // is bad, the bytes before it have already been written to mac.
        mac[i] = static_cast<u8>(hi << 4 | lo);
    }
    mac[6] = 0;
    return 0;
}

// ---- PHY link --------------------------------------------------------------

static void physet_help() { mt_printf("\r\n [usage] linkset speed(10/100) (half/full)\r\n"); }

void mnt_physet(par_args *block)
{
    if (block->count != 3) {
        physet_help();
        return;
    }
    char speed[128], duplex[128];
    // Works on copies, so lowering the case leaves the argument block as it was. A word too long
    // for the buffer is cut and still matches no keyword.
    std::snprintf(speed, sizeof speed, "%s", block->word[1]);
    std::snprintf(duplex, sizeof duplex, "%s", block->word[2]);
    for (char *p : {speed, duplex})
        for (; *p; p++)
            *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    bool s10 = std::strcmp(speed, "10") == 0, s100 = std::strcmp(speed, "100") == 0;
    bool half = std::strcmp(duplex, "half") == 0, full = std::strcmp(duplex, "full") == 0;
    if ((!s10 && !s100) || (!half && !full)) {
        physet_help();
        return;
    }
    // The last two arguments are duplex and speed, so "100 half" calls SetEthLink(1, 0, 0, 1). The
    // second is 0 for a fixed setting, where mnt_physet_auto passes 1.
    SetEthLink(1, 0, half ? 0 : 1, s10 ? 0 : 1);
    ConfigCommit();
}

void mnt_physet_auto()
{
    SetEthLink(1, 1, 0, 0);
    ConfigCommit();
}

void mnt_physet_show() { mnt_printLink(1); }

// ---- polling counters and prompt sets --------------------------------------

void mnt_polling_cnt()
{
    mt_printf("==== polling count ====  \r\n");
    mt_printf("g_wEventPolling : %d \r\n", event_poll_ticks());
    mt_printf("g_wkesp_polling : %d \r\n", kesp_poll_ticks());
}

void remove_prompt_messages(const char *word)
{
    if (std::strcmp(word, "all") == 0) {
        for (int set = 1; set <= 6; set++)
            remove_ppt_messages(set);
        // The second character must be the end of the word, so "12" is not taken for set 1.
        mt_printf("remove all prompt data (1~6)\r\n");
    } else if (word[0] >= '1' && word[0] <= '6' && word[1] == '\0') {
        remove_ppt_messages(word[0] - '0');
        mt_printf("remove all prompt data %c\r\n", word[0]);
    } else {
        return;
    }
    // Sent once after a removal, not once per set; a word that names no set has returned before
    // this. Missing files are passed over, so it is sent even if the set was already empty.
    send_prompt_version_event();
}

void lldpcmd_process(par_args *block)
{
    // The hook receives the words with the command itself at index 0, and the count includes it.
    if (g_mntServices.lldp_command)
        g_mntServices.lldp_command(block->count, block->word);
}

// Handlers of the call server's channel orders. The voice path and the
// play and record engines need a DSP connection on the channel; without
// one an order is refused.
#include "channel/channel.h"
#include "channel/mailq.h"

#include <fcntl.h>
#include <unistd.h>

#include <bitset>
#include <cstdio>
#include <cstring>

#include "board/paths.h"
#include "control/kalipmsg.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

static bool _Opens(const char *path)
{
    const i32 fd = VmFileOpen(path, 0);
    if (fd < 0)
        return false;
    VmFileClose(fd);
    return true;
}


u8 check_preamble_msg(const char *path)
{
    return path && _Opens(path) ? 1 : 0;
}

void process_channel_state(u16 length, u8 *elements)
{
    u8 answer[ORZ_MAX_CHANNEL] = {};
    // Request bytes beyond the eighth are not looked at.
    const u32 n = length < ORZ_MAX_CHANNEL ? length : ORZ_MAX_CHANNEL;
    // A released play's thread ends it on its own: the answer does not wait.
    for (u8 ch = 0; ch < n; ch++) {
        const u8 req = elements[ch];
        if (req == 1) {
            if (orz_chan[ch].state != CH_IDLE)
                init_orz_chan_state(ch);
            answer[ch] = 1;
        } else {
            answer[ch] = orz_chan[ch].state == CH_IDLE ? 1 : req;
        }
    }
    orz_send_event_to_kesp(0, KLP_EVT_CHANNEL_STATE, sizeof answer, answer);
}

void check_message_exist(u8 ch, u8 *order)
{
    u8 type, lang;
    const u16 num = get_msg_type_lang(order, &type, &lang);
    char p1[48] = {0}, p2[48] = {0};
    if (type == MSG_TYPE_PROMPT) {
        orz_prompt_path(p1, sizeof p1, lang, num);
    } else if (type == MSG_TYPE_GREETING) {
        snprintf(p1, sizeof p1, "/mnt/nand1/msg/%d_%d.sys", lang, num);
        snprintf(p2, sizeof p2, "/mnt/nand2/%d_%d.sys", lang, num);
    } else if (type == MSG_TYPE_USER) {
        snprintf(p1, sizeof p1, "/mnt/nand1/msg/%d.usr", num);
        snprintf(p2, sizeof p2, "/mnt/nand2/%d.usr", num);
    }
    u8 answer = static_cast<u8>(type * 16);
    if ((p1[0] && _Opens(p1)) || (p2[0] && _Opens(p2)))
        answer++;
    orz_send_event_to_kesp(ch, KLP_EVT_MESSAGE_EXIST, 1, &answer);
}

u8 check_all_ppt_exist(u8 ch, u8 set)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return 0;
    const orz_chan_rec &c = orz_chan[ch];
    const u32 count = c.prompt_cnt < ORZ_PROMPT_LIST_MAX ? c.prompt_cnt : ORZ_PROMPT_LIST_MAX;
    // A prompt that recurs in the sentence (digits, silences) is opened once.
    std::bitset<65536> seen;
    char path[48];
    for (u32 i = 0; i < count; i++) {
        const u16 n = c.prompt_list[i];
        if (seen.test(n))
            continue;
        seen.set(n);
        orz_prompt_path(path, sizeof path, set, n);
        if (!_Opens(path))
            return 0;
    }
    return 1;
}

void del_msg_of_station(u8 ch, u8 *order)
{
    const u16 len = static_cast<u16>((order[1] << 8) | order[2]);
    const u8 *first = search_ie(order + 3, KLP_MSG_IE_FIRST_STATION, len),
             *last = search_ie(order + 3, KLP_MSG_IE_LAST_STATION, len);
    if (!first || !last || kalip_ie_value_len(order + 3, len, first) < 2 ||
        kalip_ie_value_len(order + 3, len, last) < 2)
        return;
    const u16 a = static_cast<u16>(first[2] << 8 | first[3]), b = static_cast<u16>(last[2] << 8 | last[3]);
    if (a != 0 && b != 0 && g_channel_mail.delete_operation_maint)
        g_channel_mail.delete_operation_maint(ch, a, b, 0);
}


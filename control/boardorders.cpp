// Board-level orders: the board status and the LED flash.
#include "control/boardorders.h"

#include <arpa/inet.h>

#include <cstring>
#include <initializer_list>

#include "channel/channel.h"
#include "control/callid.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/startup.h"
#include "prompts/prompts.h"

u16 g_wlocal_rtpport[8];
u16 g_nation;

static u32 _PutPorts(u8 *p, u8 id, u16 base)
{
    u32 o = 0;
    p[o++] = id;
    p[o++] = 40;
    for (u8 ch = 1; ch <= 8; ch++) {
        const u16 port = static_cast<u16>(base + 4 * (ch - 1));
        p[o++] = ch;
        p[o++] = static_cast<u8>(port >> 8);
        p[o++] = static_cast<u8>(port);
        p[o++] = 0xFF;
        p[o++] = 0xFF;
    }
    return o;
}

u16 build_vstatus_msg(u8 *out)
{
    for (u8 ch = 0; ch < 8; ch++)
        g_wlocal_rtpport[ch] = htons(static_cast<u16>(8002 + 4 * ch));
    check_ppt_versions();

    u32 o = 0;
    out[o++] = 6;
    out[o++] = 1;
    out[o++] = 7;
    o += _PutPorts(out + o, 23, 8002);
    o += _PutPorts(out + o, 24, 8003);
    out[o++] = 1;
    out[o++] = 6;
    memcpy(out + o, g_macaddr, 6);
    o += 6;
    out[o++] = 2;
    out[o++] = 4;
    const u32 ip = ntohl(g_local_ip);
    out[o++] = static_cast<u8>(ip >> 24);
    out[o++] = static_cast<u8>(ip >> 16);
    out[o++] = static_cast<u8>(ip >> 8);
    out[o++] = static_cast<u8>(ip);
    out[o++] = 7;
    out[o++] = 2;
    out[o++] = static_cast<u8>(KALIP_PORT >> 8);
    out[o++] = static_cast<u8>(KALIP_PORT);
    out[o++] = 8;
    out[o++] = 1;
    out[o++] = 8;
    out[o++] = 12;
    out[o++] = 4;
    for (int i : {0, 2, 3, 4})
        out[o++] = static_cast<u8>(g_ascVersion[i]);
    out[o++] = 55;
    out[o++] = 11;
    memcpy(out + o, g_ascRevDate, 11);
    o += 11;
    out[o++] = 67;
    out[o++] = 1;
    out[o++] = 8;
    out[o++] = 15;
    out[o++] = 48;
    const char *const texts[6] = {g_str_ppt1, g_str_ppt2, g_str_ppt3,
                                  g_str_ppt4, g_str_ppt5, g_str_ppt6};
    const u16 codes[6] = {g_ppt_ncode1, g_ppt_ncode2, g_ppt_ncode3,
                          g_ppt_ncode4, g_ppt_ncode5, g_ppt_ncode6};
    for (int s = 0; s < 6; s++) {
        for (int i : {0, 1, 6, 7, 8, 9})
            out[o++] = static_cast<u8>(texts[s][i]);
        out[o++] = static_cast<u8>(codes[s] >> 8);
        out[o++] = static_cast<u8>(codes[s]);
    }
    out[o++] = 57;
    out[o++] = 1;
    svc_switch = read_svc_switch();
    out[o++] = svc_switch;
    out[o++] = 127;
    out[o++] = 3;
    out[o++] = 0x03;
    out[o++] = 0x01;
    out[o++] = 0x01;
    return static_cast<u16>(o);
}

void send_vstatus_msg()
{
    u8 list[200];
    const u16 len = build_vstatus_msg(list);
    send_kalip_msg(g_call_id[0], 0x00, len, list, str_kesp_ipaddr);
}

void process_led_flash(u8 on)
{
    // A playing or recording channel keeps its own LEDs.
    for (const orz_chan_rec &c : orz_chan) {
        if (c.state != CH_IDLE) {
            req_led_flash = 0;
            return;
        }
    }
    if (on) {
        led_once_flag = 1;
        req_led_flash = 1;
    } else {
        req_led_flash = 0;
    }
}

u8 how_many_idle_ch()
{
    u8 n = 0;
    for (const orz_chan_rec &c : orz_chan)
        if (c.state == CH_IDLE)
            n++;
    return n;
}

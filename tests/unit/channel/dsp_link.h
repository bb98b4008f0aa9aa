// Channel tests against the in-process DSP that also read what the board
// sends the call server: the library and device set up as start-up leaves
// them, and the board's events taken off the PROT_TX queue.
#pragma once
#include <cstdio>
#include <cstring>
#include <vector>

#include "channel/channel.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/tracker.h"
#include "channel/voicepath.h"
#include "control/callid.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl_priv.h"
#include "tests/unit/channel/chan_env.h"

struct SentEvent {
    u8 code;
    u32 callid;
    std::vector<u8> data;
};

class ChanDspLink : public ChanDsp {
protected:
    i32 events = -1;
    void SetUp() override
    {
        ChanDsp::SetUp();
        ASSERT_EQ(ptMsgQInitialize(), 0);
        events = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV_NB, 1);
        g_main_msgq_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
        snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");
        for (u32 k = 0; k < 9; k++) g_call_id[k] = 0x10203040u + k;
    }
    // The library, the device and its addresses, as start-up leaves them.
    void dsp()
    {
        const u8 ip[4] = {10, 10, 10, 246};
        std::memcpy(&g_local_ip, ip, 4);
        open();
        GlobalInit();
        ASSERT_EQ(VDL_SetEthMac(0, 1, g_macaddr, aucDesMacAddr1_g, nullptr), 0);
        ASSERT_EQ(VDL_SetDeviceIPAddr(0, &stIPAddrInfo1_g, nullptr), 0);
        std::memset(g_connected_rxtx, 0, sizeof g_connected_rxtx);
    }
    u16 msp(u8 ch) { return DMGR_GetConnection(ch) ? DMGR_GetConnection(ch)->usMSPChnlId : 0xFFFF; }
    // The events the board sent since the last call.
    std::vector<SentEvent> sent()
    {
        std::vector<SentEvent> out;
        u8 buf[1024];
        while (ptMsgQReceive(events, buf, sizeof buf) > 0) {
            u32 sub = 0;
            const u8 *p1 = nullptr, *p2 = nullptr;
            u16 l1 = 0, l2 = 0;
            if (ptMsgQGetParamType3(buf, &sub, &p1, &l1, &p2, &l2) == 0 && p2 && l2 >= KLP_HDR_LEN) {
                u32 id;
                std::memcpy(&id, p2, 4);
                out.push_back({p2[KLP_CODE], id, std::vector<u8>(p2 + KLP_HDR_LEN, p2 + l2)});
            }
        }
        return out;
    }
};

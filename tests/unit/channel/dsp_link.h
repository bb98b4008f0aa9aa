// Channel tests against the in-process DSP that also read what the board
// sends the call server: the library and device set up as start-up leaves
// them, and the board's events taken off the PROT_TX queue.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/tracker.h"
#include "channel/voicepath.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl_priv.h"
#include "tests/unit/channel/board_out.h"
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
        main_state().queue_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
        snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");
        for (u32 k = 0; k < 9; k++) callid_state().call_id[k] = 0x10203040u + k;
    }
    // The library, the device and its addresses, as start-up leaves them.
    void dsp()
    {
        const u8 ip[4] = {10, 10, 10, 246};
        u32 ownIp;
        std::memcpy(&ownIp, ip, 4);
        set_own_ip(ownIp);
        open();
        GlobalInit();
        ASSERT_EQ(VDL_SetEthMac(0, 1, own_mac(), aucDesMacAddr1_g, nullptr), 0);
        ASSERT_EQ(VDL_SetDeviceIPAddr(0, &dsp_ip_addr_info(), nullptr), 0);
        for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) chan_clear_rxtx(k);
    }
    u16 msp(u8 ch) { return DMGR_GetConnection(ch) ? DMGR_GetConnection(ch)->usMSPChnlId : 0xFFFF; }
    // The events the board sent since the last call.
    std::vector<SentEvent> sent()
    {
        std::vector<SentEvent> out;
        take_events(events, [&](u32 id, u8 code, std::vector<u8> data) { out.push_back({code, id, std::move(data)}); });
        return out;
    }
    // Data of the events of a code, waited for until count of them came.
    std::vector<std::vector<u8>> wait_events(u8 code, size_t count, u32 ms)
    {
        std::vector<std::vector<u8>> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            for (auto &e : sent())
                if (e.code == code) got.push_back(e.data);
            if (got.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return got;
    }
};

// Plays against the DSP: the voice volumes in the board root, then the DSP
// as start-up leaves it.
class ChanDspPlay : public ChanDspLink {
protected:
    void SetUp() override
    {
        ChanDspLink::SetUp();
        for (const char *d : {"/mnt", "/mnt/nand1", "/mnt/nand1/msg", "/mnt/nand2"}) mkdir((root + d).c_str(), 0755);
        dsp();
    }
};

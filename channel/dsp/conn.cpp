// DSP start-up, the device's packet routing defaults, and the DSP
// connection of each port (connection id = port).
#include "channel/dsp/conn.h"

#include <cstdio>
#include <cstring>

#include "board/relay.h"
#include "board/shell.h"
#include "channel/chanrec.h"
#include "channel/dsp/diag.h"
#include "channel/dsp/passthru.h"
#include "channel/dsp/query.h"
#include "channel/dsp/relay.h"
#include "channel/dsp/tracker.h"
#include "channel/mcast.h"
#include "channel/stats.h"
#include "runtime/trace.h"
#include "control/devices.h"
#include "control/startup.h"
#include "runtime/print.h"

static const u32 g_uiDevID = 0;
static u32 g_ucFlag = 0;   // creation mode: 0, synchronous
static u8 TimeSlot_kesp[33] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,   // TDM time slot of each port
                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 0};
const u8 astTdmSetupParams_g[24] = {0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                                    0x00, 0x00, 0x20, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const u8 aucDesMacAddr1_g[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
static i32 g_lastLanId = -1;
// Set to 1 when a port's trace redirect is applied at creation, so that the destroy knows to undo
// it.
static u8 g_udsetch[8];
static u8 g_ud_dir = 1;

u32 dsp_dev_id() { return g_uiDevID; }
i32 last_lan_id() { return g_lastLanId; }
void set_last_lan_id(i32 nif) { g_lastLanId = nif; }
u8 ud_applied(u8 port) { return g_udsetch[port]; }
u8 ud_trace_dir() { return g_ud_dir; }
void set_ud_trace_dir(u8 dir) { g_ud_dir = dir; }

namespace {

// A pending request counts as success, since it has been accepted and finishes later.
bool ok(i32 r) { return r == 0 || r == VDL_REQ_PENDING; }

// Writes words from command offset 8 of a device entry and sends it.
void send_words(u8 index, std::initializer_list<u16> words)
{
    // The first word lands at offset 8 and each next one two bytes on, so a list of three fills
    // bytes 8 to 13.
    passthru_patch_send(PT_DEVICE, index, [&](PassThruEntry &e) {
        u32 off = 8;
        for (u16 w : words) {
            e.put16(off, w);
            off += 2;
        }
    });
}

void send_port_range(u16 lo, u16 hi)
{
    send_words(33, {0x0901, 1, 2, 0, 0xFFFF, 0, lo, 0, hi, 1, 5, 1, 0});
}

} // namespace

// Swaps the two bytes: 0x1234 becomes 0x3412.
u16 msp_intSwap(u16 x) { return (u16)(x << 8 | x >> 8); }

void set_dbgmode(u8 module, u8 level) { UT_SetDebugLevel(module, level); }

u8 vdl_select_mch(u8 n) { return n == 0 ? 2 : n == 1 ? 3 : 255; }

void mc_receive()
{
    Set_PassThru_Cmd_Device(21);
    Set_PassThru_Cmd_Device(23);
}

i32 vdl_selectNIF(u32 nif)
{
    static const u16 code[6] = {1, 2, 5, 16, 17, 18};
    // A repeated selection succeeds without sending anything. This depends on g_lastLanId matching
    // what the device was last told, so a selection sent by another way must be recorded through
    // set_last_lan_id.
    if ((i32)nif == g_lastLanId) return 0;
    if (nif > 5) return -1;
    g_lastLanId = (i32)nif;
    // Interface 2 maps to code 5, the one code whose second word is 1, so it sends 5, 1, 0.
    // Interface 3 sends 16, 0, 0.
    send_words(50, {code[nif], (u16)(code[nif] == 5 ? 1 : 0), 0});
    return 0;
}

i32 vdl_setDefaultDest(u8 nif, i32 d)
{
    // The destination command carries no interface number, so the interface has to be selected
    // before it is sent. The other routing helpers below rely on the same order.
    vdl_selectNIF(nif);
    send_words(48, {(u16)d, (u16)(d == 5 ? 1 : 0), 0});
    return 0;
}

i32 vdl_setDefaultPktDest(u8 nif, i32 t, i32 d)
{
    vdl_selectNIF(nif);
    send_words(49, {(u16)t, (u16)d, (u16)(d == 5 ? 1 : 0), 0});
    return 0;
}

i32 vdl_setupRtpPortRange(u8 nif, u16 lo, u16 hi)
{
    vdl_selectNIF(nif);
    send_port_range(lo, hi);
    return 0;
}

i32 vdl_pktRuleConfigDestIpUdpPort(u8 nif, u32 ip, u16 lo, u16 hi)
{
    vdl_selectNIF(nif);
    const u16 h = (u16)(ip >> 16), l = (u16)ip;
    send_words(33, {0x0301, 1, 16, 0xFFFF, 0xFFFF, h, l, h, l, 2, 0x0900, 0, 0});
    // The port range goes out as a second command through the same device entry, 33, after the
    // address.
    send_port_range(lo, hi);
    return 0;
}

void Vdl_Init_Dev()
{
    GlobalInit();
    if (!tracker_create_tree()) VDL_TRACE(4, 7, "TEST Pots2Pots : Cannot Create AVL Tree\n");
    board_system("ifconfig eth1 0.0.0.1 netmask 255.255.255.255");
    if (VDL_Init() != 0) {
        VDL_TRACE(4, 7, "VDL_Init Failed\n");
        CleanUp(nullptr, tracker_tree(), 0);
    } else {
        VDL_TRACE(4, 1, "VDL_Init SUCCESS\n");
    }
    if (VDL_OpenDevice(g_uiDevID, nullptr) != 0) {
        VDL_TRACE(4, 7, "VDL_OpenDevice Failed\n");
        CleanUp(nullptr, tracker_tree(), 1);
    } else {
        VDL_TRACE(4, 1, "VDL_OpenDevice SUCCESS\n");
    }
    // Without the wait tree start-up ends here, before the relay, the TDM set-up and the device
    // addresses.
    if (!vdl_createWaitTree()) {
        UT_ErrorLog(4, "VAINIT : create VAL tree for device fail!\n");
        return;
    }
    char ver[256] = {};
    mt_printf("ST %d : query about msp spucode_version : ", 1);
    if (vdl_getSpuCodeVersion(ver) == 0) mt_printf("%s\r\n", ver);
    else mt_printf("no response\r\n");
    mt_printf("ST %d : spucode_version verification : ", 2);
    // Zero is the failing result here, unlike the version query above, where zero means that a
    // text was read. Fault mode does not return, so the "passed!" line is reached only with a
    // nonzero result.
    if (va_veryfySpuCodeVersion(nullptr) == 0) {
        mt_printf("zero revision code read!\r\n");
        mt_printf("entering dsp fault mode...\r\n\r\n");
        vdl_initProcFault();
    }
    mt_printf("passed!\r\n\r\n");
    Set_PassThru_Cmd_Device(52);

    set_relay_fd(board_relay_open());
    if (relay_fd() < 0) mt_printf("VAINIT : dev(ipfilter) open fail!\r\n");
    else csp_initRelay(8);
    va_settleDspFrameTag();

    if (ok(VDL_SetTDMParams(g_uiDevID, astTdmSetupParams_g, nullptr))) VDL_TRACE(4, 1, "VDL_SetTdmParams SUCCESS\n");
    else VDL_TRACE(4, 7, "VDL_SetTdmParams Failed\n");
    Set_PassThru_TSMode(38);
    if (ok(VDL_SetEthMac(g_uiDevID, 1, dsp_src_mac(), aucDesMacAddr1_g, nullptr)))
        VDL_TRACE(4, 1, "Command Successful thru VDL_SetEthmac  for Device\n");
    else
        VDL_TRACE(4, 7, "Error in sending Commands thru VDL_SetEthMac for Device\n");
    VDL_TRACE(4, 1, "VDL_SetDeviceIPAddr ===== ip[%08x]\n", dsp_ip_addr_info().auiAddr[0]);
    if (ok(VDL_SetDeviceIPAddr(g_uiDevID, &dsp_ip_addr_info(), nullptr)))
        VDL_TRACE(4, 1, "Command Successful thru  VDL_SetDeviceIPAddr for Device\n");
    else
        VDL_TRACE(4, 7, "Error in sending Commands thru VDL_SetDeviceIPAddr[%08x], %d;\n",
                  dsp_ip_addr_info().auiAddr[0], dsp_ip_addr_info().ucCount);
    for (u8 idx : {21, 23, 31, 33}) Set_PassThru_Cmd_Device(idx);
    vdl_setupRtpPortRange(0, 60000, 64095);
    const u32 ownIp = own_ip();
    // The address is read byte by byte in memory order and rebuilt with the first octet on top,
    // which the rule helper expects. Stored bytes 10, 0, 0, 1 become 0x0A000001 whatever the
    // processor's byte order.
    const u8 *ip = (const u8 *)&ownIp;
    vdl_pktRuleConfigDestIpUdpPort(4, (u32)ip[0] << 24 | ip[1] << 16 | ip[2] << 8 | ip[3], 8002, 8990);
    vdl_setDefaultDest(2, 16);
    vdl_setDefaultPktDest(2, 3, 16);
    // The helpers leave their interface selected, here 0, then 4, then 2. Interface 0 is selected
    // again before entry 45 is sent.
    vdl_selectNIF(0);
    Set_PassThru_Cmd_Device(45);
    const u8 allHosts[4] = {224, 0, 0, 1};
    u32 group;
    // Copying the bytes keeps the group address in network byte order, with 224 first in memory.
    std::memcpy(&group, allHosts, 4);
    if (register_mcaddress(group) == 0) {
        std::fputs("register_mcaddress for 224.0.0.1 failed!!\r\n", stdout);
        std::fflush(stdout);
    }
}

i32 CreatePOTSEndPointPort(u8 port, u32 devId, u8 mode, u16 connType)
{
    VDL_TRACE(4, 1, "CreatePOTSEndPoint :ENTRY\n");
    SVdlRequest req{};
    InitRequestStruct(&req, CheckResult_PEP, mode);
    ResultNode *node = nullptr;
    // The record is filed under the request id that InitRequestStruct has just set, and before the
    // create is issued, so that a completion can find it however soon it comes.
    AddResNode(&node, port, 0, req.uiReqId, nullptr, nullptr, nullptr, 0);
    VDL_TRACE(4, 1, "Creating uiConId=%u on uiDevId=%u, TimeSlot_kesp[%d]\n", port, devId, TimeSlot_kesp[port]);
    VDL_TRACE(4, 1, "**********ENABLE_REG_EVT_CBK\n");
    const i32 r = VDL_CreateConnection(devId, port, connType, TimeSlot_kesp[port], 1, &req, nullptr);
    // A create that succeeds at once in a mode other than 1 has its completion routine called
    // directly. With g_ucFlag at 0 this is the path a successful Vdl_Create_Channel takes. A
    // pending create is left to its own completion.
    if (r == 0 && mode != 1) CheckResult_PEP(port, 0, 0, nullptr, 0, req.uiReqId);
    if (ok(r)) {
        VDL_TRACE(4, 1, "CreatePOTSEndPointPort :EXIT with SUCCESS\n");
        return port;
    }
    VDL_TRACE(4, 7, "CreatePOTSEndPoint : Unable to create connection\n");
    // No completion comes for a refused create: its record goes here.
    RemoveResNode(req.uiReqId);
    CleanUp(nullptr, nullptr, 0);
    VDL_TRACE(4, 1, "CreatePOTSEndPoint :EXIT with FAILURE\n");
    return -1;
}

void Vdl_Create_Channel(u8 port)
{
    if (port >= ORZ_MAX_CHANNEL) return;
    // The result is stored even on failure, so a refused create leaves the id at -1, which the
    // rest of the code reads as no connection.
    chan_set_conn_id(port, CreatePOTSEndPointPort(port, g_uiDevID, (u8)g_ucFlag, 2));
    if (chan_conn_id(port) >= 0) {
        VDL_TRACE(4, 1, "Create Connection[%d]=%d\n", port, chan_conn_id(port));
        VDL_TRACE(4, 1, "VDL_RegisterEventCallback >>> ###########\n");
        VDL_RegisterEventCallback((u32)chan_conn_id(port), 0, nullptr);
    } else {
        VDL_TRACE(4, 7, "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%Unable to Create Connection\n");
    }
    VDL_TRACE(4, 1, "Channels Created[%d]=%d $$$$$$$$$$$$$$$$$$$$$$$$$$\n", port, chan_conn_id(port));
    if (!chan_udtrace(port)) return;
    ud_redirect_on(port);
    g_udsetch[port] = 1;
}

void Vdl_Destroy_Channel(u8 port)
{
    if (port >= ORZ_MAX_CHANNEL) return;
    for (u8 s = 0; s < NMS_STAT_SLOTS; s++) {
        NmsStatSlot &slot = nms_stat_slot(s);
        if (!slot.active) continue;
        if (trace_switch(TR_NMS))
            mt_printf("gw_vdl] ChannelMask[%d] = %x, NmsVoiceData[%d].Channel =%x\r\n", port, ChannelMask[port], s,
                      slot.channel_mask);
        // Voice counts are folded into each active slot that asked for this port while the
        // connection still exists, because its id is forgotten at the end. The folded_mask bit
        // records that the port's share is already in.
        if (slot.channel_mask & ChannelMask[port]) {
            accmulateVoiceStat(port, s);
            slot.folded_mask |= ChannelMask[port];
            // The connection made next counts from zero.
            clearPreviousVoiceStat(s, port);
        }
    }
    // Either condition is enough: a redirect applied at creation is removed even if the console
    // has switched the trace off since, and one switched on later is removed too.
    if (chan_udtrace(port) || g_udsetch[port] == 1) {
        g_udsetch[port] = 0;
        ud_redirect_off(port);
    }
    csp_freeRelay_MC(port);
    // The IP side is disabled before the connection is destroyed, and only if it was enabled.
    if (chan_ip_enabled(port) == 1) VDL_DisableConnection((u32)chan_conn_id(port), nullptr);
    if (ok(VDL_DestroyConnection((u32)chan_conn_id(port), nullptr)))
        VDL_TRACE(4, 1, "############################ Port=%d, Connection %d Destroyed \n", port, chan_conn_id(port));
    else
        VDL_TRACE(4, 1, "Unable to destroy connection\n");
    // This comes last because the calls above need the id. It runs even when the destroy is
    // refused, so the port then counts as unconnected and can be created again.
    chan_forget_connection(port);
}

void re_enable_tx_channel(u8 port)
{
    if (port >= ORZ_MAX_CHANNEL) return;
    const u32 ssrc = chan_rec(port).remote_ssrc;
    passthru_patch_send(port, 6, [&](PassThruEntry &e) {
        // Most significant byte first at offsets 18 to 21.
        e.put16(18, msp_intSwap((u16)(ssrc >> 16)));
        // For 0x11223344 the halves are swapped to 0x2211 and 0x4433, and put16 stores them as
        // bytes 11 22 33 44.
        e.put16(20, msp_intSwap((u16)ssrc));
    });
}

// DSP diagnostics through the direct queries: code version, PHY registers,
// statistics displays, and the console's trace switches.
#include "channel/dsp/diag.h"

#include <cstdlib>
#include <cstring>

#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/passthru.h"
#include "channel/dsp/query.h"
#include "channel/dsp/relay.h"
#include "control/startup.h"
#include "dsp/vdl_priv.h"
#include "runtime/print.h"

// Each query packs its parameters into 16-bit words, sends them with vdl_sendPassThruData to the
// device from dsp_dev_id() and has the answer written into the caller's buffer; a nonzero result
// means the buffer holds no answer. The va_ functions sit on top of the vdl_ ones: they pick the
// connection, check the answer and print it on the console. set_command_for_ud_trace sends no
// query but patches a shared redirect entry, which Set_PassThru_Redirect sends later.
i32 vdl_getSpuCodeVersion(char *text)
{
    return vdl_sendPassThruData(dsp_dev_id(), 6, 1, 0xFFFF, 0x0022, nullptr, 0, text);
}

// The text counts only if fields 0, 1 and 2, split at '_', are all present and nonzero to atoi, so
// a field that is 0 or starts with a letter gives 0. On failure out stays untouched; on success it
// also takes the terminator, so it needs one byte more than the returned length.
u32 va_veryfySpuCodeVersion(char *out)
{
    char text[VDL_ANSWER_MAX] = {};
    if (vdl_getSpuCodeVersion(text) != 0) return 0;
    for (u32 n = 0; n < 3; n++) {
        char field[VDL_ANSWER_MAX] = {};
        if (vdl_btVersionDelimiter(text, '_', n, field) == 0 || std::atoi(field) == 0) return 0;
    }
    const u32 len = (u32)std::strlen(text);
    if (out) std::memcpy(out, text, len + 1);
    return len;
}

u16 vdl_readRegMDII(u8 phyAddr, u8 reg)
{
    // MDIO addresses have five bits, so higher bits are dropped: 33 becomes 1.
    const u16 p[4] = {0, (u16)(phyAddr & 31), (u16)(reg & 31), 0};
    // Starting at -1 makes a successful call that wrote nothing come out as 0xFFFF below.
    i32 v = -1;
    // No answer gives no register value: the caller retries on 0xFFFF.
    if (vdl_sendPassThruData(dsp_dev_id(), 6, 0, 0xFFFF, 0x9331, p, 4, &v) != 0) return 0xFFFF;
    return v < 0 ? 0xFFFF : (u16)v;
}

i32 vdl_writeRegMDII(u8 phyAddr, u8 reg, u16 value)
{
    const u16 p[5] = {0, (u16)(phyAddr & 31), (u16)(reg & 31), value, 0};
    return vdl_sendPassThruData(dsp_dev_id(), 6, 0, 0xFFFF, 0x9330, p, 5, nullptr);
}

i32 vdl_statNIF(u8 nif, u32 *words)
{
    // The query itself carries no interface number, so the interface must be selected first.
    vdl_selectNIF(nif);
    return vdl_sendPassThruData(dsp_dev_id(), 5, 0, 0xFFFF, 0, nullptr, 0, words);
}

i32 va_RetNif(u8 nif, u32 *words) { return vdl_statNIF(nif, words); }

i32 va_StatisticsNIF(u8 nif)
{
    u32 w[VDL_STAT_WORDS] = {};
    if (va_RetNif(nif, w) != 0) {
        mt_printf("invalid statistics!\n\r");
        return 0;
    }
    static const char *const kLines[8] = {
        "%10u : Emitted Frames\n\r",           "%10u : Received Frames\n\r",
        "%10u : Unknown Packet Type\n\r",      "%10u : Received Broadcast Packets\n\r",
        "%10u : Unknown Broadcast\n\r",        "%10u : Emitted VLAN frames\n\r",
        "%10u : Received VLAN frames\n\r",     "%10u : Received VLAN frames with E-RIF\n\r",
    };
    mt_printf("--- ethernet statistics ---\n\r");
    // Word 0 is not shown: the first line prints w[1], the last w[8].
    for (u32 i = 0; i < 8; i++) mt_printf(kLines[i], w[i + 1]);
    return 0;
}

i32 vdl_statVoipCombinedVoice(u32 connId, u32 *words)
{
    // The query goes to the connection's DSP channel.
    const SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) return -1;
    return vdl_sendPassThruData(dsp_dev_id(), 1, 14, ch->usMSPChnlId, 0, nullptr, 0, words);
}

// Only code 16 gives 1, the value that makes va_RetVoipCombinedVoice use the virtual channel; 0, 2
// and 3 all read the channel itself.
u32 va_DirectionConvN2V(u32 code) { return code == 16 ? 1 : code == 1 ? 0 : code == 17 ? 2 : 3; }

i32 va_RetVoipCombinedVoice(u32 channel, u8 direction, u32 *words)
{
    const i32 id = direction == 1 ? va_virtualCID(channel) : (i32)channel;
    const DspInfo *d = id >= 0 ? va_getDspInfo((u32)id) : nullptr;
    // A connection id of all ones means that the channel has no connection to ask.
    if (d && d->connId != 0xFFFFFFFFu) {
        const i32 r = vdl_statVoipCombinedVoice(d->connId, words);
        mt_printf("vdl_statVoipCombinedVoice\r\n");
        return r;
    }
    mt_printf("NOT VDL_statVoipCombinedVoice\r\n");
    return -1;
}

i32 va_StatisticsVoipCombinedVoice(u32 channel, u32 code)
{
    const u32 dir = va_DirectionConvN2V(code);
    u32 w[VDL_STAT_WORDS] = {};
    const i32 r = va_RetVoipCombinedVoice(channel, (u8)dir, w);
    mt_printf("status [%d], cid[%d], eDir[%d]\r\n", r, (int)channel, (int)dir);
    if (r != 0) {
        mt_printf("invalid statistics!\n\r");
        return 0;
    }
    static const struct {
        const char *fmt;
        u8 word;
    } kLines[] = {
        {"%10u : Number of Tx Voice Packets\n\r", 12},
        {"%10u : Number of Tx Comfort Noise Packets\n\r", 14},
        {"%10u : Number of Rx Voice Packets\n\r", 17},
        {"%10u : Number of Rx Comfort Noise Packets\n\r", 19},
        {"%10u : Packets Out of Sequence\n\r", 22},
        {"%10u : Bad Protocol Headers\n\r", 23},
        {"%10u : Late Packets\n\r", 24},
        {"%10u : Number of Lost Packets\n\r", 27},
        {"%10u : Discarded Unexpected Packets\n\r", 10},
        {"%10u : Jitter Buffer Overflow Discard(ms)\n\r", 37},
        {"%10u : Discarded Packets Due to Rx Disabled\n\r", 38},
        {"%10u : Discarded Duplicated Packets\n\r", 39},
        {"%10u : Discarded Packets Due to Incorrect Primary Payload Length (for redundant packets)\n\r", 40},
        {"%10u : Discarded Packets Due to Channel Inactive\n\r", 41},
    };
    // Each line names its own word, so display order is free of block order; the highest, 41, lies
    // within VDL_STAT_WORDS.
    for (const auto &l : kLines) mt_printf(l.fmt, w[l.word]);
    return 0;
}

void set_command_for_ud_trace(u32 ip, const u8 *mac)
{
    const u8 dir = ud_trace_dir() <= 1 ? ud_trace_dir() : 1;
    std::lock_guard<std::recursive_mutex> g(passthru_lock());
    PassThruEntry &e = passthru_redirect(dir);
    // Without a MAC the destination from an earlier call stays in the entry.
    if (mac) e.put_bytes(10, mac, 6);
    e.put_bytes(16, own_mac(), 6);
    // Only entry 0 carries IP and UDP headers; entry 1 ends at offset 24.
    if (dir != 0) return;
    const u32 ownIp = own_ip();
    e.put_bytes(36, (const u8 *)&ownIp, 4);
    e.put_bytes(40, (const u8 *)&ip, 4);
    // Both UDP ports become 0x1F40, 8000, high byte first.
    const u8 port[4] = {0x1F, 0x40, 0x1F, 0x40};
    e.put_bytes(44, port, 4);
}

void ud_set_trace_port(i32 port, u8 on)
{
    // Only 1 enables; any other value disables. Port 8 stands for all channels, and ports outside
    // 0 to 8 are ignored.
    const bool en = on == 1;
    if (port == 8) {
        for (u8 p = 0; p < ORZ_MAX_CHANNEL; p++) chan_set_udtrace(p, en ? 1 : 0);
        mt_printf(en ? "   ud trace for all port - enabled\r\n" : "   ud trace for all port - disabled\r\n");
    } else if (port >= 0 && port < 8) {
        chan_set_udtrace(port, en ? 1 : 0);
        mt_printf(en ? "   ud trace for port #%d - enabled\r\n" : "   ud trace for port #%d - disabled\r\n", port);
    }
}


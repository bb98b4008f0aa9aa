// Senders of the pre-built DSP commands. Each sends a copy taken under
// the table lock, so the DSP's answer is never awaited with the lock
// held; a failure is logged and the caller goes on.
#include "channel/dsp/passthru.h"

#include "channel/dsp/conn.h"
#include "channel/channel.h"
#include "control/startup.h"
#include "dsp/vdl.h"

namespace {

// Turns table entries into SGtlMsg messages and passes them to VDL_PassThru. The public functions
// check the index, port or type, take their entry and end in passthru_send_entry: with level 0 and
// a connection id, which send_port looks up from the port, or with level 1 and this device id.
// Main-table and redirect entries are copied under the lock first, while frame and gain entries
// are sent straight from their tables, so they must not change during the call.
constexpr u32 kDevId = 0;

// A request still pending counts as success; every other nonzero code is logged as a failure where
// the sender logs results.
bool ok(i32 r) { return r == 0 || r == VDL_REQ_PENDING; }

i32 send_port(u8 port, const PassThruEntry &e)
{
    // A port of 8 or more becomes the id 0xFFFFFFFF, as does a channel whose connection id is -1.
    // The send is still made, and the library's result goes back to the caller.
    const u32 id = port < PT_PORTS ? (u32)chan_conn_id(port) : 0xFFFFFFFFu;
    return passthru_send_entry(id, 0, e);
}

// The per-channel frame commands and the gain command are patched and sent
// by one thread each (the channel's playback thread, the main thread).
i32 send_frame(u8 port, u8 index, const PassThruEntry &e)
{
    VDL_TRACE(4, 1, "Set_PassThru_Cmd : port:%d, type:%d **************@@@@@@@@@@@@@@@@@@@@@@@@@@\n", port, index);
    const i32 r = send_port(port, e);
    if (ok(r)) VDL_TRACE(4, 1, "Set_PassThru_Cmd : SUCCESS !!!!!!\n");
    else VDL_TRACE(4, 1, "Set_PassThru_Cmd : FAIL = %d !!!!!!\n", r);
    return r;
}

} // namespace

std::recursive_mutex &passthru_lock()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static std::recursive_mutex m;
    return m;
}

void passthru_copy(const PassThruEntry &from, PassThruEntry &to)
{
    u32 n = from.fifo_len();
    // The limit keeps a wrong length from running past either entry. Only the header and n bytes
    // are written: a FIFO length of 12 copies 24 bytes, and the rest of the target keeps whatever
    // it held.
    if (n > PT_ENTRY_SIZE - PT_CMD) n = PT_ENTRY_SIZE - PT_CMD;
    std::memcpy(to.b, from.b, PT_CMD + n);
}

i32 passthru_send_entry(u32 id, u8 level, const PassThruEntry &e)
{
    SGtlMsg m{};
    m.usTypeFlags = (u16)(e.b[0] | e.b[1] << 8);
    m.usFifoSize = e.size();
    m.usChnlId = e.chnl();
    m.uiFifoLen = e.fifo_len();
    // Frame and gain entries never pass through passthru_copy, so the length is limited here too.
    if (m.uiFifoLen > PT_ENTRY_SIZE - PT_CMD) m.uiFifoLen = PT_ENTRY_SIZE - PT_CMD;
    // The library copies the message and its FIFO at the call.
    m.pucFifo = const_cast<u8 *>(e.cmd());
    return VDL_PassThru(id, level, &m, nullptr, nullptr, nullptr);
}

void passthru_send_port(u8 port, u8 index, const PassThruEntry &e) { (void)send_frame(port, index, e); }

void passthru_send_device(u8 index, const PassThruEntry &e)
{
    VDL_TRACE(4, 1, "Set_PassThru_Cmd_Device : type:%d **************\n", index);
    if (ok(passthru_send_entry(kDevId, 1, e)))
        VDL_TRACE(4, 1, "Set_PassThru_Cmd_Device SUCCESS: type:%d **************\n", index);
    else
        VDL_TRACE(4, 7, "Set_PassThru_Cmd_Device Failed: type:%d **************\n", index);
}

i32 Set_PassThru_Cmd(u8 port, u8 index)
{
    // Must come before passthru_entry, which does not check its index.
    if (index >= PT_CMD_COUNT) return VDL_ERR_INVALID_PARAM;
    PassThruEntry e;
    {
        std::lock_guard<std::recursive_mutex> g(passthru_lock());
        passthru_copy(passthru_entry(index), e);
    }
    return send_frame(port, index, e);
}

void Set_PassThru_Cmd_Device(u8 index)
{
    if (index >= PT_CMD_COUNT) return;
    PassThruEntry e;
    {
        std::lock_guard<std::recursive_mutex> g(passthru_lock());
        passthru_copy(passthru_entry(index), e);
    }
    passthru_send_device(index, e);
}

// Takes the connection id as given, without the port lookup of Set_PassThru_Cmd.
void Set_PassThru_Cmd_ConID(u32 connId, u8 index)
{
    if (index >= PT_CMD_COUNT) return;
    PassThruEntry e;
    {
        std::lock_guard<std::recursive_mutex> g(passthru_lock());
        passthru_copy(passthru_entry(index), e);
    }
    VDL_TRACE(4, 1, "Set_PassThru_Cmd_ConID : conid:%d, type:%d @@@@@@@\n", (int)connId, index);
    const i32 r = passthru_send_entry(connId, 0, e);
    if (ok(r)) VDL_TRACE(4, 1, "Set_PassThru_Cmd_ConID : SUCCESS !!!!!!\n");
    else VDL_TRACE(4, 1, "Set_PassThru_Cmd_ConID : FAIL = %d !!!!!!\n", r);
}

void Set_PassThru_TSMode(u8 index)
{
    if (index >= PT_CMD_COUNT) return;
    VDL_TRACE(4, 1, "Set_PassThru_TimeSlot_Mode : type:%d **************\n", index);
    for (u16 slot = 0; slot < 32; slot++) {
        PassThruEntry e;
        {
            std::lock_guard<std::recursive_mutex> g(passthru_lock());
            // Offset 8 is the second parameter word. The lock is taken anew for each slot, so
            // other senders can get in between, and the table entry is left holding slot 31.
            passthru_entry(index).put16(8, slot);
            passthru_copy(passthru_entry(index), e);
        }
        if (ok(passthru_send_entry(kDevId, 1, e))) VDL_TRACE(4, 1, "Set_PassThru_TSMode SUCCESS\n");
        else VDL_TRACE(4, 7, "Set_PassThru_TSMode Failed\n");
    }
}

void Set_PassThru_Redirect(u8 type)
{
    if (type > 2) return;
    VDL_TRACE(4, 1, "Set_PassThru_Redirect : type:%d **************\r\n", type);
    PassThruEntry e;
    {
        std::lock_guard<std::recursive_mutex> g(passthru_lock());
        // In types 0 and 1 this is the source MAC. Type 2 has a FIFO length of 12, so bytes from
        // offset 16 on are not part of what is copied and sent.
        passthru_redirect(type).put_bytes(16, own_mac(), 6);
        passthru_copy(passthru_redirect(type), e);
    }
    passthru_send_entry(kDevId, 1, e);
}

i32 Set_PassThru_CmdSynEof(u8 port, u8 index)
{
    if (port >= PT_PORTS) return VDL_ERR_INVALID_PARAM;
    // The port picks the entry; index only appears in the log line.
    return send_frame(port, index, passthru_sync_eof(port));
}

i32 Set_PassThru_CmdSynDat(u8 port, u8 index)
{
    if (port >= PT_PORTS) return VDL_ERR_INVALID_PARAM;
    return send_frame(port, index, passthru_sync_dat(port));
}

namespace {
// Steps run from 0 to 46; a larger step is taken as the loudest.
u8 clamp_step(u8 step) { return step >= PT_GAIN_STEPS ? PT_GAIN_STEPS - 1 : step; }
} // namespace

void Set_PassThru_Gain(u8 port, u8 step)
{
    if (step == 0 || port >= PT_PORTS) return;
    step = clamp_step(step);
    const i16 v = g_GainLevel[step];
    // The step is stored only if its level differs from the current one: steps 0 to 20 share -140,
    // so going from 5 to 10 leaves 5 stored.
    if (g_GainLevel[clamp_step(port_gain_step(port))] != v) set_port_gain_step(port, step);
    set_port_rx_gain(port, v);
    VDL_TRACE(4, 1, "passthrough - rx_gain ch[%d], gain[%d]\r\n", port, v);
    passthru_gain_cmd().put16(8, (u16)v);
    // The command carries both levels, so the port's stored transmit level must go along or the
    // entry would send another port's.
    passthru_gain_cmd().put16(10, (u16)port_tx_gain(port));
    send_port(port, passthru_gain_cmd());
}

void Set_PassThru_TxGain(u8 port, u8 step, u8 remember)
{
    if (port >= PT_PORTS) return;
    passthru_gain_cmd().put16(8, (u16)port_rx_gain(port));
    i16 tx = port_tx_gain(port);
    if (step != 0) {
        tx = g_GainTxLevel[clamp_step(step)];
        // Without remember the level goes out once, and the next Set_PassThru_Gain sends the
        // stored one again. Step 0 resends the stored level.
        if (remember) set_port_tx_gain(port, tx);
    }
    passthru_gain_cmd().put16(10, (u16)tx);
    VDL_TRACE(4, 1, "passthrough - tx_gain ch[%d], gain[%d]\r\n", port, tx);
    if (ok(send_port(port, passthru_gain_cmd()))) VDL_TRACE(4, 1, "Set_PassThru_TxGain SUCCESS\r\n");
    else VDL_TRACE(4, 1, "Set_PassThru_TxGain Failed\r\n");
}

int send_passthru_cmd() { return 1; }

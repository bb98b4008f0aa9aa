// The pre-built DSP commands: the 72-entry table, the per-channel voice
// frame commands, the trace redirects, the gain command and tables, and
// the senders that hand an entry to the DSP library.
#pragma once
#include <cstring>
#include <mutex>

#include "board/types.h"
#include "vmb_profile.h"

// One entry as stored: the three header words of the message unit (type
// flags, FIFO size, channel id, 0, FIFO length), then the command area
// (length, index, type, class, function code, parameter words, all
// little-endian).
constexpr u32 PT_ENTRY_SIZE = 12 + VMB_PROFILE_PT_CMD_AREA;
constexpr u32 PT_CMD = 12;   // offset of the command in an entry
struct PassThruEntry {
    u8 b[PT_ENTRY_SIZE];
    u8 *cmd() { return b + PT_CMD; }
    const u8 *cmd() const { return b + PT_CMD; }
    // Word and byte access by command offset.
    void put16(u32 off, u16 v)
    {
        b[PT_CMD + off] = (u8)v;
        b[PT_CMD + off + 1] = (u8)(v >> 8);
    }
    u16 get16(u32 off) const { return (u16)(b[PT_CMD + off] | b[PT_CMD + off + 1] << 8); }
    void put_bytes(u32 off, const u8 *p, u32 n) { std::memcpy(b + PT_CMD + off, p, n); }
    // Header words.
    u16 size() const { return (u16)(b[2] | b[3] << 8); }
    u16 chnl() const { return (u16)(b[4] | b[5] << 8); }
    u32 fifo_len() const { return b[8] | b[9] << 8 | b[10] << 16 | (u32)b[11] << 24; }
    void set_size_len(u16 size, u32 len)
    {
        b[2] = (u8)size;
        b[3] = (u8)(size >> 8);
        b[8] = (u8)len;
        b[9] = (u8)(len >> 8);
        b[10] = (u8)(len >> 16);
        b[11] = (u8)(len >> 24);
    }
};

constexpr int PT_CMD_COUNT = VMB_PROFILE_PT_CMD_COUNT;
constexpr int PT_GAIN_STEPS = 47;
constexpr int PT_PORTS = 8;

// The entries of the tables, patched in place under passthru_lock(): the
// main table by index, the frame entries of a port (0x9403, the last
// fragment of a frame; 0x9402, a whole frame), the redirect entries of
// the UD trace and the gain entry.
PassThruEntry &passthru_entry(int index);
PassThruEntry &passthru_sync_eof(int port);
PassThruEntry &passthru_sync_dat(int port);
PassThruEntry &passthru_redirect(int type);
PassThruEntry &passthru_gain_cmd();
extern const i16 g_GainLevel[PT_GAIN_STEPS];
extern const i16 g_GainTxLevel[PT_GAIN_STEPS];
// The gain a port was set to last: the step, the receive and the transmit
// level (the main thread's).
u8 port_gain_step(u8 port);
void set_port_gain_step(u8 port, u8 step);
i16 port_rx_gain(u8 port);
void set_port_rx_gain(u8 port, i16 gain);
i16 port_tx_gain(u8 port);
void set_port_tx_gain(u8 port, i16 gain);

// The lock over the shared entries (8, 9, 40, Redirect_Cmd, the SRTP and
// multicast entries): patching an entry and taking the copy that is sent
// form one step. Recursive, so that a patcher may call a sender.
std::recursive_mutex &passthru_lock();

// Senders. Each copies the entry under the table lock and sends the copy,
// so no lock is held while the DSP answers; failures are logged only.
i32 Set_PassThru_Cmd(u8 port, u8 index);   // the library's result, for who needs it
void Set_PassThru_Cmd_Device(u8 index);
void Set_PassThru_Cmd_ConID(u32 connId, u8 index);
void Set_PassThru_TSMode(u8 index);
void Set_PassThru_Redirect(u8 type);
i32 Set_PassThru_CmdSynEof(u8 port, u8 index);
i32 Set_PassThru_CmdSynDat(u8 port, u8 index);
void Set_PassThru_Gain(u8 port, u8 step);
void Set_PassThru_TxGain(u8 port, u8 step, u8 remember);
void set_channel_gain(u8 port, u8 transmit);
int send_passthru_cmd();

// Copies an entry's header words and its command bytes (as far as its
// FIFO length says) under the table lock.
void passthru_copy(const PassThruEntry &from, PassThruEntry &to);

// The sends of Set_PassThru_Cmd and Set_PassThru_Cmd_Device, of an entry
// image the caller holds (its log lines name the table index).
void passthru_send_port(u8 port, u8 index, const PassThruEntry &e);
void passthru_send_device(u8 index, const PassThruEntry &e);

// Patches one main-table entry in place and sends it on the port's
// connection (PT_DEVICE: to the device). The patch and the copy that is
// sent are one step under the table lock; the send runs after it.
constexpr u8 PT_DEVICE = 0xFF;
template <typename Patch> void passthru_patch_send(u8 port, u8 index, Patch patch)
{
    PassThruEntry copy;
    {
        std::lock_guard<std::recursive_mutex> g(passthru_lock());
        patch(passthru_entry(index));
        passthru_copy(passthru_entry(index), copy);
    }
    if (port == PT_DEVICE) passthru_send_device(index, copy);
    else passthru_send_port(port, index, copy);
}

// Sends one entry image to a connection (level 0) or the device (level
// 1); the library's result.
i32 passthru_send_entry(u32 id, u8 level, const PassThruEntry &e);

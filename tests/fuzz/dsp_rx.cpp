// Receive side of the DSP library: one link message from the DSP (address,
// then the command buffers) through the transport's conversion and the
// library's routing, with device 0 open and one connection.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "board/dsplink.h"
#include "channel/dsp/hooks.h"
#include "channel/dsp/query.h"
#include "dsp/vdl_priv.h"
#include "tests/tmpdir.h"
#include <sys/socket.h>
#include <sys/un.h>

// Board control's pieces that the library reaches, when not linked.
__attribute__((weak)) void check_link_status(u8) {}
__attribute__((weak)) u16 own_vlan_tag() { return 0xFFFF; }
__attribute__((weak)) u8 own_priority_tag() { return 0; }
__attribute__((weak)) u8 own_dscp() { return 0; }

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string dir = test_tmp::make_for_process("vmb-fuzz-dsp-");
    if (dir.empty()) std::abort();
    std::string sock = dir + "/dsp.sock";
    // The link needs a peer to connect to; nothing is ever sent on it.
    int l = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, sock.c_str(), sizeof sa.sun_path - 1);
    if (l < 0 || bind(l, (sockaddr *)&sa, sizeof sa) != 0 || listen(l, 1) != 0) std::abort();
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    if (VDL_Init() != 0 || VDL_OpenDevice(0, nullptr) != 0) std::abort();
    SChnlInfo info{};
    info.uiConnId = 7;
    info.usChnlType = 2;
    info.pvChnlParams = calloc(1, sizeof(SVoipParams));
    VCORE_InitChannel(DMGR_GetDevice(0), 5, &info);
    if (!vdl_createWaitTree()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    if (size < 2) return 0;
    {
        // The response hook alone, on a FIFO exactly as long as the input,
        // in either byte order of the command heads.
        u8 *fifo = (u8 *)malloc(size - 1);
        std::memcpy(fifo, data + 1, size - 1);
        SGtlMsg raw{(u16)(data[0] & 1 ? 3 : 2), (u16)(size - 1), 0xFFFF, 0, (u32)(size - 1), fifo};
        vp_gtlReadCB(0, &raw);
        free(fifo);
    }
    static u8 bufs[DSPLINK_MAX_CMDS * DSPLINK_BUF_LEN];
    u8 addr[DSPLINK_ADDR_LEN] = {};
    // Byte 0: kind; byte 1: channel (0xFF the supervisor); then buffers,
    // each cut short where the input ends.
    const u16 kind = data[0] & 3;
    const u16 chnl = data[1] == 0xFF ? 0xFFFF : data[1];
    std::memcpy(addr + 20, &kind, 2);
    std::memcpy(addr + 22, &chnl, 2);
    const u8 mac[6] = {0x00, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E};
    std::memcpy(addr + 14, mac, 6);
    data += 2;
    size -= 2;
    std::memset(bufs, 0, sizeof bufs);
    // Each buffer takes at most 64 input bytes: commands are short in
    // practice, and the rest of a buffer stays zero.
    i32 count = 0;
    while (size > 0 && count < (i32)DSPLINK_MAX_CMDS) {
        size_t n = size < 64 ? size : 64;
        std::memcpy(bufs + (size_t)count * DSPLINK_BUF_LEN, data, n);
        data += n;
        size -= n;
        count++;
    }
    if (count == 0) return 0;
    SGtlMsg msg;
    if (TETH_ParseBuffers(addr, bufs, count, &msg) != 0) return 0;
    VCORE_GTLReadCallback(0, &msg);
    free(msg.pucFifo);
    return 0;
}

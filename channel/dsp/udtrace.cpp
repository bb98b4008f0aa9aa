// The trace redirects of a port's DSP connection. Which SPU items and
// device-level entries take part depends on the DSP firmware (profile).
#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/passthru.h"
#include "dsp/vdl_priv.h"

#include <initializer_list>

#include "vmb_profile.h"

namespace {

const std::initializer_list<u8> kSpuItems = {VMB_PROFILE_UD_SPU_ITEMS};
const std::initializer_list<u8> kDeviceOn = {VMB_PROFILE_UD_DEVICE_ON};
const std::initializer_list<u8> kDeviceOff = {VMB_PROFILE_UD_DEVICE_OFF};

// Sets word 8 of the SPU trace items and sends each on the connection.
void spu_items(u8 port, u16 on)
{
    for (u8 idx : kSpuItems) passthru_patch_send(port, idx, [&](PassThruEntry &e) { e.put16(8, on); });
}

} // namespace

void ud_redirect_on(u8 port)
{
    Set_PassThru_Cmd(port, 7);
    Set_PassThru_Redirect(ud_trace_dir());
    Set_PassThru_Cmd(port, 0);
    Set_PassThru_Cmd(port, 2);
    VDL_TRACE(4, 1, "UD_TDM_REDIRECT_CMOENCAPS >>> \r\n");
    if (chan_spu_trace(port)) {
        Set_PassThru_Cmd(port, 55);
        Set_PassThru_Cmd(port, 57);
        VDL_TRACE(4, 1, "UD_PACKET_REDIRECT_CMOENCAPS >>> \r\n");
        spu_items(port, 1);
        chan_set_spu_trace(port, (u8)(chan_spu_trace(port) | 0x80));
    }
    for (u8 idx : kDeviceOn) Set_PassThru_Cmd_Device(idx);
    Set_PassThru_Cmd(port, 62);
    Set_PassThru_Cmd(port, 6);
}

void ud_redirect_off(u8 port)
{
    Set_PassThru_Cmd(port, 1);
    Set_PassThru_Cmd(port, 3);
    VDL_TRACE(4, 6, "UD_TDM_REDIRECT >>> DISABLE\r\n");
    if (chan_spu_trace(port)) {
        Set_PassThru_Cmd(port, 56);
        Set_PassThru_Cmd(port, 58);
        VDL_TRACE(4, 6, "UD_PACKET_REDIRECT >>> DISABLE\r\n");
        spu_items(port, 0);
        chan_set_spu_trace(port, (u8)(chan_spu_trace(port) & 0x0F));
    }
    for (u8 idx : kDeviceOff) Set_PassThru_Cmd_Device(idx);
    Set_PassThru_Cmd(port, 63);
}

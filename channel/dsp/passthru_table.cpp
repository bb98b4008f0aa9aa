// The pre-built DSP commands as the DSP is sent them: built at compile
// time, patched in place by their users.
#include "channel/dsp/passthru_build.h"

using namespace passthru_build;

// Holds the command entries kept outside the main table (voice frames, trace redirects and gain),
// along with the gain curves and each port's current gain. Frame entries exist once per port, so
// ports do not disturb each other, while the redirect and gain entries are shared by all ports.
// The accessors at the end return references or values without checking port, type or step, so the
// range must be settled before the call.
#define VMB_FRAME(fc) E(8, 8, kConn, 8, 0, 0x02, fc, {0})
static constinit PassThruEntry g_stSyncEofPassThruCmds[PT_PORTS] = {
    VMB_FRAME(0x9403), VMB_FRAME(0x9403), VMB_FRAME(0x9403), VMB_FRAME(0x9403),
    VMB_FRAME(0x9403), VMB_FRAME(0x9403), VMB_FRAME(0x9403), VMB_FRAME(0x9403),
};
static constinit PassThruEntry g_stSyncDatPassThruCmds[PT_PORTS] = {
    VMB_FRAME(0x9402), VMB_FRAME(0x9402), VMB_FRAME(0x9402), VMB_FRAME(0x9402),
    VMB_FRAME(0x9402), VMB_FRAME(0x9402), VMB_FRAME(0x9402), VMB_FRAME(0x9402),
};
#undef VMB_FRAME

// The addresses are placeholders that the trace switches fill before use.
static constinit PassThruEntry Redirect_Cmd[3] = {
    E(52, 52, kDev, 52, 120, 0xC2, 0x0004, {0, 0x0004}, 10,
      {0, 0, 0, 0, 0, 0,                                                   // 10-15 destination MAC
       0, 0, 0, 0, 0, 0,                                                   // 16-21 source MAC
       0x08, 0x00,                                                         // 22-23
       0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x80, 0x11, 0x00, 0x00,   // 24-35
       0, 0, 0, 0,                                                         // 36-39 source address
       0, 0, 0, 0,                                                         // 40-43 destination address
       0x80, 0xE8, 0x1F, 0x42,                                             // 44-47 ports 33000, 8002
       0, 0, 0, 0}),
    E(24, 24, kDev, 24, 120, 0xC2, 0x0001, {0, 0x0004}, 10,
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x9B}),
    E(12, 12, kConn, 10, 116, 0xC2, 0x00FB, {0, 0x0001}),
};

// One entry serves all ports: Set_PassThru_Gain and Set_PassThru_TxGain write the receive level at
// offset 8 and the transmit level at offset 10 before each send.
static constinit PassThruEntry g_stConDevGainCmd = E(12, 12, kDev, 12, 0, 0x02, 0x8005, {0, 0, 0});

namespace {
// Flat at both ends with steps of 10 between: step 20 gives -140, 21 gives -130, 34 gives 0, 39
// gives 50, and 40 and above give 60.
constexpr i16 gain_of(int step) { return step <= 20 ? -140 : step >= 40 ? 60 : (i16)(-130 + 10 * (step - 21)); }
#define G5(s) gain_of(s), gain_of(s + 1), gain_of(s + 2), gain_of(s + 3), gain_of(s + 4)
}
// Nine groups of five and two single steps make the 47 entries; with fewer, the last steps would
// silently read 0.
const i16 g_GainLevel[PT_GAIN_STEPS] = {G5(0), G5(5), G5(10), G5(15), G5(20), G5(25), G5(30),
                                        G5(35), G5(40), gain_of(45), gain_of(46)};
const i16 g_GainTxLevel[PT_GAIN_STEPS] = {G5(0), G5(5), G5(10), G5(15), G5(20), G5(25), G5(30),
                                          G5(35), G5(40), gain_of(45), gain_of(46)};
#undef G5

static u8 g_oCurrentGain[PT_PORTS] = {34, 34, 34, 34, 34, 34, 34, 34};
// Until Set_PassThru_Gain sets a port, Set_PassThru_TxGain sends this -50, the level of step 29,
// as the receive level.
static i16 g_CurrentRxGain[PT_PORTS] = {-50, -50, -50, -50, -50, -50, -50, -50};
// Starts at 0, the level of step 34, and changes only when a transmit gain is to be remembered.
static i16 g_CurrentTxGain[PT_PORTS];

PassThruEntry &passthru_sync_eof(int port) { return g_stSyncEofPassThruCmds[port]; }
PassThruEntry &passthru_sync_dat(int port) { return g_stSyncDatPassThruCmds[port]; }
PassThruEntry &passthru_redirect(int type) { return Redirect_Cmd[type]; }
PassThruEntry &passthru_gain_cmd() { return g_stConDevGainCmd; }
u8 port_gain_step(u8 port) { return g_oCurrentGain[port]; }
void set_port_gain_step(u8 port, u8 step) { g_oCurrentGain[port] = step; }
i16 port_rx_gain(u8 port) { return g_CurrentRxGain[port]; }
void set_port_rx_gain(u8 port, i16 gain) { g_CurrentRxGain[port] = gain; }
i16 port_tx_gain(u8 port) { return g_CurrentTxGain[port]; }
void set_port_tx_gain(u8 port, i16 gain) { g_CurrentTxGain[port] = gain; }

// The pre-built DSP commands as the DSP is sent them: built at compile
// time, patched in place by their users.
#include <initializer_list>

#include "channel/dsp/passthru.h"

namespace {

constexpr u16 kConn = 0;
constexpr u16 kDev = 0xFFFF;

// An entry: header words, the command head, the parameter words from
// command offset 6 and, where a command carries bytes (addresses), those
// bytes in memory order from command offset at.
constexpr PassThruEntry E(u16 size, u32 len, u16 chnl, u8 cmdLen, u8 type, u8 cls, u16 fc,
                          std::initializer_list<u16> words, u32 at = 0, std::initializer_list<u8> bytes = {})
{
    PassThruEntry e{};
    e.b[0] = 3;
    e.b[2] = (u8)size;
    e.b[3] = (u8)(size >> 8);
    e.b[4] = (u8)chnl;
    e.b[5] = (u8)(chnl >> 8);
    e.b[8] = (u8)len;
    e.b[9] = (u8)(len >> 8);
    e.b[PT_CMD + 0] = cmdLen;
    e.b[PT_CMD + 2] = type;
    e.b[PT_CMD + 3] = cls;
    e.b[PT_CMD + 4] = (u8)fc;
    e.b[PT_CMD + 5] = (u8)(fc >> 8);
    u32 off = PT_CMD + 6;
    for (u16 w : words) {
        e.b[off++] = (u8)w;
        e.b[off++] = (u8)(w >> 8);
    }
    off = PT_CMD + at;
    for (u8 b : bytes) e.b[off++] = b;
    return e;
}

// Channel-level command of class 2, type 0, 10 bytes, one parameter word.
constexpr PassThruEntry C10(u16 fc, u16 p) { return E(12, 12, kConn, 10, 0, 0x02, fc, {0, p}); }
// Trace command on a connection (class 0xC2, type 116).
constexpr PassThruEntry T(u16 fc, u16 on, u32 len = 12) { return E(12, len, kConn, 10, 116, 0xC2, fc, {0, on}); }
// Trace command to the device, with a 16-byte FIFO.
constexpr PassThruEntry TD(u16 fc, u16 on) { return E(16, 12, kDev, 10, 116, 0xC2, fc, {0, on}); }
// Multicast filter of the device (0x0111, action 0) for a MAC.
constexpr PassThruEntry MC(u8 m3, u8 m4, u8 m5, u8 m0 = 0x01, u8 m1 = 0x00, u8 m2 = 0x5E)
{
    return E(16, 16, kDev, 16, 0, 0x06, 0x0111, {0, 0}, 10, {m0, m1, m2, m3, m4, m5});
}
constexpr PassThruEntry kRule = E(36, 36, kDev, 34, 0, 0x06, 0x0706,
                                  {0, 0x0901, 0x0001, 0x0002, 0x0000, 0xFFFF, 0x0000, 0x1770, 0x0000, 0x9C40,
                                   0x0001, 0x0005, 0x0001, 0x0000});
constexpr PassThruEntry kNif = E(16, 16, kDev, 14, 0, 0x06, 0x0701, {0, 1, 0, 0});

} // namespace

constinit PassThruEntry g_stPassThruCmds[PT_CMD_COUNT] = {
    /* 0 */ T(0x0E01, 1, 10),
    /* 1 */ T(0x0E01, 0, 10),
    /* 2 */ T(0x0E00, 1, 10),
    /* 3 */ T(0x0E00, 0, 10),
    /* 4 */ T(0x00FB, 1),
    /* 5 */ T(0x00FB, 0),
    /* 6 */ E(24, 24, kConn, 22, 0, 0x02, 0x8000, {0, 0x0001, 0x0080, 0, 0, 0, 0x3412, 0x7856}),
    /* 7 */ C10(0x8000, 0),
    /* 8 */ E(16, 16, kConn, 16, 0, 0x02, 0x8001, {0, 0x1413, 0, 0x0004, 0x0404}),
    /* 9 */ E(16, 16, kConn, 16, 0, 0x02, 0x8001, {0, 0x1419, 0, 0x0004, 0x0404}),
    /* 10 */ E(16, 16, kConn, 16, 0, 0x02, 0x8001, {0, 0x1419, 0, 0x0004, 0x0404}),
    /* 11 */ C10(0x8092, 0),
    /* 12 */ C10(0x8092, 0),
    /* 13 */ C10(0x8000, 0),
    /* 14 */ E(16, 16, kConn, 12, 0, 0x02, 0x9400, {0, 0x0401, 0x0402}),
    /* 15 */ E(12, 12, kConn, 12, 5, 0x02, 0x9402, {0, 0, 0}),
    /* 16 */ E(12, 12, kDev, 10, 0, 0x06, 0x0011, {0, 0}),
    /* 17 */ C10(0x8002, 0),
    /* 18 */ E(12, 12, kDev, 10, 0, 0x06, 0x9310, {0, 0}),
    /* 19 */ E(12, 12, kDev, 10, 0, 0x06, 0x9312, {0, 0}),
    /* 20 */ E(12, 12, kDev, 10, 0, 0x06, 0x9312, {0, 1}),
    /* 21 */ MC(0x14, 0x13, 0x32),
    /* 22 */ E(8, 8, kDev, 8, 0, 0x05, 0x0000, {0}),
    /* 23 */ MC(0x14, 0x13, 0x29),
    /* 24 */ C10(0x9002, 0),
    /* 25 */ E(24, 24, kConn, 24, 0, 0x02, 0x9010, {0, 0}, 10,
               {0x01, 0x00, 0x5E, 0x14, 0x13, 0x27, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0F, 0x08, 0x00}),
    /* 26 */ E(36, 36, kConn, 34, 0, 0x02, 0x9000, {0, 0}, 10,
               {0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x01,
                0x00, 0x00, 0x00, 0x00, 0x1F, 0x42, 0x1F, 0x42}),
    /* 27 */ E(8, 8, kDev, 8, 1, 0x06, 0x0702, {0}),
    /* 28 */ E(8, 8, kDev, 8, 1, 0x06, 0x0703, {0}),
    /* 29 */ kRule,
    /* 30 */ kNif,
    /* 31 */ kNif,
    /* 32 */ kNif,
    /* 33 */ kRule,
    /* 34 */ C10(0x8006, 0x9007),
    /* 35 */ C10(0x8006, 0),
    /* 36 */ C10(0x8002, 0),
    /* 37 */ C10(0x8002, 1),
    /* 38 */ E(12, 12, kDev, 12, 0, 0x06, 0x0424, {0, 0x01FF, 0x0001}),
    /* 39 */ E(12, 12, kDev, 12, 0, 0x06, 0x0425, {0, 0x01FF, 0x0001}),
    /* 40 */ E(16, 16, kConn, 14, 0, 0x02, 0x9400, {0, 0x0402, 0x0420, 0x0014}),
    /* 41 */ E(12, 12, kConn, 12, 0, 0x02, 0x9404, {0, 0x0001, 0}),
    /* 42 */ E(8, 8, kConn, 8, 0, 0x02, 0x9403, {0}),
    /* 43 */ E(8, 8, kConn, 8, 0, 0x02, 0x9402, {0}),
    // The SRTP key, salt and authentication key are provisioned per call,
    // never stored in the program: the templates carry zeros.
    /* 44 */ E(86, 86, kConn, 84, 0, 0x02, 0x8200, {0, 0x8812, 0, 0x0070, 0x0070, 0x28A0}),
    /* 45 */ E(28, 28, kDev, 28, 0, 0x06, 0x9332,
               {0, 0x01FF, 0x011F, 0x0004, 0x001C, 0x0014, 0x001C, 0x0008, 0x001C, 0x0018, 0x001C}),
    /* 46 */ E(16, 16, kDev, 16, 0, 0x06, 0x9331, {0, 0, 0, 0, 0}),
    /* 47 */ E(16, 16, kDev, 16, 0, 0x06, 0x9330, {0, 0, 0, 0, 0}),
    /* 48 */ E(16, 16, kDev, 14, 0, 0x06, 0x0702, {0, 0, 0, 0}),
    /* 49 */ E(16, 16, kDev, 16, 0, 0x06, 0x0703, {0, 0x0009, 0, 0, 0}),
    /* 50 */ kNif,
    /* 51 */ kRule,
    /* 52 */ E(10, 10, kDev, 8, 1, 0x06, 0x0025, {0}),
    /* 53 */ E(20, 20, kConn, 18, 0, 0x02, 0x8200, {0, 0x8812, 0, 0x0070, 0x0070, 0x28A0}),
    /* 54 */ E(86, 86, kConn, 84, 0, 0x02, 0x8201, {0, 0x0800}),
    /* 55 */ T(0x0803, 1),
    /* 56 */ T(0x0803, 0),
    /* 57 */ T(0x0802, 1),
    /* 58 */ T(0x0802, 0),
    /* 59 */ T(0x1010, 1),
    /* 60 */ T(0x1011, 1),
    /* 61 */ T(0x1012, 1),
    /* 62 */ T(0x00FB, 1),
    /* 63 */ T(0x00FB, 0),
    /* 64 */ MC(0x00, 0x00, 0x0E, 0x01, 0x80, 0xC2),
    /* 65 */ T(0x1013, 1),
    /* 66 */ TD(0x00FB, 1),
    /* 67 */ TD(0x00FB, 0),
    /* 68 */ TD(0x00EC, 1),
    /* 69 */ TD(0x00EC, 0),
    /* 70 */ E(16, 12, kConn, 10, 0, 0x02, 0x9405, {0, 0}),
    /* 71 */ C10(0x8002, 0),
};

#define VMB_FRAME(fc) E(8, 8, kConn, 8, 0, 0x02, fc, {0})
constinit PassThruEntry g_stSyncEofPassThruCmds[PT_PORTS] = {
    VMB_FRAME(0x9403), VMB_FRAME(0x9403), VMB_FRAME(0x9403), VMB_FRAME(0x9403),
    VMB_FRAME(0x9403), VMB_FRAME(0x9403), VMB_FRAME(0x9403), VMB_FRAME(0x9403),
};
constinit PassThruEntry g_stSyncDatPassThruCmds[PT_PORTS] = {
    VMB_FRAME(0x9402), VMB_FRAME(0x9402), VMB_FRAME(0x9402), VMB_FRAME(0x9402),
    VMB_FRAME(0x9402), VMB_FRAME(0x9402), VMB_FRAME(0x9402), VMB_FRAME(0x9402),
};
#undef VMB_FRAME

// The addresses are placeholders that the trace switches fill before use.
constinit PassThruEntry Redirect_Cmd[3] = {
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

constinit PassThruEntry g_stConDevGainCmd = E(12, 12, kDev, 12, 0, 0x02, 0x8005, {0, 0, 0});

namespace {
constexpr i16 gain_of(int step) { return step <= 20 ? -140 : step >= 40 ? 60 : (i16)(-130 + 10 * (step - 21)); }
#define G5(s) gain_of(s), gain_of(s + 1), gain_of(s + 2), gain_of(s + 3), gain_of(s + 4)
}
const i16 g_GainLevel[PT_GAIN_STEPS] = {G5(0), G5(5), G5(10), G5(15), G5(20), G5(25), G5(30),
                                        G5(35), G5(40), gain_of(45), gain_of(46)};
const i16 g_GainTxLevel[PT_GAIN_STEPS] = {G5(0), G5(5), G5(10), G5(15), G5(20), G5(25), G5(30),
                                          G5(35), G5(40), gain_of(45), gain_of(46)};
#undef G5

u8 g_oCurrentGain[PT_PORTS] = {34, 34, 34, 34, 34, 34, 34, 34};
i16 g_CurrentRxGain[PT_PORTS] = {-50, -50, -50, -50, -50, -50, -50, -50};
i16 g_CurrentTxGain[PT_PORTS];

// The table of pre-built DSP commands, sent by index. The entries from 64
// on are each program's own (channel/dsp/own_passthru.h and its older
// twin); the connection options of entry 9 carry the profile's low byte.
#include "channel/dsp/passthru_build.h"

#include "vmb_profile.h"
#if VMB_PROFILE_OLDER_BUILD
#include "legacy/channel/dsp/own_passthru.h"
#else
#include "channel/dsp/own_passthru.h"
#endif

using namespace passthru_build;

// Fills one array in which an entry's position is the index the senders take, so entries must keep
// their places; OWN_PT_CMDS continues it from 64. The builders run at compile time, and the array
// stays writable because users patch parameters in place before a copy is sent. Parameter words
// start at command offset 6 and are stored low byte first: in entry 6 the words 0x3412 and 0x7856
// become the bytes 12 34 56 78. Byte lists, as in entries 25 and 26, are stored in the order
// written, starting at the given offset.
static constinit PassThruEntry g_stPassThruCmds[PT_CMD_COUNT] = {
    /* 0 */ T(0x0E01, 1, 10),
    /* 1 */ T(0x0E01, 0, 10),
    /* 2 */ T(0x0E00, 1, 10),
    /* 3 */ T(0x0E00, 0, 10),
    /* 4 */ T(0x00FB, 1),
    /* 5 */ T(0x00FB, 0),
    /* 6 */ E(24, 24, kConn, 22, 0, 0x02, 0x8000, {0, 0x0001, 0x0080, 0, 0, 0, 0x3412, 0x7856}),
    /* 7 */ C10(0x8000, 0),
    /* 8 */ E(16, 16, kConn, 16, 0, 0x02, 0x8001, {0, 0x1413, 0, 0x0004, 0x0404}),
    /* 9 */ E(16, 16, kConn, 16, 0, 0x02, 0x8001, {0, 0x1400 | VMB_PROFILE_CONN_OPT_LOW, 0, 0x0004, 0x0404}),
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
    OWN_PT_CMDS
};

// Hands out the live entry, not a copy, and checks neither the index nor the lock. The caller must
// keep index between 0 and PT_CMD_COUNT - 1 and hold passthru_lock() from the patch until
// passthru_copy() is done, or another thread may send a half-patched command. A patch stays until
// the next one: put16(8, 5) on entry 38 replaces its second word, 0x01FF, with 5 for every later
// send of that index, whoever asks for it.
PassThruEntry &passthru_entry(int index) { return g_stPassThruCmds[index]; }

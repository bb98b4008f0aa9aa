// The voice path of a channel: connect and disconnect orders, the relay
// routing, SRTP keys and NAT-opening packets.
#pragma once
#include "board/types.h"

// Directions: bit 0 RX (the board receives), bit 1 TX.
enum : u8 { DIR_RX = 1, DIR_TX = 2 };

// The connect order's IEs as read, each within its length.
struct ConnectOrder {
    u8 mac[6];
    bool hasAddr, hasPort, hasCodec, hasInterval, hasSsrc, hasSec, hasSpi, hasCipher, hasKey;
    bool hasMac;   // IE 1 given
    u32 addr;          // as received (network order)
    u16 port;          // as received (network order)
    u8 gain;
    bool hasGain;
    u8 index;          // connection index 1 or 2
    u8 dir;            // 1 RX, 2 TX
    u8 codec;
    u8 interval;       // IE 44 value
    u32 ssrc;          // host order
    u8 sec;            // IE 86
    u32 spi;           // host order
    u8 cipher;
    u8 keyLen;
    u8 key[24];
};
// Reads the IEs; false (with a console line) when one has a length other
// than its own, IE 26 is missing or its connection index is not 1 or 2.
bool parse_connect_order(const u8 *ies, u16 length, ConnectOrder &o);

// The directions (bits) a channel's connection orders connected; the
// channel's own, the main loop's.
u8 &chan_connected_rxtx(u8 ch);
void chan_clear_rxtx(u8 ch);

void connect_voice(u8 ch, u8 *ies, u16 length);
void disconnect_voice(u8 ch, u8 *ies, u16 length);
int check_dsp_channels(u8 ch);
void record_connect_voice(u8 ch);
void send_null_packet_to_dest(u8 ch);
u8 get_proper_packetization(u8 value, u8 codec, u8 present);
void SetSrtpKey(u8 choice, u32 connId, u8 dir);
u8 rx_active_ch();
void cmd_dev_rtp_band(u8 ch, u8 *order, u16 length);

// A group address (224.0.0.0/4), as stored.
bool is_group(u32 addr);
// Where NAT-opening packets may go: not 0.0.0.0, 127/8, 255.255.255.255
// nor the board's own address.
bool null_packet_target_ok(u32 addr);

// The end of a recording and of a play that a voice-path branch ends; the
// record and playback engines fill them in. Here: the flags and the file.
void voice_end_record(u8 ch);
void voice_end_play(u8 ch);
// VoP then idle of an SRTP-capable channel, the VoP switch sent at once
// (vop_switch.cpp).
void vop_idle(u8 ch);
// The connect order's first steps (connorder.cpp): false when the order
// repeats an SRTP connection's remote end and is ignored.
bool connect_take_order(u8 ch, ConnectOrder &o);
struct orz_chan_rec;
bool records_user_message(const orz_chan_rec &c);
void release_direction(u8 ch, u8 index, u8 dir);

// The SRTP key table (11 keys of 16 bytes), provisioned in the settings
// "SRTPKEY1" to "SRTPKEY11" as 32 hex digits each; a key not provisioned
// is all zero (false).
bool load_srtp_keys(u8 keys[11][16]);

// The destination MAC of a connect order that names none (direction, the
// peer address in network order, a 7-byte buffer the caller cleared). The
// main build leaves it as it is; the older build resolves the peer or its
// router and keeps the router's MAC in g_oRouterMacAddr (control/devices.h).
void set_route_hwaddr(u8 direction, u32 addr, u8 *mac);

// Connecting and disconnecting a channel's voice path (orders 0x42, 0x43,
// 0x49): the DSP connection, the relay routing, addresses, codec, payload
// type, interval, SSRC, SRTP keys or IPsec associations, multicast groups
// and the NAT-opening packets of remote mode.
#include "channel/voicepath.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/passthru.h"
#include "channel/dsp/relay.h"
#include "channel/mcast.h"
#include "channel/modes.h"
#include "channel/playback.h"
#include "channel/record.h"
#include "vmb_profile.h"
#include "runtime/bytes.h"
#include "runtime/vmfile.h"
#include "runtime/trace.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/startup.h"
#include "dsp/conn_settings.h"
#include "runtime/config.h"
#include "runtime/print.h"

// Brings a channel's voice connection from the bytes of an order to an enabled DSP connection.
// parse_connect_order checks and copies the elements into a ConnectOrder, and connect_voice takes
// that through security, channel creation, relay and addresses, codec, key and enabling, in this
// order, as later steps use the connection id and key number of earlier ones. Interval, frame
// length and codec are kept in the channel record, which the null packets also read. A direction's
// bit enters g_connected_rxtx only when connect_voice reaches its end. check_dsp_channels undoes
// all this for a channel that still has a DSP connection.
static u8 g_connected_rxtx[8][2];

u8 &chan_connected_rxtx(u8 ch) { return g_connected_rxtx[ch][0]; }
void chan_clear_rxtx(u8 ch)
{
    g_connected_rxtx[ch][0] = 0;
    g_connected_rxtx[ch][1] = 0;
}

namespace {

// A request accepted but not yet finished counts as success; the callers go on without waiting for
// it.
bool ok(i32 r) { return r == 0 || r == VDL_REQ_PENDING; }

// Stored (network order) address as a number, first octet highest.
u32 num(u32 stored) { return ntohl(stored); }

// Wipes key material on every way out of a scope.
struct Wipe {
    // The buffer must be declared before its Wipe: locals are destroyed in reverse order, and the
    // bytes must still exist when the destructor clears them.
    void *p;
    size_t n;
    ~Wipe() { std::memset(p, 0, n); }
};


} // namespace

bool records_user_message(const orz_chan_rec &c)
{
    // All four must hold; a channel recording anything but a user message gets no special handling
    // on a receive connect.
    return c.record_flag && c.fd > 0 && c.state == CH_RECORDING && c.msg_type == MSG_TYPE_USER;
}

void release_direction(u8 ch, u8 index, u8 dir)
{
    static const u8 zero[6] = {};
    // The relay entry is updated with address and port 0 and a last argument of 0, where
    // connect_relay passes 1; the association of the same direction is then cleared.
    va_updateRelay(ch, 0, 0, zero, index, dir, 0);
    va_SetupIpsec(ch, dir, 0, 0, 0, 0, nullptr, 0);
}

bool is_group(u32 addr) { return (((const u8 *)&addr)[0] & 0xF0) == 0xE0; }

bool null_packet_target_ok(u32 addr)
{
    const u8 first = ((const u8 *)&addr)[0];
    return addr != 0 && first != 127 && addr != 0xFFFFFFFFu && addr != own_ip();
}

void voice_end_record(u8 ch)
{
    // Held to the end of the function, so that two ends of the same recording cannot overlap. It
    // is taken before the record lock; taking the two the other way round elsewhere could
    // deadlock.
    std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
    orz_chan_rec &c = chan_rec(ch);
    // Cleared even when no file is open, so rx_active_ch stops counting the channel in either
    // case.
    c.record_flag = 0;
    // After the receive thread has left its store step.
    std::lock_guard<std::mutex> g(record_lock(ch));
    if (c.fd < 0) return;
    // read_pos is the number of bytes still in voice_buf. The last, partly filled buffer is
    // written here; without this the end of the message would be lost.
    if (c.read_pos > 0 && c.read_pos <= ORZ_VOICE_BUF) {
        if (VmFileWrite(c.fd, c.read_pos, c.voice_buf) != c.read_pos)
            mt_printf("V> record flush of channel %d failed\r\n", ch);
    }
    // The data must reach the storage while the descriptor is still open. Setting fd to -1
    // afterwards makes a second call return early.
    fsync(c.fd);
    VmFileClose(c.fd);
    c.fd = -1;
    c.read_pos = 0;
}

void voice_end_play(u8 ch)
{
    // The play ends as its stop ends it, without its event.
    play_halt(ch, false, 0, 0);
}

bool load_srtp_keys(u8 keys[11][16])
{
    std::memset(keys, 0, 11 * 16);
    bool all = true;
    // SRTPKEY1 fills keys[0] and SRTPKEY11 fills keys[10]. A bad entry does not stop the loop, so
    // the others are still loaded.
    for (int k = 0; k < 11; k++) {
        char name[16], text[40] = {};
        std::snprintf(name, sizeof name, "SRTPKEY%d", k + 1);
        bool good = ConfigGetParam(name, text, sizeof text) == 0 && std::strlen(text) == 32;
        for (u32 i = 0; good && i < 16; i++) {
            unsigned v = 0;
            // Two digits make one byte: the text "0a1b..." gives 0x0A, then 0x1B.
            good = std::sscanf(text + 2 * i, "%2x", &v) == 1;
            keys[k][i] = (u8)v;
        }
        std::memset(text, 0, sizeof text);
        // A key that failed halfway is cleared as a whole, so no partly read key remains.
        if (!good) {
            std::memset(keys[k], 0, 16);
            all = false;
        }
    }
    return all;
}

bool parse_connect_order(const u8 *ies, u16 length, ConnectOrder &o)
{
    o = ConnectOrder{};
    // Fixed lengths of the elements read; IE 85 is 0 or 22 to 24 bytes.
    static const struct {
        u8 id, len;
    } kFixed[] = {{KLP_IE_MAC_ADDR, 6}, {KLP_IE_IP_ADDR, 4}, {KLP_IE_RTP_PORT, 2}, {KLP_IE_GAIN, 1},
                  {KLP_IE_CONNECTION, 2}, {KLP_IE_BASE_CODEC, 1}, {KLP_IE_PACKET_INTERVAL, 1}, {KLP_IE_SSRC, 4},
                  {KLP_IE_SECURITY, 1}, {KLP_IE_SPI, 4}, {KLP_IE_CIPHER, 1}};
    // Finds an element and checks that its value ends within the order: at offset 10 with 4 value
    // bytes, length must be at least 16. The length byte goes to n.
    auto find = [&](u8 id, u16 &n) -> const u8 * {
        const u8 *e = search_ie(ies, id, length);
        if (!e) return nullptr;
        n = e[1];
        return (u32)(e - ies) + 2 + n <= length ? e + 2 : nullptr;
    };
    // An absent element is accepted here, but a present one of the wrong length refuses the whole
    // order. The reads further down rely on this and do not check lengths again.
    for (const auto &f : kFixed) {
        const u8 *e = search_ie(ies, f.id, length);
        if (!e) continue;
        u16 n = 0;
        const u8 *v = find(f.id, n);
        if (!v || n != f.len) {
            mt_printf("V> connect refused: IE %d of %d bytes\r\n", f.id, e[1]);
            return false;
        }
    }
    u16 n = 0;
    const u8 *v;
    if (search_ie(ies, KLP_IE_SRTP_KEY, length)) {
        v = find(KLP_IE_SRTP_KEY, n);
        // An empty key element is valid: hasKey is set with keyLen 0, and derive_material then
        // takes the shared key. The upper limit of 24 is also the size of o.key.
        if (!v || (n != 0 && (n < 22 || n > 24))) {
            mt_printf("V> connect refused: IE 85 of %d bytes\r\n", search_ie(ies, KLP_IE_SRTP_KEY, length)[1]);
            return false;
        }
        o.hasKey = true;
        o.keyLen = (u8)n;
        std::memcpy(o.key, v, n);
    }
    // The one element that must be present. Its first byte is the connection index, its second the
    // direction, which is not checked here.
    v = find(KLP_IE_CONNECTION, n);
    if (!v || (v[0] != 1 && v[0] != 2)) {
        mt_printf("V> connect refused: connection index %d\r\n", v ? v[0] : 0);
        return false;
    }
    o.index = v[0];
    o.dir = v[1];
    if ((v = find(KLP_IE_MAC_ADDR, n))) {
        std::memcpy(o.mac, v, 6);
        o.hasMac = true;
    }
    // Address and port are copied as received, in network order, while SSRC and SPI below are
    // converted to host order.
    if ((v = find(KLP_IE_IP_ADDR, n))) {
        o.hasAddr = true;
        std::memcpy(&o.addr, v, 4);
    }
    if ((v = find(KLP_IE_RTP_PORT, n))) {
        o.hasPort = true;
        std::memcpy(&o.port, v, 2);
    }
    if ((v = find(KLP_IE_GAIN, n))) {
        o.hasGain = true;
        o.gain = v[0];
    }
    if ((v = find(KLP_IE_BASE_CODEC, n))) {
        o.hasCodec = true;
        o.codec = v[0];
    }
    if ((v = find(KLP_IE_PACKET_INTERVAL, n))) {
        o.hasInterval = true;
        o.interval = v[0];
    }
    if ((v = find(KLP_IE_SSRC, n))) {
        o.hasSsrc = true;
        o.ssrc = be32(v);
    }
    if ((v = find(KLP_IE_SECURITY, n))) {
        o.hasSec = true;
        o.sec = v[0];
    }
    if ((v = find(KLP_IE_SPI, n))) {
        o.hasSpi = true;
        o.spi = be32(v);
    }
    if ((v = find(KLP_IE_CIPHER, n))) {
        o.hasCipher = true;
        o.cipher = v[0];
    }
    return true;
}

u8 get_proper_packetization(u8 value, u8 codec, u8 present)
{
    // A given value matters only as zero or not: 10 with codec 4 yields 30 ms, 10 with codec 0
    // yields 20 ms. A value of 0 counts as not given and leads to the configured defaults.
    if (present && value) return codec == 4 ? 30 : 20;
    return (codec == 0 || codec == 8) ? g711_packet_ms() : cx_packet_ms();
}

void SetSrtpKey(u8 choice, u32 connId, u8)
{
    if (!choice) return;
    // Command 54 carries the key and salt that connect_srtp put into it, so this must run before
    // connect_srtp_key clears those bytes.
    Set_PassThru_Cmd_ConID(connId, 7);
    Set_PassThru_Cmd_ConID(connId, 53);
    Set_PassThru_Cmd_ConID(connId, 54);
}

u8 rx_active_ch()
{
    u8 n = 0;
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) n += chan_rec(k).record_flag == 1;
    return n;
}

void record_connect_voice(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    if (!ok(VDL_EnableConnection((u32)chan_conn_id(ch), nullptr))) VDL_TRACE(4, 1, "VDL_EnableConnection Failed");
}

void send_null_packet_to_dest(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    const orz_chan_rec &c = chan_rec(ch);
    // The target comes from the channel record, not from an order, so the record must hold the
    // remote address, port and SSRC before the call.
    if (!null_packet_target_ok(c.remote_rtp_addr)) {
        mt_printf("V> no null packets to that address [%d]\r\n", ch);
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        mt_printf("socket err[%d]", ch);
        return;
    }
    sockaddr_in me{};
    me.sin_family = AF_INET;
    // The source port is the one connect_relay gives the DSP for connection 1, so a NAT on the way
    // opens its mapping for the port the voice uses.
    me.sin_port = htons(relay_board_port(ch, 1));
    me.sin_addr.s_addr = own_ip();
    if (bind(fd, (sockaddr *)&me, sizeof me) != 0) {
        // When the board's own address cannot be bound, any local address will do, but the port
        // stays the same.
        me.sin_addr.s_addr = INADDR_ANY;
        if (bind(fd, (sockaddr *)&me, sizeof me) != 0) {
            mt_printf("bind: %s\r\n", strerror(errno));
            close(fd);
            mt_printf("bind err[%d]", ch);
            return;
        }
    }
    // A full send buffer then ends the loop with an error instead of blocking the caller.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = c.remote_rtp_port;
    to.sin_addr.s_addr = c.remote_rtp_addr;
    u16 seq = 0;
    u32 ts = 0;
    for (u32 i = 0; i < null_packet(); i++) {
        // A 12-byte RTP header (version 2, payload type 19, sequence, timestamp, SSRC) and one
        // payload byte. At 20 ms frame_len is 160, so the timestamps run 0, 160, 320.
        const u8 p[13] = {0x80, 19, (u8)(seq >> 8), (u8)seq, (u8)(ts >> 24), (u8)(ts >> 16), (u8)(ts >> 8), (u8)ts,
                          (u8)(c.remote_ssrc >> 24), (u8)(c.remote_ssrc >> 16), (u8)(c.remote_ssrc >> 8),
                          (u8)c.remote_ssrc, 0x36};
        if (sendto(fd, p, sizeof p, 0, (sockaddr *)&to, sizeof to) != (ssize_t)sizeof p) {
            mt_printf("send err[%d]\r\n", ch);
            break;
        }
        seq++;
        ts += c.frame_len;
        usleep(50);
    }
    close(fd);
}

int check_dsp_channels(u8 ch)
{
    // Without a DSP connection there is nothing to undo, and 0 tells the caller so.
    if (ch >= ORZ_MAX_CHANNEL || chan_conn_id(ch) < 0) return 0;
    if (trace_switch(TR_CALLS)) mt_printf("\r\n%06ld M> re-connect without disconnect(destroy & create)[%d]!!\r\n",
                              (long)timer_ticks(), ch);
    orz_chan_rec &c = chan_rec(ch);
    // Recording and play end while the DSP channel still exists; only then is it idled and
    // destroyed.
    if (c.record_flag) voice_end_record(ch);
    if (c.play_flag) voice_end_play(ch);
    c.record_flag = 0;
    c.play_flag = 0;
    vop_idle(ch);
    // Catches a file left open although record_flag was 0. After voice_end_record fd is -1, so
    // nothing is closed twice.
    if (c.fd >= 0) {
        close(c.fd);
        c.fd = -1;
    }
    g_connected_rxtx[ch][0] = 0;
    g_connected_rxtx[ch][1] = 0;
    Vdl_Destroy_Channel(ch);
    init_channel_flags(ch);
    // Holds the caller for 200 ms after the destroy, before it can go on to create the channel
    // again.
    msleep(200);
    return 1;
}

namespace {

// The key material of a connection: from the order's key, or the shared
// key when the order has none.
bool derive_material(const ConnectOrder &o, u8 *material, i32 cipher)
{
    // An order without a key element and one with an empty element both arrive here, as keyLen is
    // 0 in both cases.
    if (o.keyLen == 0) {
        std::memcpy(material, ipsec_shared_key(), 24);
        return true;
    }
    return vm_VpnMakeKey(o.key, material, o.keyLen, (const u8 *)ipsec_default_key(),
                         (const u8 *)ipsec_default_key(), cipher, 0) == 0;
}

// SRTP: the key and salt into the pre-built command; the key's number.
u8 connect_srtp(u8 ch, const ConnectOrder &o)
{
    u8 key[16] = {}, salt[14] = {};
    Wipe wk{key, sizeof key}, ws{salt, sizeof salt};
    // Stays 1 when the order brings its own key. It only has to differ from 0, since SetSrtpKey
    // and connect_srtp_key do nothing for 0.
    u8 choice = 1;
    if (o.hasKey) {
        u8 material[24] = {};
        Wipe wipeMaterial{material, sizeof material};
        if (!derive_material(o, material, 2)) mt_printf("V> SRTP key derivation failed [%d]\r\n", ch);
        std::memcpy(key, material, 16);
        std::memcpy(salt, material + 8, 14);
    } else {
        // The call server derives the same choice from both addresses.
        choice = (u8)(1 + (num(own_ip()) + num(o.addr)) % 10);
        u8 keys[11][16];
        Wipe wt{keys, sizeof keys};
        load_srtp_keys(keys);
        std::memcpy(key, keys[choice - 1], 16);
        std::memcpy(salt, keys[choice], 14);
    }
    {
        // The pre-built command is not per channel, so it is changed only under the lock. The key
        // fills bytes 32 to 47, the salt 48 to 61.
        std::lock_guard<std::recursive_mutex> g(passthru_lock());
        passthru_entry(54).put_bytes(32, key, 16);
        passthru_entry(54).put_bytes(48, salt, 14);
    }
    if (trace_switch(TR_CALLS)) mt_printf("SRTP -> key = %d\r\n", choice);
    return choice;
}

// IPsec: the association of the connection's direction.
void connect_ipsec(u8 ch, const ConnectOrder &o)
{
    u8 material[24] = {};
    Wipe wipeMaterial{material, sizeof material};
    if (o.hasKey && !derive_material(o, material, o.cipher)) mt_printf("V> IPsec key derivation failed [%d]\r\n", ch);
    // The two low bits must be exactly 01; with 00, 10 or 11 no association is set up.
    if ((o.sec & 0x03) != 1) return;
    // A user message being recorded may already have a receive association, which is dropped
    // before the new one is made.
    if (o.dir == DIR_RX && records_user_message(chan_rec(ch))) {
        mt_printf("destroy ipsec for double RX channel[%d]!!\r\n", ch);
        va_SetupIpsec(ch, DIR_RX, 0, 0, 0, 0, nullptr, 0);
    }
    const bool rx = o.dir == DIR_RX;
    // An association is described by its receiving end: the board's address and relay port for RX,
    // the peer's for TX, both in host order.
    const u32 a = rx ? num(own_ip()) : num(o.addr);
    const u16 p = rx ? relay_board_port(ch, o.index) : ntohs(o.port);
    va_SetupIpsec(ch, o.dir, a, p, o.cipher, o.spi, material, o.sec);
}

// Security: SRTP keys or an IPsec association. The SRTP key's number, 0 for none.
u8 connect_security(u8 ch, const ConnectOrder &o)
{
    // Bit 0x10 selects SRTP and is tested first; IPsec needs both 0x10 and 0x04 clear. With the
    // other elements present, 0x11 leads to SRTP, 0x01 to IPsec and 0x04 to neither.
    if (o.hasSec && (o.sec & 0x10) && o.hasSpi) return connect_srtp(ch, o);
    if (o.hasSec && !(o.sec & 0x14) && o.hasSpi && o.hasCipher) connect_ipsec(ch, o);
    return 0;
}

// The relay of the connection and the DSP's addresses; the MAC the voice
// goes to (a group's own).
void connect_relay(u8 ch, const ConnectOrder &o, bool group, u8 *mac)
{
    std::memcpy(mac, o.mac, 6);
    if (group) {
        // Only receiving needs membership of the group; sending to it does not.
        if (o.dir == DIR_RX) check_mcast_mbship_add_drop(o.addr);
        const u8 *a = (const u8 *)&o.addr;
        const u8 m[6] = {0x01, 0x00, 0x5E, (u8)(a[1] & 0x7F), a[2], a[3]};
        std::memcpy(mac, m, 6);
        csp_allocRelay_MC(ch, o.addr, o.port, mac, o.dir, (u8)(o.index - 1));
    }
    if (!(o.dir == DIR_TX && group)) va_updateRelay(ch, o.addr, o.port, mac, o.index, o.dir, 1);

    SVdlConnIpParams ip{};
    ip.uiSrcIp = own_ip();
    ip.usSrcUdp = htons(relay_board_port(ch, o.index));
    // Voice sent to a group goes from the DSP straight to the group address. In all other cases
    // the DSP's peer is the relay, whose address and port are swapped to network order here. The
    // relay counts connections from 0, the order from 1.
    if (o.dir == DIR_TX && group) {
        ip.uiDestIp = o.addr;
        ip.usDestUdp = o.port;
    } else {
        ip.uiDestIp = htonl(csp_getRelayIp());
        ip.usDestUdp = htons(csp_getRelayPort(ch, 0, (u8)(o.index - 1)));
    }
    chan_set_ip_enabled(ch, 1);
    if (!ok(VDL_SetConnIpParams((u32)chan_conn_id(ch), &ip, nullptr)))
        VDL_TRACE(4, 1, "Error in sending Commands thru VDL_SetConnIpParams  for channel");
}

// Payload, codec and, for sending, the packet interval and SSRC.
void connect_codec(u32 id, const ConnectOrder &o, const orz_chan_rec &c)
{
    // The codec number serves as the RTP payload type as well.
    if (!ok(VDL_SetPayloadType(id, o.codec, o.codec, 2, nullptr)))
        VDL_TRACE(4, 1, "Error in VDL_SetPayloadType #######################");
    if (!ok(VDL_SetCodecType(id, o.codec, nullptr))) VDL_TRACE(4, 1, "Error in VDL_SetCodecType ########################");
    // Interval and SSRC describe outgoing packets, so a receive connection is finished here.
    if (o.dir != DIR_TX) return;
    if (!ok(VDL_SetPacketInterval(id, (u8)c.packet_interval, nullptr)))
        VDL_TRACE(4, 1, "Error in VDL_SetPacketInterval ########################");
    if (!ok(VDL_SetRtpSsrcHeader(id, c.remote_ssrc, nullptr))) VDL_TRACE(4, 1, "Error in VDL_SetRtpSsrcHeader");
}

// The SRTP key for the direction, once; the pre-built command's copy is
// cleared after every use.
void connect_srtp_key(u8 ch, u32 id, u8 choice, u8 dir)
{
    if (!choice) return;
    // chan_srtp_dirs remembers the directions already keyed, so a repeated order for the same
    // direction does not send the key again.
    if (!(chan_srtp_dirs(ch) & dir)) {
        chan_add_srtp_dir(ch, dir);
        SetSrtpKey(choice, id, dir);
    }
    static const u8 zero[30] = {};
    std::lock_guard<std::recursive_mutex> g(passthru_lock());
    // 30 bytes from offset 32 cover the 16 key bytes and the 14 salt bytes behind them. This runs
    // even when the key was not sent, because connect_srtp has filled them in again.
    passthru_entry(54).put_bytes(32, zero, 30);
}

} // namespace

void connect_voice(u8 ch, u8 *ies, u16 length)
{
    if (ch >= ORZ_MAX_CHANNEL || !ies) return;
    ConnectOrder o;
    if (!parse_connect_order(ies, length, o)) return;
    Wipe wipeOrder{o.key, sizeof o.key};
    // Takes the order by reference and may complete it, so the steps below must use o only after
    // this call.
    if (!connect_take_order(ch, o)) return;
    orz_chan_rec &c = chan_rec(ch);
    u8 &conn = g_connected_rxtx[ch][0];

    const u8 choice = connect_security(ch, o);

    c.packet_interval = get_proper_packetization(o.interval, o.codec, o.hasInterval);
    // Samples per packet at 8 per millisecond: 20 ms gives 20 / 10 * 80 = 160, 30 ms gives 240.
    c.frame_len = (u16)(c.packet_interval / 10 * 80);
    c.codec = o.codec;
    // An existing connection is kept, so the second direction joins the first. The id is read only
    // after this, as it is negative until the channel exists.
    if (chan_conn_id(ch) < 0) Vdl_Create_Channel(ch);

    const bool group = is_group(o.addr);
    u8 mac[6];
    connect_relay(ch, o, group, mac);
    const u32 id = (u32)chan_conn_id(ch);

    if (o.dir == DIR_TX) {
        // A running play keeps its codec and interval: the relay and addresses are already
        // updated, but nothing more is sent and the TX bit is not set.
        if (c.play_flag) return;
        static const u8 zero[6] = {};
        // The DSP sends its frames to the relay's MAC, not to the peer's; the peer's MAC only
        // decides whether the header is set at all.
        if (std::memcmp(mac, zero, 6) != 0) VDL_SetEthMac(id, 0, own_mac(), csp_getRelayMac(), nullptr);
    }
    connect_codec(id, o, c);
    connect_srtp_key(ch, id, choice, o.dir);
    Set_PassThru_Cmd(ch, 11);
    Set_PassThru_Cmd(ch, 35);
    // When the group cannot be registered, the receive connection is not enabled and its bit stays
    // clear.
    if (o.dir == DIR_RX && group && register_mcaddress(o.addr) == 0) return;
    if (o.dir == DIR_TX || o.dir == DIR_RX) {
        if (!ok(VDL_EnableConnection(id, nullptr))) VDL_TRACE(4, 1, "VDL_EnableConnection Failed");
        // The interval goes into the high byte: 20 ms gives 0x14 there, with the profile's option
        // bits below it.
        const u16 opt = (u16)(c.packet_interval << 8 | VMB_PROFILE_CONN_OPT_LOW);
        passthru_patch_send(ch, 9, [&](PassThruEntry &e) { e.put16(8, opt); });
        if (o.dir == DIR_RX && records_user_message(c)) mm_set_channel_record(ch);
    }
    // Added to the bits already set, so RX followed by TX leaves 3.
    conn |= o.dir;
}

void cmd_dev_rtp_band(u8, u8 *order, u16 length)
{
    if (!order) return;
    const u8 *ies = order + 3;
    search_ie(ies, KLP_IE_CONNECTION, length);
    search_ie(ies, KLP_IE_PACKET_INTERVAL, length);
    search_ie(ies, KLP_IE_BASE_CODEC, length);
}

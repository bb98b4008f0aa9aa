// The voice path of a channel against the in-process DSP and the bench
// relay driver: connect and disconnect orders, relay rules, SRTP keys,
// NAT-opening packets, multicast groups and the DSP channel modes.
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "board/relay.h"
#include "channel/chanrec.h"
#include "channel/play_sync.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/passthru.h"
#include "channel/dsp/query.h"
#include "channel/dsp/relay.h"
#include "channel/dsp/tracker.h"
#include "channel/mcast.h"
#include "channel/modes.h"
#include "channel/voicepath.h"
#include "channel/vop_switch.h"
#include "control/boardorders.h"
#include "control/startup.h"
#include "runtime/config.h"
#include <fcntl.h>
#include "dsp/vdl_priv.h"
#include "sim/dsp/conn.h"
#include "tests/unit/channel/chan_env.h"

using namespace std::chrono;

namespace {

// The octets are copied into memory in the order written, so the result is in network byte order
// on any host and can go straight into sin_addr.s_addr. On a little-endian machine ip4(10, 10, 10,
// 50) is 0x320A0A0A as a number, while the relay rules below are spelled from the host-order
// 0x0A0A0A32.
u32 ip4(u8 a, u8 b, u8 c, u8 d)
{
    const u8 x[4] = {a, b, c, d};
    u32 v;
    std::memcpy(&v, x, 4);
    return v;
}

// A connect order's element list.
struct Ies {
    // The elements lie back to back as id, length, value. ie() takes the length from the value and
    // keeps its low 8 bits, so a value must stay below 256 bytes for the two to agree.
    std::vector<u8> b;
    Ies &ie(u8 id, std::vector<u8> v)
    {
        b.push_back(id);
        b.push_back((u8)v.size());
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    // Appends bytes with no header of its own, which lets a case claim more than it holds: {2, 4,
    // 10, 10} announces four address bytes and the list ends after two.
    Ies &raw(std::vector<u8> v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
};

// TX on connection index 1 to 10.10.10.50:40000, codec 0, IE 44, SSRC.
Ies tx_order(u8 dir = 2, std::vector<u8> addr = {10, 10, 10, 50})
{
    Ies o;
    // IE 26 carries the connection index and the direction, 1 for receive and 2 for transmit. IE
    // 23 is the port with its high byte first: 0x9C40 is 40000.
    o.ie(26, {1, dir}).ie(2, addr).ie(23, {0x9C, 0x40}).ie(27, {0}).ie(44, {1}).ie(82, {0x11, 0x22, 0x33, 0x44});
    return o;
}

class VoicePath : public ChanDsp {
protected:
    void SetUp() override
    {
        ChanDsp::SetUp();
        // The own address and MAC come first because the VDL calls below hand own_mac() to the
        // DSP, and the relay rules are later expected to carry both.
        set_own_ip(ip4(10, 10, 10, 246));
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        set_own_mac(mac);
        open();
        // The device's own Ethernet header and address, as start-up sets them.
        GlobalInit();
        ASSERT_EQ(VDL_SetEthMac(0, 1, own_mac(), aucDesMacAddr1_g, nullptr), 0);
        ASSERT_EQ(VDL_SetDeviceIPAddr(0, &dsp_ip_addr_info(), nullptr), 0);
        set_relay_fd(board_relay_open());
        csp_initRelay(8);
        // Channel records outlive a single test, so directions left by an earlier one would
        // otherwise be taken for live connections.
        for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) chan_clear_rxtx(k);
        sim.clear_log();
        // The logs are emptied last, so that what set-up itself sent or printed is not counted as
        // the work of a test. Reading console() also consumes its text.
        truncate((root + "/var/bench/relay.log").c_str(), 0);
        console();
    }
    void connect(u8 ch, Ies o) { connect_voice(ch, o.b.data(), (u16)o.b.size()); }
    // Sends IE 26 alone. The direction is a mask: 1 ends receive, 2 ends transmit and 3 ends both.
    void disconnect(u8 ch, u8 index, u8 dir)
    {
        u8 ies[4] = {26, 2, index, dir};
        disconnect_voice(ch, ies, sizeof ies);
    }
    // Gives 0xFFFF without a connection, and no assertion here says so: the lookups made with it
    // then simply miss. The lookup is by channel number, which relies on a connection having the
    // same number as its channel.
    u16 msp(u8 ch)
    {
        const SChnl *c = DMGR_GetConnection((u32)ch);
        return c ? c->usMSPChnlId : 0xFFFF;
    }
    std::vector<std::string> relay(u32 code)
    {
        std::vector<std::string> out;
        std::istringstream in(file("/var/bench/relay.log"));
        std::string l;
        // The trailing blank keeps code 5 from matching 50. The word after the code is then
        // skipped and the rest of the line, the request's bytes in hex, is returned.
        const std::string head = "request " + std::to_string(code) + " ";
        while (std::getline(in, l))
            if (l.rfind(head, 0) == 0) out.push_back(l.substr(l.find(' ', head.size()) + 1));
        return out;
    }
    // Function codes sent on a channel, in order.
    std::vector<u16> chan_fcs(u16 mspId)
    {
        std::vector<u16> out;
        for (const auto &c : sim.log())
            if (c.chnl == mspId) out.push_back(c.fc);
        return out;
    }
};

// Hex text of a value as it lies in memory, low byte first: 8014 is 0x1F4E and gives "4e1f".
std::string le16(u16 v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02x%02x", v & 0xFF, v >> 8);
    return b;
}
std::string le32(u32 v) { return le16((u16)v) + le16((u16)(v >> 16)); }
// An address record as the driver takes it.
std::string rec(u32 addr, u16 port, u8 macLen, const std::string &mac)
{
    // Sixteen bytes: address 4, port 2, two zeros, MAC length 1, MAC 6 and one zero. A record
    // without a MAC still holds six bytes for it, so the fields behind it do not move.
    return le32(addr) + le16(port) + "0000" + (macLen ? "06" : "00") + mac + "00";
}

} // namespace

TEST_F(VoicePath, TxConnectSetsUpTheDspAndTheRelay)
{
    connect(3, tx_order());
    ASSERT_EQ(chan_conn_id(3), 3);
    EXPECT_EQ(chan_connected_rxtx(3), 2);
    const simdsp::ChanView v = sim.conns().chan(msp(3));
    EXPECT_TRUE(v.ipHdr) << fcs(sim.log());
    // The DSP sends to the relay on the board side, not to the remote end. The remote address and
    // port 40000 appear only in the relay rules.
    EXPECT_EQ(v.dstIp, (std::array<u8, 4>{16, 0, 0, 1}));
    EXPECT_EQ(v.dstPort, 50012);
    EXPECT_EQ(v.srcIp, (std::array<u8, 4>{10, 10, 10, 246}));
    EXPECT_EQ(v.srcPort, 8014);
    // The high byte is the packet interval: 0x14 is 20 ms.
    EXPECT_EQ(v.options, 0x1419);
    EXPECT_TRUE(v.enabled);
    EXPECT_EQ(chan_rec(3).packet_interval, 20);
    // G.711 has 8 bytes per millisecond, so 20 ms make 160.
    EXPECT_EQ(chan_rec(3).frame_len, 160);
    EXPECT_EQ(chan_rec(3).remote_ssrc, 0x11223344u);
    // After the addresses, payload type, codec, interval and SSRC:
    // 0x8092, 0x8006, the enable, then the voice options.
    const auto f = chan_fcs(msp(3));
    ASSERT_GE(f.size(), 4u);
    // Taken from the end, so the number of address and codec commands before them may change
    // without breaking the test. The size check above keeps the subtraction inside the vector.
    const std::vector<u16> tail(f.end() - 4, f.end());
    EXPECT_EQ(tail[0], 0x8092) << fcs(sim.log());
    EXPECT_EQ(tail[1], 0x8006) << fcs(sim.log());
    EXPECT_EQ(tail[3], 0x8001);
    const auto log = sim.log();
    EXPECT_EQ(log.back().word(8), 0x1419);
    // A missing 0x9000 fails as well: find then gives the end, whose distance is the full size and
    // not below size minus 4.
    const auto ip = std::find(f.begin(), f.end(), 0x9000);
    EXPECT_LT(ip - f.begin(), (long)f.size() - 4);
    // DSP-side rules (kind 1) from the board's 8014/8015 to 40000/40001.
    const auto rules = relay(5);
    ASSERT_EQ(rules.size(), 2u);
    const u32 board = 0x0A0A0AF6, remote = 0x0A0A0A32;
    const std::string bmac = "001122334455", zero = "000000000000";
    // Descriptors differ from run to run, so the expected text is built from those the channel
    // holds now. Entry 0 serves the even port and entry 1 the odd one next to it.
    const u32 relayFd0 = (u32)va_getDspInfo(3)->relay[0].fd, relayFd1 = (u32)va_getDspInfo(3)->relay[1].fd;
    EXPECT_EQ(rules[0], le32(relayFd0) + le32(0) + rec(board, 8014, 6, bmac) + rec(remote, 40000, 0, zero) +
                            "00800000" + le32(1));
    EXPECT_EQ(rules[1], le32(relayFd1) + le32(1) + rec(board, 8015, 6, bmac) + rec(remote, 40001, 0, zero) +
                            "00800000" + le32(1));
}

TEST_F(VoicePath, ReconnectTearsDownWaitsAndCreatesAndDisconnectDeletesTheRules)
{
    connect(3, tx_order());
    sim.clear_log();
    const auto t0 = steady_clock::now();
    connect(3, tx_order());
    // Only a lower bound is checked: the pause between tearing down and creating is part of the
    // call, and a slow machine may add to it.
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 200);
    const auto log = sim.log();
    const auto destroy = std::find_if(log.begin(), log.end(), [](const simdsp::Cmd &c) { return c.fc == 0x0011; });
    const auto create = std::find_if(log.begin(), log.end(), [](const simdsp::Cmd &c) { return c.fc == 0x0010; });
    ASSERT_NE(destroy, log.end());
    ASSERT_NE(create, log.end());
    EXPECT_LT(destroy - log.begin(), create - log.begin());
    EXPECT_EQ(chan_conn_id(3), 3);

    // The reconnect also touched the rules, so the log is emptied to leave just the requests of
    // the disconnect.
    truncate((root + "/var/bench/relay.log").c_str(), 0);
    sim.clear_log();
    disconnect(3, 1, 3);
    EXPECT_EQ(chan_conn_id(3), -1);
    EXPECT_EQ(chan_connected_rxtx(3), 0);
    const auto dels = relay(6);
    ASSERT_EQ(dels.size(), 2u);
    // The first 8 hex digits, four bytes, are left out of the comparison. The port is written here
    // as 32 bits, unlike the 16 bits of an address record.
    EXPECT_EQ(dels[0].substr(8), le32(0x0A0A0A32) + le32(40000) + le32(0));
    EXPECT_EQ(dels[1].substr(8), le32(0x0A0A0A32) + le32(40001) + le32(0));
    EXPECT_EQ(play_sync(3).end_of_play, 0);
}

// A disconnect order whose IE 26 is malformed, or past the list, ends
// nothing; one without IE 26 neither, and says nothing.
TEST_F(VoicePath, DisconnectWithAMalformedIe26EndsNothing)
{
    // All cases run against this one connection, so a case that wrongly ended it would make the
    // later ones fail too.
    connect(3, tx_order());
    const struct {
        const char *what;
        std::vector<u8> ies;
        const char *says;
    } cases[] = {
        {"IE 26 of 3", {26, 3, 1, 3, 0}, "V> disconnect refused: IE 26 of 3 bytes\r\n"},
        {"IE 26 of 1", {26, 1, 1}, "V> disconnect refused: IE 26 of 1 bytes\r\n"},
        {"IE 26 past the list", {26, 2, 1}, "V> disconnect refused: IE 26 of 2 bytes\r\n"},
        {"no IE 26", {2, 4, 10, 10, 10, 50}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        console();
        truncate((root + "/var/bench/relay.log").c_str(), 0);
        std::vector<u8> ies = c.ies;
        // Raised before each order to show that end_of_play is cleared even when the order is
        // refused or names no connection.
        play_sync(3).end_of_play = 1;
        disconnect_voice(3, ies.data(), (u16)ies.size());
        EXPECT_EQ(console(), c.says);
        EXPECT_EQ(chan_conn_id(3), 3);
        EXPECT_EQ(chan_connected_rxtx(3), 2);
        EXPECT_TRUE(relay(6).empty());
        EXPECT_EQ(play_sync(3).end_of_play, 0);
    }
}

TEST_F(VoicePath, OrdersWithWrongElementLengthsAreRefusedBeforeAnyStep)
{
    struct Case {
        const char *what;
        Ies o;
    };
    // Each order has one defect, and a single wrong length refuses the whole of it, even if the
    // elements before it were good. Where IE 85 is wrong, 21 and 25 lie on both sides of the 22
    // bytes that the key test uses.
    const Case cases[] = {
        {"IE 2 of 3", Ies().ie(26, {1, 2}).ie(2, {10, 10, 10})},
        {"IE 2 of 5", Ies().ie(26, {1, 2}).ie(2, {10, 10, 10, 50, 1})},
        {"IE 82 of 3", Ies().ie(26, {1, 2}).ie(82, {1, 2, 3})},
        {"IE 23 of 1", Ies().ie(26, {1, 2}).ie(23, {0x9C})},
        {"IE 26 of 1", Ies().ie(26, {1})},
        {"IE 26 of 3", Ies().ie(26, {1, 2, 0})},
        {"IE 85 of 21", Ies().ie(26, {1, 2}).ie(85, std::vector<u8>(21, 7))},
        {"IE 85 of 25", Ies().ie(26, {1, 2}).ie(85, std::vector<u8>(25, 7))},
        {"IE 85 of 40", Ies().ie(26, {1, 2}).ie(86, {0x10}).ie(83, {0, 0, 0, 1}).ie(85, std::vector<u8>(40, 7))},
        {"index 0", Ies().ie(26, {0, 2})},
        {"index 3", Ies().ie(26, {3, 2})},
        {"no IE 26", Ies().ie(2, {10, 10, 10, 50})},
        {"IE 2 past the list", Ies().ie(26, {1, 2}).raw({2, 4, 10, 10})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.clear_log();
        connect(5, c.o);
        // An empty DSP log shows that the list is checked as a whole before the first command, so
        // a refusal leaves nothing half set up.
        EXPECT_TRUE(sim.log().empty()) << fcs(sim.log());
        EXPECT_EQ(chan_conn_id(5), -1);
        EXPECT_NE(console().find("V> connect refused"), std::string::npos);
    }
    EXPECT_TRUE(file("/var/bench/relay.log").empty());
}

TEST_F(VoicePath, SrtpKeyFromTheKeyMaterialAndNoKeyInAnyLog)
{
    std::vector<u8> m(22);
    // The bytes run from 0xA0 to 0xB5, all different and none zero, so a shifted copy or an
    // uncleared byte shows up.
    for (u8 i = 0; i < 22; i++) m[i] = (u8)(0xA0 + i);
    connect(2, tx_order().ie(86, {0x10}).ie(83, {0, 0, 0, 9}).ie(85, m));
    const simdsp::ChanView v = sim.conns().chan(msp(2));
    ASSERT_EQ(v.srtpKeys, 1u);
    // The key is bytes 0 to 15 and the salt bytes 8 to 21. They share bytes 8 to 15, which is how
    // 22 bytes yield 16 and 14.
    EXPECT_EQ(std::vector<u8>(v.srtpKey.begin(), v.srtpKey.end()), std::vector<u8>(m.begin(), m.begin() + 16));
    EXPECT_EQ(std::vector<u8>(v.srtpSalt.begin(), v.srtpSalt.end()), std::vector<u8>(m.begin() + 8, m.begin() + 22));
    EXPECT_EQ(chan_srtp_dirs(2), 2);
    // 7, 53, 54 on the connection, in that order.
    const auto f = chan_fcs(msp(2));
    const auto k = std::find(f.begin(), f.end(), 0x8201);
    ASSERT_NE(k, f.end());
    // Guards the two reads before k, which would otherwise run off the front of the vector.
    ASSERT_GE(k - f.begin(), 2);
    EXPECT_EQ(*(k - 1), 0x8200);
    EXPECT_EQ(*(k - 2), 0x8000);
    // Nothing of the material is printed or left in the table or the relay log.
    const std::string out = console(), rl = file("/var/bench/relay.log");
    char hex[8];
    // Three neighbouring bytes, "a3a4a5", in the plain lower-case hex of the relay log. A longer
    // run would prove less, a shorter one could turn up by chance.
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", m[3], m[4], m[5]);
    EXPECT_EQ(rl.find(hex), std::string::npos);
    EXPECT_EQ(out.find(hex), std::string::npos);
    // These 30 bytes are as many as key and salt together (16 + 14); the table entry must be wiped
    // once the command has gone out.
    for (int off = 32; off < 62; off++) EXPECT_EQ(passthru_entry(54).cmd()[off], 0) << off;
    // A repeat of the same remote end is ignored; another port is not.
    sim.clear_log();
    connect(2, tx_order().ie(86, {0x10}).ie(83, {0, 0, 0, 9}).ie(85, m));
    EXPECT_TRUE(sim.log().empty());
    Ies other;
    // Port 0x9C42 is 40002, so the remote end differs and the connect is carried out.
    other.ie(26, {1, 2}).ie(2, {10, 10, 10, 50}).ie(23, {0x9C, 0x42}).ie(82, {0, 0, 0, 1});
    connect(2, other);
    EXPECT_FALSE(sim.log().empty());
}

TEST_F(VoicePath, SrtpKeyChoiceFromTheAddressesAndTheProvisionedTable)
{
    // Key k + 1 holds the bytes from k * 16 to k * 16 + 15, so one byte tells which key it came
    // from. Eleven are needed: the choice runs from 1 to 10 and the salt is taken from the key
    // after it.
    for (int k = 0; k < 11; k++) {
        std::string key;
        for (int i = 0; i < 16; i++) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", k * 16 + i);
            key += b;
        }
        ASSERT_EQ(ConfigSetParam(("SRTPKEY" + std::to_string(k + 1)).c_str(), key.c_str()), 0);
    }
    // (0x0A0A0AF6 + 0x0A0A0A32) mod 10 = 0x14141528 mod 10 = 6: choice 7.
    connect(1, tx_order().ie(86, {0x10}).ie(83, {0, 0, 0, 9}));
    const simdsp::ChanView v = sim.conns().chan(msp(1));
    ASSERT_EQ(v.srtpKeys, 1u);
    const u32 choice = 1 + (0x0A0A0AF6u + 0x0A0A0A32u) % 10;
    // With choice 7 the key starts at 96, the first byte of SRTPKEY7, and the salt at 112, the
    // first of SRTPKEY8, of which 14 bytes are used.
    EXPECT_EQ(v.srtpKey[0], (choice - 1) * 16);
    EXPECT_EQ(v.srtpKey[15], (choice - 1) * 16 + 15);
    EXPECT_EQ(v.srtpSalt[0], choice * 16);
    EXPECT_EQ(v.srtpSalt[13], choice * 16 + 13);
}

TEST_F(VoicePath, NatOpeningPacketsInRemoteMode)
{
    // With the remote address on the loopback device the packets come back to this process. Adding
    // it needs the right to configure the network.
    ASSERT_EQ(system("ip addr add 10.10.10.50/32 dev lo 2>/dev/null"), 0);
    const int l = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(40000);
    sa.sin_addr.s_addr = ip4(10, 10, 10, 50);
    ASSERT_EQ(bind(l, (sockaddr *)&sa, sizeof sa), 0);
    // A packet that never comes makes recvfrom return -1 after a second, and the test fails
    // instead of hanging.
    timeval tv{1, 0};
    setsockopt(l, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    connect(3, tx_order());
    // Switched on only after the first connect, so the packets read below belong to the second
    // one. It is switched off before any check, since a failed ASSERT would leave it on for later
    // tests.
    set_remote_mode(1);
    set_null_packet(5);
    connect(3, tx_order(1));
    set_remote_mode(0);
    for (u16 i = 0; i < 5; i++) {
        u8 p[64];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(l, p, sizeof p, 0, (sockaddr *)&from, &fl);
        ASSERT_EQ(n, 13) << i;
        EXPECT_EQ(ntohs(from.sin_port), 8014);
        // A 12-byte RTP header and one byte of payload: version 2, payload type 19, sequence
        // number i, timestamp and SSRC. The timestamp grows by 160 a packet, so for i = 2 it is
        // 320, bytes 0x01 and 0x40.
        const u8 want[13] = {0x80, 0x13, 0, (u8)i, 0, 0, (u8)(i * 160 >> 8), (u8)(i * 160), 0x11, 0x22, 0x33, 0x44,
                             0x36};
        EXPECT_EQ(std::vector<u8>(p, p + 13), std::vector<u8>(want, want + 13));
    }
    close(l);
    // The receive order replaced the transmit direction; the two did not add up to 3.
    EXPECT_EQ(chan_connected_rxtx(3), 1);
}

TEST(VoicePathRules, AddressesThatAreGroupsOrNatTargets)
{
    // This test has no fixture, so it sets the address itself; the last row needs it to show that
    // the board is no target for its own packets.
    set_own_ip(ip4(10, 10, 10, 246));
    struct Case {
        u32 a;
        bool group, target;
    } const cases[] = {
        {ip4(239, 1, 2, 3), true, true},   {ip4(224, 0, 0, 1), true, true},  {ip4(239, 255, 255, 250), true, true},
        {ip4(255, 1, 2, 3), false, true},  {ip4(240, 0, 0, 1), false, true}, {ip4(10, 10, 10, 50), false, true},
        {0, false, false},                 {ip4(127, 0, 0, 1), false, false}, {ip4(127, 9, 9, 9), false, false},
        {ip4(255, 255, 255, 255), false, false}, {ip4(10, 10, 10, 246), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(is_group(c.a), c.group) << std::hex << ntohl(c.a);
        EXPECT_EQ(null_packet_target_ok(c.a), c.target) << std::hex << ntohl(c.a);
    }
    // The first time is for G.711, the second for other codecs. It decides when the last argument
    // is 0; with 1, codec 4 gets 30 and codec 18 gets 20 whatever the second time is.
    set_packet_times(20, 30);
    EXPECT_EQ(get_proper_packetization(1, 0, 1), 20);
    EXPECT_EQ(get_proper_packetization(7, 4, 1), 30);
    EXPECT_EQ(get_proper_packetization(9, 18, 1), 20);
    EXPECT_EQ(get_proper_packetization(0, 0, 1), 20);
    EXPECT_EQ(get_proper_packetization(0, 18, 0), 30);
    EXPECT_EQ(get_proper_packetization(0, 8, 0), 20);
    EXPECT_EQ(relay_board_port(3, 1), 8014);
    // Index 2 lies two ports above index 1, which leaves the odd port between them for the second
    // rule of index 1.
    EXPECT_EQ(relay_board_port(3, 2), 8016);
    EXPECT_EQ(csp_getRelayPort(3, 1, 1), 50015);
    EXPECT_EQ(csp_getRelayPort_Remote(0, 0, 0), 8002);
}

TEST_F(VoicePath, MulticastGroupsRegisterOnceAndTheTableHoldsTwenty)
{
    auto rx_group = [&](u8 ch, u8 last) {
        Ies o;
        o.ie(26, {1, 1}).ie(2, {239, 1, 2, last}).ie(23, {0x9C, 0x40}).ie(27, {0});
        connect(ch, o);
    };
    // The group table is shared by all channels and outlives a test; the count to twenty below
    // needs it empty.
    mc_clear_groups();
    rx_group(4, 3);
    rx_group(5, 3);
    int filters = 0;
    for (const auto &c : sim.log())
        if (c.fc == 0x0111) {
            filters++;
            EXPECT_EQ(c.word(10), 0x0001);
            EXPECT_EQ(c.word(12), 0x015E);
            EXPECT_EQ(c.word(14), 0x0302);
        }
    EXPECT_EQ(filters, 1);
    EXPECT_EQ(chan_connected_rxtx(4), 1);
    // Fill the table, then a 21st group stays disabled.
    for (u8 g = 10; g < 29; g++) ASSERT_EQ(register_mcaddress(ip4(239, 9, 9, g)), 1);
    disconnect(6, 1, 1);
    sim.clear_log();
    rx_group(6, 99);
    EXPECT_EQ(chan_connected_rxtx(6), 0);
    const auto f = chan_fcs(msp(6));
    ASSERT_FALSE(f.empty());
    // A connect that succeeds goes on from 0x8006 to the enable and the voice options. Here the
    // connection exists but stops short of both.
    EXPECT_EQ(f.back(), 0x8006) << fcs(sim.log());   // not enabled after the refused group
    for (const auto &c : sim.log()) EXPECT_NE(c.fc, 0x0111);
    // The second of two channels on one group shares the first's socket.
    EXPECT_EQ(relay_mc_fd(4), relay_mc_fd(5));
    csp_freeRelay_MC(4);
    // F_GETFD fails on a closed descriptor. Freeing channel 4 must leave the shared socket open
    // while channel 5 still uses it.
    EXPECT_GE(fcntl(relay_mc_fd(5), F_GETFD), 0);
}

TEST_F(VoicePath, ChannelModesCarryTheChannelsOwnCodec)
{
    connect(1, tx_order());
    // The records are changed behind the connection's back, so the commands below show that the
    // modes read the record and not the connect order.
    chan_rec(1).codec = 4;
    chan_rec(1).packet_interval = 30;
    chan_rec(2).codec = 0;
    sim.clear_log();
    set_channel_mode_to_record(1);
    play_sync(1).end_of_play = 1;
    chan_rec(1).remote_ssrc = 0x01020304;
    set_channel_mode_to_play(1);
    chan_set_conn_id(2, chan_conn_id(1));   // a second channel on the same connection sees its own codec word
    set_channel_mode_vop(2);
    const auto log = sim.log();
    // One command for record, two for play, as the changed SSRC goes out before the mode, and one
    // for VoP.
    ASSERT_EQ(log.size(), 4u) << fcs(log);
    EXPECT_EQ(log[0].fc, 0x9400);
    EXPECT_EQ(log[0].word(8), 0x0601);
    EXPECT_EQ(log[0].word(12), 30);
    EXPECT_EQ(log[1].fc, 0x8000);
    EXPECT_EQ(sim.conns().chan(msp(1)).ssrc, 0x01020304u);
    EXPECT_EQ(log[2].fc, 0x9400);
    EXPECT_EQ(log[2].len, 12);
    EXPECT_EQ(log[2].word(8), 0x0402);
    // Word 10 follows the channel and not the connection: 0x0620 for channel 1 with codec 4,
    // 0x0420 for channel 2 with codec 0.
    EXPECT_EQ(log[2].word(10), 0x0620);
    EXPECT_EQ(log[3].word(8), 0x0400);
    EXPECT_EQ(log[3].word(10), 0x0420);
    // Channel 2 only borrowed the connection and gives up its number again.
    chan_set_conn_id(2, -1);
    // SRTP: no VoP, and no idle unless playing.
    sim.clear_log();
    chan_clear_srtp(1);
    chan_add_srtp_dir(1, 2);
    chan_rec(1).play_flag = 0;
    set_channel_mode_vop(1);
    set_channel_to_idle_mode(1);
    EXPECT_TRUE(sim.log().empty());
    chan_rec(1).play_flag = 1;
    set_channel_to_idle_mode(1);
    ASSERT_EQ(sim.log().size(), 1u);
    EXPECT_EQ(sim.log()[0].fc, 0x8001);
    chan_rec(1).play_flag = 0;
    // Waiting for an indication that never comes: sent after 100 ms.
    sim.clear_log();
    const auto t0 = steady_clock::now();
    srtp_set_channel_mode_vop(1, 1);
    // The library's wait keeps whole milliseconds of its deadline.
    EXPECT_GE(duration_cast<microseconds>(steady_clock::now() - t0).count(), 99000);
    ASSERT_EQ(sim.log().size(), 1u);
    // The semaphore pointer must be gone after a timeout too, or a late indication would find a
    // wait that has ended.
    EXPECT_EQ(play_sync(1).ind_sem, nullptr);
}

TEST_F(VoicePath, WithoutTheDriverTheDspSideIsStillSetUpAndRefusalsAreLogged)
{
    {
        // The inner block closes the stream, which writes the line out before the connect reads
        // it. Opening the file again further down replaces this fault.
        std::ofstream f(root + "/var/bench/relay.faults");
        f << "refuse 5\n";
    }
    connect(3, tx_order());
    EXPECT_NE(console().find("[VP] relay request 5 failed"), std::string::npos);
    EXPECT_TRUE(sim.conns().chan(msp(3)).enabled);
    {
        std::ofstream f(root + "/var/bench/relay.faults");
        f << "absent\n";
    }
    EXPECT_LT(board_relay_open(), 0);
    // A descriptor of -1 stands for the missing driver; disconnect and connect must both get
    // through with it.
    set_relay_fd(-1);
    disconnect(3, 1, 3);
    connect(4, tx_order());
    EXPECT_TRUE(sim.conns().chan(msp(4)).enabled);
    EXPECT_EQ(chan_connected_rxtx(4), 2);
}

// The packet interval of an RX connect, in the voice options and in the
// record switch, by codec and element 44: the board's defaults at start
// (20 ms for G.711, 30 ms for the others), then after a board-attributes
// order that changes the default of the other codecs.
TEST_F(VoicePath, IntervalOfAnRxConnectByCodecAndElement44)
{
    // G.711 (codecs 0 and 8) stays at 20 throughout. For the others element 44 with value 1 fixes
    // the interval, 30 for codec 4 and 20 for 2 and 18; without it, or with 0, the board's default
    // applies, which the order moves from 30 to 20.
    struct Case {
        u8 codec;
        int ie44;   // -1: no element 44
        u8 at_start, after_order;
    } const cases[] = {
        {0, -1, 20, 20}, {0, 0, 20, 20}, {0, 1, 20, 20}, {8, -1, 20, 20},  {8, 0, 20, 20},  {8, 1, 20, 20},
        {2, -1, 30, 20}, {2, 0, 30, 20}, {2, 1, 20, 20}, {4, -1, 30, 20},  {4, 0, 30, 20},  {4, 1, 30, 30},
        {18, -1, 30, 20}, {18, 0, 30, 20}, {18, 1, 20, 20},
    };
    auto run = [&](bool after) {
        for (const Case &k : cases) {
            const u8 want = after ? k.after_order : k.at_start;
            Ies o;
            o.ie(26, {1, 1}).ie(2, {10, 10, 10, 50}).ie(23, {0x9C, 0x40}).ie(27, {k.codec});
            if (k.ie44 >= 0) o.ie(44, {(u8)k.ie44});
            sim.clear_log();
            connect(2, o);
            const std::string what = "codec " + std::to_string(k.codec) + " element 44 " + std::to_string(k.ie44) +
                                     (after ? " after the order" : " at start");
            EXPECT_EQ(chan_rec(2).packet_interval, want) << what;
            const auto log = sim.log();
            // Searched from the end, so the options checked are the last ones sent for this
            // connect.
            const auto opt = std::find_if(log.rbegin(), log.rend(), [](const simdsp::Cmd &c) { return c.fc == 0x8001; });
            ASSERT_NE(opt, log.rend()) << what << fcs(log);
            EXPECT_EQ(opt->word(8) >> 8, want) << what;
            sim.clear_log();
            set_channel_mode_to_record(2);
            const auto rec = sim.log();
            ASSERT_EQ(rec.size(), 1u) << what << fcs(rec);
            EXPECT_EQ(rec[0].fc, 0x9400) << what;
            EXPECT_EQ(rec[0].word(12), want) << what;
            // Ends the connection so that the next case, which has the same remote end, is not
            // ignored as a repeat.
            disconnect(2, 1, 1);
        }
    };
    run(false);
    // Base codec 18 with 20 ms; G.711 asked for 30 keeps 20.
    u8 attrs[] = {27, 1, 18, 71, 4, 18, 20, 0, 30};
    set_board_attributes(attrs, sizeof attrs);
    // Checked before the second run, so a wrong default stops here and not as a row of failing
    // cases.
    ASSERT_EQ(cx_packet_ms(), 20);
    ASSERT_EQ(g711_packet_ms(), 20);
    run(true);
}

// The pre-built DSP commands, byte for byte, and their senders against
// the in-process DSP.
#include <cstdio>
#include <sstream>

#include "channel/channel.h"
#include "channel/play_sync.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/passthru.h"
#include "sim/dsp/conn.h"
#include "tests/unit/channel/chan_env.h"

namespace {

// Each row describes one pre-built command, which image() expands into the full entry bytes that
// the table tests compare with passthru_entry(). The len, type, cls and fc columns form the
// command head, while size, flen and dev fill the entry head in front of it. The sender tests
// further down leave the layout aside and check which commands reach the simulated DSP, and with
// what values.
struct Want {
    u8 index, cls, type;
    u16 fc;
    u8 len;
    u16 size;
    u32 flen;
    bool dev;
    const char *words;   // parameter words from command offset 6, as the table writes them
    const char *bytes;   // then bytes from command offset 10, in memory order
};

// The sent entries as the command table lists them.
const Want kSent[] = {
    {0, 0xC2, 116, 0x0E01, 10, 12, 10, false, "0000 0001", ""},
    {1, 0xC2, 116, 0x0E01, 10, 12, 10, false, "0000 0000", ""},
    {2, 0xC2, 116, 0x0E00, 10, 12, 10, false, "0000 0001", ""},
    {3, 0xC2, 116, 0x0E00, 10, 12, 10, false, "0000 0000", ""},
    {6, 0x02, 0, 0x8000, 22, 24, 24, false, "0000 0001 0080 0000 0000 0000 3412 7856", ""},
    {7, 0x02, 0, 0x8000, 10, 12, 12, false, "0000 0000", ""},
    {8, 0x02, 0, 0x8001, 16, 16, 16, false, "0000 1413 0000 0004 0404", ""},
    {9, 0x02, 0, 0x8001, 16, 16, 16, false, "0000 1419 0000 0004 0404", ""},
    {11, 0x02, 0, 0x8092, 10, 12, 12, false, "0000 0000", ""},
    {14, 0x02, 0, 0x9400, 12, 16, 16, false, "0000 0401 0402", ""},
    {15, 0x02, 5, 0x9402, 12, 12, 12, false, "0000 0000 0000", ""},
    {21, 0x06, 0, 0x0111, 16, 16, 16, true, "0000 0000", "01 00 5E 14 13 32"},
    {23, 0x06, 0, 0x0111, 16, 16, 16, true, "0000 0000", "01 00 5E 14 13 29"},
    {31, 0x06, 0, 0x0701, 14, 16, 16, true, "0000 0001 0000 0000", ""},
    {33, 0x06, 0, 0x0706, 34, 36, 36, true, "0000 0901 0001 0002 0000 FFFF 0000 1770 0000 9C40 0001 0005 0001 0000", ""},
    {35, 0x02, 0, 0x8006, 10, 12, 12, false, "0000 0000", ""},
    {38, 0x06, 0, 0x0424, 12, 12, 12, true, "0000 01FF 0001", ""},
    {40, 0x02, 0, 0x9400, 14, 16, 16, false, "0000 0402 0420 0014", ""},
    {41, 0x02, 0, 0x9404, 12, 12, 12, false, "0000 0001 0000", ""},
    {45, 0x06, 0, 0x9332, 28, 28, 28, true, "0000 01FF 011F 0004 001C 0014 001C 0008 001C 0018 001C", ""},
    {48, 0x06, 0, 0x0702, 14, 16, 16, true, "0000 0000 0000 0000", ""},
    {49, 0x06, 0, 0x0703, 16, 16, 16, true, "0000 0009 0000 0000 0000", ""},
    {50, 0x06, 0, 0x0701, 14, 16, 16, true, "0000 0001 0000 0000", ""},
    {52, 0x06, 1, 0x0025, 8, 10, 10, true, "0000", ""},
    {53, 0x02, 0, 0x8200, 18, 20, 20, false, "0000 8812 0000 0070 0070 28A0", ""},
    {54, 0x02, 0, 0x8201, 84, 86, 86, false, "0000 0800", ""},
    {55, 0xC2, 116, 0x0803, 10, 12, 12, false, "0000 0001", ""},
    {56, 0xC2, 116, 0x0803, 10, 12, 12, false, "0000 0000", ""},
    {57, 0xC2, 116, 0x0802, 10, 12, 12, false, "0000 0001", ""},
    {58, 0xC2, 116, 0x0802, 10, 12, 12, false, "0000 0000", ""},
    {59, 0xC2, 116, 0x1010, 10, 12, 12, false, "0000 0001", ""},
    {60, 0xC2, 116, 0x1011, 10, 12, 12, false, "0000 0001", ""},
    {61, 0xC2, 116, 0x1012, 10, 12, 12, false, "0000 0001", ""},
    {62, 0xC2, 116, 0x00FB, 10, 12, 12, false, "0000 0001", ""},
    {63, 0xC2, 116, 0x00FB, 10, 12, 12, false, "0000 0000", ""},
    {64, 0x06, 0, 0x0111, 16, 16, 16, true, "0000 0000", "01 80 C2 00 00 0E"},
    {65, 0xC2, 116, 0x1013, 10, 12, 12, false, "0000 0001", ""},
    {66, 0xC2, 116, 0x00FB, 10, 16, 12, true, "0000 0001", ""},
    {67, 0xC2, 116, 0x00FB, 10, 16, 12, true, "0000 0000", ""},
    {68, 0xC2, 116, 0x00EC, 10, 16, 12, true, "0000 0001", ""},
    {69, 0xC2, 116, 0x00EC, 10, 16, 12, true, "0000 0000", ""},
    {70, 0x02, 0, 0x9405, 10, 16, 12, false, "0000 0000", ""},
};

// Splits on white space and reads each token as base 16, so "5E" becomes 0x5E. The cast keeps only
// the low 8 bits, and std::stoul throws on a token that does not start with a hex number.
std::vector<u8> hex_bytes(const char *s)
{
    std::vector<u8> out;
    std::istringstream in(s);
    std::string t;
    while (in >> t) out.push_back((u8)std::stoul(t, nullptr, 16));
    return out;
}

// Values stay as numbers here; image() puts them in memory order, low byte first. "3412" thus
// becomes 0x3412 and lands in the command as 12 34.
std::vector<u16> hex_words(const char *s)
{
    std::vector<u16> out;
    std::istringstream in(s);
    std::string t;
    while (in >> t) out.push_back((u16)std::stoul(t, nullptr, 16));
    return out;
}

// Whole entry image as the table's columns describe it.
std::vector<u8> image(const Want &w)
{
    // Starting from zeros means that a byte no column describes must be zero in the real table
    // too. Entry 54 gives only two words for an 84-byte command, so its offsets 10 to 83 are
    // compared with zero.
    std::vector<u8> b(PT_ENTRY_SIZE, 0);
    b[0] = 3;
    b[2] = (u8)w.size;
    b[3] = (u8)(w.size >> 8);
    b[4] = b[5] = w.dev ? 0xFF : 0;
    // Only the low byte of flen is written, which is enough for the rows here: their largest value
    // is 86.
    b[8] = (u8)w.flen;
    // This pointer reaches into the vector's storage, so b must not be resized while c is in use.
    u8 *c = &b[PT_CMD];
    c[0] = w.len;
    c[2] = w.type;
    c[3] = w.cls;
    c[4] = (u8)w.fc;
    c[5] = (u8)(w.fc >> 8);
    u32 off = 6;
    for (u16 x : hex_words(w.words)) {
        c[off++] = (u8)x;
        c[off++] = (u8)(x >> 8);
    }
    // The bytes go in after exactly two words, at offsets 6 and 8. In entry 21 the six address
    // bytes then fill offsets 10 to 15 and end at its length of 16. A row with both more words and
    // bytes would have the words from offset 10 on overwritten.
    off = 10;
    for (u8 x : hex_bytes(w.bytes)) c[off++] = x;
    return b;
}

} // namespace

// The rows describe entries that no sender has filled in yet. Set_PassThru_TSMode, for one, leaves
// 31 at command offset 8 of entry 38, where the row wants 0x01FF.
TEST(PassThruTable, SentEntriesAreByteForByteTheTable)
{
    for (const Want &w : kSent) {
        SCOPED_TRACE("entry " + std::to_string(w.index));
        const std::vector<u8> want = image(w);
        const PassThruEntry &e = passthru_entry(w.index);
        EXPECT_EQ(std::vector<u8>(e.b, e.b + PT_ENTRY_SIZE), want);
    }
}

TEST(PassThruTable, FrameRedirectAndGainCommands)
{
    for (int p = 0; p < PT_PORTS; p++) {
        // Both frame commands are a six-byte head and one zero word, 8 bytes in all, and must be
        // the same for each port. The row's index of 0 has no effect, since image() does not read
        // it.
        EXPECT_EQ(std::vector<u8>(passthru_sync_eof(p).b, passthru_sync_eof(p).b + PT_ENTRY_SIZE),
                  image({0, 0x02, 0, 0x9403, 8, 8, 8, false, "0000", ""}));
        EXPECT_EQ(std::vector<u8>(passthru_sync_dat(p).b, passthru_sync_dat(p).b + PT_ENTRY_SIZE),
                  image({0, 0x02, 0, 0x9402, 8, 8, 8, false, "0000", ""}));
    }
    // Redirect by IP: head, words, 08 00, the IP header template, ports
    // 33000 and 8002 big-endian.
    const u8 *r = passthru_redirect(0).cmd();
    EXPECT_EQ(passthru_redirect(0).size(), 52);
    EXPECT_EQ(passthru_redirect(0).fifo_len(), 52u);
    // The Ethernet type is at offsets 22 and 23, the 20-byte IP header at 24 to 43 and the UDP
    // header at 44 to 51, which gives the length of 52. Offsets 10 to 21 and the two IP addresses
    // at 36 to 43 are not compared.
    const std::vector<u8> head(r, r + 10), ip(r + 22, r + 36), ports(r + 44, r + 52);
    EXPECT_EQ(head, (std::vector<u8>{52, 0, 120, 0xC2, 0x04, 0x00, 0, 0, 0x04, 0}));
    EXPECT_EQ(ip, (std::vector<u8>{0x08, 0x00, 0x45, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0x11, 0, 0}));
    EXPECT_EQ(ports, (std::vector<u8>{0x80, 0xE8, 0x1F, 0x42, 0, 0, 0, 0}));
    const u8 *m = passthru_redirect(1).cmd();
    EXPECT_EQ(std::vector<u8>(m, m + 10), (std::vector<u8>{24, 0, 120, 0xC2, 0x01, 0x00, 0, 0, 0x04, 0}));
    // This command is 24 bytes long, so the Ethernet type 0x889B is its last two bytes and no IP
    // header follows.
    EXPECT_EQ(m[22], 0x88);
    EXPECT_EQ(m[23], 0x9B);
    // The first 12 bytes are the entry head and the next 12 the command. Its last four bytes are
    // the receive and transmit gains, the words that gains() reads back at command offsets 8 and
    // 10.
    EXPECT_EQ(std::vector<u8>(passthru_gain_cmd().b, passthru_gain_cmd().b + 24),
              (std::vector<u8>{3, 0, 12, 0, 0xFF, 0xFF, 0, 0, 12, 0, 0, 0, 12, 0, 0, 0x02, 0x05, 0x80, 0, 0, 0, 0, 0, 0}));
    // The gain steps: -140 to step 20, then 10 a step to 60 at step 40.
    for (int s = 0; s < PT_GAIN_STEPS; s++) {
        // Step 21 gives -130, step 30 gives -130 + 90 = -40 and step 39 gives 50, so the rise
        // meets the upper limit of 60 without a jump.
        const int want = s <= 20 ? -140 : s >= 40 ? 60 : -130 + 10 * (s - 21);
        EXPECT_EQ(g_GainLevel[s], want) << s;
        EXPECT_EQ(g_GainTxLevel[s], want) << s;
    }
    EXPECT_EQ(g_GainLevel[34], 0);
}

TEST(PassThruTable, SrtpTemplatesShipWithoutKeyMaterial)
{
    // Past the head words: from offset 18 (entry 44), 10 (entry 54).
    for (int idx : {44, 54}) {
        const u8 *c = passthru_entry(idx).cmd();
        // The scan ends at 84, the command length in the row of entry 54. Entry 44 has no row in
        // kSent, and its head is four words longer, hence the later start.
        for (int off = idx == 44 ? 18 : 10; off < 84; off++) EXPECT_EQ(c[off], 0) << "entry " << idx << " offset " << off;
    }
}

namespace {

// Tests call open() first, then connect(), and read the results from the simulator's command log.
class PassThruSend : public ChanDsp {
protected:
    // The gain commands sent, as (receive, transmit) values.
    std::vector<std::pair<i16, i16>> gains()
    {
        std::vector<std::pair<i16, i16>> out;
        // The log holds unsigned words, so the casts restore the sign: -140 travels as 0xFF74.
        for (const auto &c : sim.log())
            if (c.fc == 0x8005) out.push_back({(i16)c.word(8), (i16)c.word(10)});
        return out;
    }
    void connect(u8 port)
    {
        Vdl_Create_Channel(port);
        // A failed ASSERT returns from this helper only, and the calling test runs on with the log
        // not cleared.
        ASSERT_EQ(chan_conn_id(port), port);
        // Creating the channel sends commands of its own, which must not count as the test's.
        sim.clear_log();
    }
};

} // namespace

TEST_F(PassThruSend, ReceiveGainStepsAndTheRememberedStep)
{
    open();
    connect(2);
    struct Case {
        u8 remembered, step;
        bool sent;
        i16 value;
        u8 rememberedAfter;
    };
    const Case cases[] = {
        {34, 0, false, 0, 34},     // step 0: no change
        {5, 12, true, -140, 5},    // both -140: the remembered step stays
        {5, 30, true, -40, 30},
        {34, 46, true, 60, 46},
        {34, 47, true, 60, 46},    // beyond the table: the loudest step
        {34, 255, true, 60, 46},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.remembered) + " -> " + std::to_string(c.step));
        // The log is emptied for each case, so the size check below counts the commands of this
        // one call.
        sim.clear_log();
        set_port_gain_step(2, c.remembered);
        // This is a gain value, not a step: it must come back unchanged as 20 in the command,
        // whereas step 20 would give -140.
        set_port_tx_gain(2, 20);
        Set_PassThru_Gain(2, c.step);
        const auto g = gains();
        if (!c.sent) {
            EXPECT_TRUE(g.empty());
        } else {
            ASSERT_EQ(g.size(), 1u);
            EXPECT_EQ(g[0], std::make_pair(c.value, (i16)20));
            EXPECT_EQ(port_rx_gain(2), c.value);
        }
        EXPECT_EQ(port_gain_step(2), c.rememberedAfter);
    }
}

// Each command carries both gains, so a transmit change must repeat the stored receive gain of
// -50. The last call, with step 0, sends -130 again, which shows that step 21 was stored.
TEST_F(PassThruSend, TransmitGainAndTheChannelsGainStep)
{
    open();
    connect(1);
    set_port_rx_gain(1, -50);
    set_port_tx_gain(1, 0);
    Set_PassThru_TxGain(1, 0, 1);                   // resends as they are
    Set_PassThru_TxGain(1, 40, 0);                  // not remembered
    Set_PassThru_TxGain(1, 21, 1);                  // remembered
    Set_PassThru_TxGain(1, 0, 0);
    const std::vector<std::pair<i16, i16>> want = {{-50, 0}, {-50, 60}, {-50, -130}, {-50, -130}};
    EXPECT_EQ(gains(), want);

    sim.clear_log();
    play_sync(1).gain_idx = 34;
    set_port_gain_step(1, 34);
    // The second argument picks the direction: 0 sets receive and 1 transmit, both from gain_idx.
    // Unlike Set_PassThru_Gain, which sends even when the value stays at -140, this sends nothing
    // for a receive step already in force.
    set_channel_gain(1, 0);                         // receive already at the step
    EXPECT_TRUE(gains().empty());
    play_sync(1).gain_idx = 40;
    set_channel_gain(1, 0);
    set_channel_gain(1, 1);
    // Step 40 is 60 in both tables. The first command changes receive and keeps the transmit gain
    // of -130 from above; the second raises transmit as well.
    const std::vector<std::pair<i16, i16>> after = {{60, -130}, {60, 60}};
    EXPECT_EQ(gains(), after);
}

TEST_F(PassThruSend, TimeSlotsAreSentEvenWhenOneIsRefused)
{
    open();
    // Slots count from 0, so the fifth command is the one for slot 4. It still appears in the log,
    // and slots 5 to 31 must follow it.
    sim.conns().refuse(0x0424, 5, 4);               // the fifth is refused
    Set_PassThru_TSMode(38);
    std::vector<u16> slots;
    for (const auto &c : sim.log())
        if (c.fc == 0x0424) slots.push_back(c.word(8));
    std::vector<u16> want(32);
    for (u16 i = 0; i < 32; i++) want[i] = i;
    EXPECT_EQ(slots, want);
    // The one shared entry is rewritten for each slot, so it ends up holding the last one.
    EXPECT_EQ(passthru_entry(38).get16(8), 31);
    EXPECT_NE(console().find("Set_PassThru_TSMode Failed"), std::string::npos);
}

TEST_F(PassThruSend, CommandOnAPortWithoutConnectionIsRefusedAndLogged)
{
    open();
    vdl_set_severity(4, 1);
    Set_PassThru_Cmd(3, 7);
    // The log is not cleared after open(), so this also relies on open() leaving it empty. The
    // refusal has to come before anything is sent to the DSP.
    EXPECT_TRUE(sim.log().empty());
    EXPECT_NE(console().find("Set_PassThru_Cmd : FAIL = -68002"), std::string::npos);
}

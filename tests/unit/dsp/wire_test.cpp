// Byte forms worked out by hand: the link's command buffers in both
// directions, and commands of the builders.
#include <cstring>
#include <vector>

#include "board/dsplink.h"
#include "runtime/netident.h"
#include "dsp/mspcmds/mspcmds.h"
#include "tests/unit/dsp/dsp_env.h"

namespace {

// Reads a 16-bit word with the low byte first, whatever the byte order of the host.
u16 bw(const u8 *b, u32 off) { return (u16)(b[off] | b[off + 1] << 8); }

// Room for the largest number of commands, all zero. A zero found behind a command may therefore
// be this start value and not a byte the builder wrote.
std::vector<u8> bufs_zero() { return std::vector<u8>(DSPLINK_MAX_CMDS * DSPLINK_BUF_LEN, 0); }

// Link buffer as the DSP sends it: index, length, class, type, fc, N, words.
void put_buf(u8 *b, u8 idx, u8 len, u8 cls, u8 type, u16 fc, std::vector<u16> words)
{
    // The length byte and the word count are independent here: the count follows from the words
    // given, while the caller may pass any length, such as 0 for class 4.
    b[0] = idx;
    b[1] = len;
    b[2] = cls;
    b[3] = type;
    b[4] = (u8)fc;
    b[5] = (u8)(fc >> 8);
    b[6] = (u8)words.size();
    b[7] = (u8)(words.size() >> 8);
    for (size_t i = 0; i < words.size(); i++) {
        b[8 + 2 * i] = (u8)words[i];
        b[9 + 2 * i] = (u8)(words[i] >> 8);
    }
}

// Builds a link address with only the two fields the parser is tested on: the kind at byte 20 and
// the channel at byte 22, both in host byte order.
void addr_kind(u8 *a, u16 kind, u16 chnl)
{
    std::memset(a, 0, DSPLINK_ADDR_LEN);
    std::memcpy(a + 20, &kind, 2);
    std::memcpy(a + 22, &chnl, 2);
}

} // namespace

TEST(DspWire, TwoCommandsOfLengths10And14BecomeTwoBuffers)
{
    PtMsg m({cmd_bytes(10, 0, 6, 0x0405, {0, 0x1122}), cmd_bytes(14, 0, 6, 0x0701, {0, 0x3344, 0x5566, 0x7788})});
    // Only the first command gets an index; the second keeps 0, which is why head1 starts with 0.
    m.fifo[1] = 9;   // the index as the engine stamps it
    auto b = bufs_zero();
    // Starts at the opposite of the expected value, so the check shows that the builder writes the
    // flag in the ordinary case too.
    u8 mass = 1;
    ASSERT_EQ(TETH_BuildBuffers(&m.msg, b.data(), &mass), 2u);
    EXPECT_EQ(mass, 0);
    const u8 *b0 = b.data(), *b1 = b.data() + DSPLINK_BUF_LEN;
    // The fifo starts with length then index, the link buffer with index then length. The word
    // count at byte 6 covers the command padded to a multiple of 4: length 10 becomes 12 and gives
    // (12 - 6) / 2 = 3, length 14 becomes 16 and gives 5.
    const std::vector<u8> head0 = {9, 10, 6, 0, 0x05, 0x04, 3, 0, 0, 0, 0x22, 0x11, 0, 0, 0, 0};
    const std::vector<u8> head1 = {0, 14, 6, 0, 0x01, 0x07, 5, 0, 0, 0, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<u8>(b0, b0 + head0.size()), head0);
    EXPECT_EQ(std::vector<u8>(b1, b1 + head1.size()), head1);
}

TEST(DspWire, OtherFormSwapsWordsAndMassAssignGoesToAll)
{
    u8 fifo[10] = {4, 0x99, 4, 27, 0x34, 0x12, 0xAB, 0xCD, 0x01, 0x02};
    SGtlMsg m{0, 10, 0, 0, 10, fifo};
    auto b = bufs_zero();
    u8 mass = 0;
    ASSERT_EQ(TETH_BuildBuffers(&m, b.data(), &mass), 1u);
    EXPECT_EQ(mass, 1);
    // Byte 1 of the fifo, 0x99, is not passed on. The function code keeps its byte order, while
    // each data word is swapped: AB CD goes out as CD AB. The count is (10 - 6) / 2 = 2.
    const std::vector<u8> want = {4, 0, 4, 27, 0x34, 0x12, 2, 0, 0xCD, 0xAB, 0x02, 0x01, 0, 0};
    EXPECT_EQ(std::vector<u8>(b.data(), b.data() + want.size()), want);
}

TEST(DspWire, CommandLongerThanItsFifoReadsNothingBeyondIt)
{
    // A length byte of 200 in a fifo of 12 bytes: sent alone, the words
    // past the fifo are zero, never read.
    std::vector<u8> *heap = new std::vector<u8>{200, 1, 0, 2, 0x00, 0x80, 0, 0, 0x11, 0x22, 0x33, 0x44};
    SGtlMsg m{3, 12, 0, 0, 12, heap->data()};
    auto b = bufs_zero();
    u8 mass;
    ASSERT_EQ(TETH_BuildBuffers(&m, b.data(), &mass), 1u);
    // The count still follows the length byte, 97 words, although the fifo ends after 12 bytes.
    // Fifo bytes 8 to 11 land at 10 to 13, because the link buffer has the count as two extra
    // bytes.
    EXPECT_EQ(bw(b.data(), 6), (200 - 6) / 2);
    EXPECT_EQ(b[10], 0x11);
    EXPECT_EQ(b[13], 0x44);
    EXPECT_EQ(b[14], 0);
    delete heap;
}

TEST(DspWire, ReceivedBuffersBecomeFifosOfTheRightSizeAndForm)
{
    u8 a[DSPLINK_ADDR_LEN];
    auto b = bufs_zero();
    SGtlMsg m;

    addr_kind(a, 1, 5);
    put_buf(b.data(), 7, 10, 2, 2, 0x8000, {0, 0, 0});
    ASSERT_EQ(TETH_ParseBuffers(a, b.data(), 1, &m), 0);
    EXPECT_EQ(m.uiFifoLen, 12u);
    EXPECT_EQ(m.usTypeFlags, 3);
    EXPECT_EQ(m.usChnlId, 5);
    // Index and length change places again on the way in, and the word count is dropped. Ten bytes
    // are padded to 12.
    const std::vector<u8> one = {10, 7, 2, 2, 0x00, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<u8>(m.pucFifo, m.pucFifo + 12), one);
    // On success the parser hands over an allocated fifo, which the caller must release with free.
    free(m.pucFifo);

    put_buf(b.data() + DSPLINK_BUF_LEN, 0, 14, 2, 2, 0x8001, {0, 0x1234, 0, 0, 0});
    ASSERT_EQ(TETH_ParseBuffers(a, b.data(), 2, &m), 0);
    // Two padded commands, 12 and 16 bytes, and 4 bytes more that a message with a single command
    // does not have. The second command starts at byte 12.
    EXPECT_EQ(m.uiFifoLen, 12u + 16u + 4u);
    EXPECT_EQ(m.pucFifo[12], 14);
    EXPECT_EQ(bw(m.pucFifo, 12 + 8), 0x1234);
    free(m.pucFifo);

    // Class 4: sized by its word count, other form, flags 2.
    auto c = bufs_zero();
    put_buf(c.data(), 3, 0, 4, 1, 0, {1, 2, 3, 4});
    ASSERT_EQ(TETH_ParseBuffers(a, c.data(), 1, &m), 0);
    // The length byte is 0 here, so the size can only come from the count: 4 words of 2 bytes and
    // a head of 6 make 14.
    EXPECT_EQ(m.uiFifoLen, 4u * 2 + 6);
    EXPECT_EQ(m.usTypeFlags, 2);
    EXPECT_EQ(m.pucFifo[0], 3);
    EXPECT_EQ(m.pucFifo[2], 4);
    free(m.pucFifo);

    // The address kind alone decides the flags: with the same command, kind 1 gave 3 above, 2
    // gives 1 and 3 gives 0. Kinds outside 1 to 3 are refused with -1.
    const struct {
        u16 kind;
        i32 r;
        u16 flags;
    } kinds[] = {{2, 0, 1}, {3, 0, 0}, {0, -1, 0}, {4, -1, 0}};
    for (auto k : kinds) {
        addr_kind(a, k.kind, 5);
        ASSERT_EQ(TETH_ParseBuffers(a, b.data(), 1, &m), k.r) << k.kind;
        // After a refusal there is no new fifo to free, and the pointer in m may still be one
        // released earlier.
        if (k.r == 0) {
            EXPECT_EQ(m.usTypeFlags, k.flags) << k.kind;
            free(m.pucFifo);
        }
    }
}

namespace {
// A channel of its own for builders that append to a message.
struct LoneChannel {
    SChnl ch{};
    SVoipParams params{};
    LoneChannel()
    {
        ch.SeqSem = UT_SemInit(1);
        // Index 17 and channel 3 are distinct from zero, so the tests can find them again in the
        // built commands.
        ch.ucSeqIdx = 17;
        ch.usMSPChnlId = 3;
        ch.usChnlType = 2;
        DMGR_SetVoIPDefaults(&params);
        // Points into this same object, so a copied LoneChannel would still refer to the
        // parameters of the first one.
        ch.pvChnlParams = &params;
    }
    ~LoneChannel() { UT_SemDestroy(ch.SeqSem); }
};
} // namespace

TEST(DspBuilders, VoiceOpenLengthsAndRanges)
{
    LoneChannel lc;
    const struct {
        u32 op, cc;
        u8 len;
    } cases[] = {{1, 0, 22}, {1, 1, 26}, {1, 2, 30}, {3, 0, 10}, {0, 0, 10}};
    for (auto c : cases) {
        u8 fifo[64] = {};
        SGtlMsg m{0, 0, 0, 0, 0, fifo};
        SVopena v{c.op, 2, 0, 0, c.cc, 8, 0x01020304, {0xA1A2A3A4, 0xB1B2B3B4}};
        ASSERT_EQ(VCORE_VoipVopena(&lc.ch, &v, &m), 0);
        EXPECT_EQ(fifo[0], c.len) << c.op << "/" << c.cc;
        EXPECT_EQ(fifo[1], 17);
        if (c.op == 1) {
            // RTP version 2 sits in the top two bits, 2 << 6 = 0x80, with the CSRC count in the
            // low four.
            EXPECT_EQ(fifo[10], 0x80 | c.cc);
            EXPECT_EQ(fifo[11], 8);
            const u8 ssrc[4] = {1, 2, 3, 4};
            // SSRC and CSRC go out with the high byte first. The first CSRC follows at byte 22,
            // the second at 26.
            EXPECT_EQ(std::memcmp(fifo + 18, ssrc, 4), 0);
            if (c.cc == 2) {
                EXPECT_EQ(fifo[26], 0xB1);
            }
        }
    }
    // Header fields are checked only when they are sent.
    u8 fifo[64] = {};
    SGtlMsg m{0, 0, 0, 0, 0, fifo};
    // Operation 2 with impossible header values passes; the same record is refused once the
    // operation is 1.
    SVopena bad{2, 9, 9, 9, 9, 200, 0, {0, 0}};
    EXPECT_EQ(VCORE_VoipVopena(&lc.ch, &bad, &m), 0);
    bad.uVoiceOperation = 1;
    EXPECT_EQ(VCORE_VoipVopena(&lc.ch, &bad, &m), -68004);
}

TEST(DspBuilders, AppendedCommandsAddUpAndCarryTheIndex)
{
    LoneChannel lc;
    u8 fifo[64] = {};
    SGtlMsg m{0, 0, 0, 0, 0, fifo};
    const u16 jb[6] = {0, 200, 0, 10000, 0, 500};
    ASSERT_EQ(VCORE_VoipJbopt(&lc.ch, jb, &m), 0);        // padded 20
    ASSERT_EQ(VCORE_VoipVceopt(&lc.ch, lc.params.aucVceOpt, &m), 0);   // padded 16
    // Each builder appends behind what the message already holds: 20 + 16 = 36. The length byte of
    // the second command, at byte 20, stays at the unpadded 14.
    EXPECT_EQ(m.usFifoSize, 36);
    EXPECT_EQ(m.uiFifoLen, 36u);
    EXPECT_EQ(m.usTypeFlags, 3);
    EXPECT_EQ(m.usChnlId, 3);
    EXPECT_EQ(fifo[1], 17);
    EXPECT_EQ(fifo[20], 14);
    // Voice options: byte 0 (20 ms) << 8 | bytes 1..4 set; pad word b22, b23.
    EXPECT_EQ(bw(fifo, 20 + 8), 20 << 8 | 1 << 6 | 1 << 5 | 1 << 4 | 1 << 3 | 1);
    u16 bad[6] = {0, 200, 0, 999, 0, 500};
    EXPECT_EQ(VCORE_VoipJbopt(&lc.ch, bad, &m), -68004);
    u8 ec[11] = {};
    for (u8 v : {0, 1, 3, 5, 7, 15, 2}) {
        ec[10] = v;
        // A fresh buffer and message for each value, because the builder appends.
        u8 one[16] = {};
        SGtlMsg e{0, 0, 0, 0, 0, one};
        EXPECT_EQ(VCORE_VoipEchoCancel(&lc.ch, ec, &e), v == 2 ? -68004 : 0) << (int)v;
        if (v != 2) {
            EXPECT_EQ(one[6 + 2] & 0xF, v);
        }
    }
}

TEST(DspBuilders, PassedThroughOptionsAreStoredBack)
{
    LoneChannel lc;
    // The gains travel as 16-bit two's complement, -10 as 0xFFF6, and must get their sign back
    // when stored.
    const auto gain = cmd_bytes(12, 0, 2, 0x8005, {0, (u16)-10, (u16)-140});
    VCORE_ExtractVoIPParams(&lc.ch, &lc.params, gain.data());
    EXPECT_EQ(lc.params.aiGain[0], -10);
    EXPECT_EQ(lc.params.aiGain[1], -140);
    // Voice open with operation 1: the RTP header image comes back.
    u8 fifo[64] = {};
    SGtlMsg m{0, 0, 0, 0, 0, fifo};
    SVopena v{1, 2, 1, 0, 1, 18, 0xCAFEBABE, {0x11223344, 0}};
    ASSERT_EQ(VCORE_VoipVopena(&lc.ch, &v, &m), 0);
    // Starts as zeros, so what is found in it below was read from the built command.
    SVoipParams back{};
    VCORE_ExtractVoIPParams(&lc.ch, &back, fifo);
    EXPECT_EQ(back.stVopena.uVoiceOperation, 1u);
    EXPECT_EQ(back.stVopena.uRtpHeaderP, 1u);
    EXPECT_EQ(back.stVopena.uRtpHeaderCC, 1u);
    EXPECT_EQ(back.stVopena.uRtpHeaderPT, 18u);
    EXPECT_EQ(back.stVopena.uSSRC, 0xCAFEBABEu);
    EXPECT_EQ(back.stVopena.auCSRC[0], 0x11223344u);
}

TEST_F(DspLib, EthernetHeaderAndIpHeaderCommandsOnTheWire)
{
    SChnl *supv = &DMGR_GetDevice(0)->stSupvChnl;
    const u8 src[6] = {2, 0, 0, 0, 0, 1}, dst[6] = {2, 0, 0, 0, 0, 2};
    // 0xFFFF stands for no VLAN tag: the first command has length 24, the tagged one 28.
    set_own_vlan_tag(0xFFFF);
    ASSERT_EQ(VCORE_SendEthMacAddr(supv, src, dst), 0);
    set_own_vlan_tag(100);
    set_own_priority_tag(5);
    ASSERT_EQ(VCORE_SendEthMacAddr(supv, src, dst), 0);
    set_own_vlan_tag(0xFFFF);

    SChnl *ch = add_channel(5, 7);
    ch->pvChnlParams = calloc(1, sizeof(SVoipParams));
    DMGR_SetVoIPDefaults((SVoipParams *)ch->pvChnlParams);
    set_own_dscp(46);
    ASSERT_EQ(VCORE_SetIpHdrChnl(ch, nullptr), 0);
    // The DSCP fills the upper six bits of the TOS byte: 46 << 2 = 0xB8. It is also stored in the
    // channel's parameters.
    EXPECT_EQ(((SVoipParams *)ch->pvChnlParams)->stIpHdr.ucTos, 0xB8);

    // The entries are checked by position below, so all three commands must have been logged
    // first.
    ASSERT_TRUE(sim.wait_log([](auto &l) { return l.size() >= 3; }, 2000));
    auto log = sim.log();
    EXPECT_EQ(log[0].fc, 0x0100);
    EXPECT_EQ(log[0].cls, 6);
    EXPECT_EQ(log[0].len, 24);
    EXPECT_EQ(log[0].word(22), 0x0008);   // bytes 08 00
    EXPECT_EQ(log[1].len, 28);
    EXPECT_EQ(log[1].word(22), 0x0081);   // bytes 81 00
    // Priority 5 in the top three bits and VLAN 100 below give 0xA064. It is sent high byte first,
    // and word() reads low byte first.
    EXPECT_EQ(log[1].word(24), 0x64A0);   // bytes A0 64
    EXPECT_EQ(log[1].word(26), 0x0008);
    EXPECT_EQ(log[2].fc, 0x9000);
    EXPECT_EQ(log[2].cls, 2);
    EXPECT_EQ(log[2].chnl, 5);
    EXPECT_EQ(log[2].len, 38);
    EXPECT_EQ(log[2].word(10), 0xB845);   // version/length 0x45, TOS 0xB8
    EXPECT_EQ(log[2].word(18), 0x1180);   // TTL 128, protocol 17
}

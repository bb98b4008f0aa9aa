// Voice coding of a connection: codec, packet interval, payload types,
// SSRC, echo canceller and NTE, as the DSP was told them.
#include <functional>
#include <thread>

#include "tests/unit/dsp/conn_env.h"

namespace {

using Ops = std::vector<std::pair<u16, u8>>;

// Codecs of device type 0: 0 takes 20 to 30 ms, 1 any interval, 3 is not
// supported, 5 is DSP codec 1.
enum { kRanged = 0, kFree = 1, kUnsupported = 3, kCodec5 = 5 };

// The payload type a refused open command carried.
u8 pt_of(const simdsp::Cmd &c) { return (u8)((c.word(10) >> 8) & 0x7F); }

} // namespace

TEST_F(Conn, CodecChangeOnAnOpenPathClosesAndReopensWithTheNewPayloadType)
{
    make(10);
    // This fills the table entry of a codec not in use yet, so the running path keeps its payload
    // type until the codec change reads the entry.
    ASSERT_EQ(VDL_SetPayloadType(10, kFree, 18, 0, nullptr), 0);
    sim.clear_log();
    ASSERT_EQ(VDL_SetCodecType(10, kFree, nullptr), 0);
    EXPECT_EQ(fcs(), (std::vector<u16>{0x8000, 0x8000}));
    const simdsp::ChanView v = view(10);
    ASSERT_GE(v.vopena.size(), 2u);
    // Creation opened the path too, so only the last two entries belong to this change: a close
    // with payload type 0, then an open with 18.
    const Ops last(v.vopena.end() - 2, v.vopena.end());
    EXPECT_EQ(last, (Ops{{0, 0}, {1, 18}}));
    EXPECT_EQ(vp(10)->ucCurCodec, kFree);
    EXPECT_EQ(vp(10)->stVopena.uRtpHeaderPT, 18u);
    EXPECT_EQ(vp(10)->stVopena.uVoiceOperation, 1u);
}

TEST_F(Conn, RefusedReopenRestoresTheOldPayloadTypeAndCodec)
{
    make(10);
    ASSERT_EQ(VDL_SetPayloadType(10, kFree, 99, 0, nullptr), 0);
    const u32 oldPt = vp(10)->stVopena.uRtpHeaderPT;
    // The entry for the other codec must not touch the running payload type, or the restore
    // checked below would prove nothing.
    ASSERT_NE(oldPt, 99u);
    sim.clear_log();
    sim.conns().refuse(0x8000, 7, 1);   // the close passes, the reopen does not
    EXPECT_EQ(VDL_SetCodecType(10, kFree, nullptr), -7);
    const auto opens = sent(0x8000);
    // The close, the refused open with 99, and a further open that brings back the old payload
    // type.
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].word(8), 0);
    EXPECT_EQ(pt_of(opens[1]), 99);
    EXPECT_EQ(pt_of(opens[2]), oldPt);
    const simdsp::ChanView v = view(10);
    // The failed call must not leave the path closed: the caller gets -7, but voice runs on as
    // before.
    EXPECT_EQ(v.op, 1);
    EXPECT_EQ(v.pt, oldPt);   // the DSP runs with the old payload type
    EXPECT_EQ(vp(10)->stVopena.uRtpHeaderPT, oldPt);
    EXPECT_EQ(vp(10)->ucCurCodec, kRanged);
    EXPECT_EQ(vp(10)->stVopena.uVoiceOperation, 1u);
}

TEST_F(Conn, PayloadTypeThatFitsNoRtpHeaderKeepsTheOldCodec)
{
    make(10);
    // The table accepts 200 although the RTP payload type has seven bits, 127 at most, so the
    // error shows up only when the codec change tries to use it.
    ASSERT_EQ(VDL_SetPayloadType(10, kFree, 200, 0, nullptr), 0);
    const u32 oldPt = vp(10)->stVopena.uRtpHeaderPT;
    sim.clear_log();
    EXPECT_EQ(VDL_SetCodecType(10, kFree, nullptr), -68004);
    const auto opens = sent(0x8000);
    // One open fewer than after a DSP refusal: the open with 200 is never sent, and the second
    // command already carries the old payload type.
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].word(8), 0);
    EXPECT_EQ(opens[1].word(8), 1);
    EXPECT_EQ(pt_of(opens[1]), oldPt);
    EXPECT_EQ(view(10).op, 1);   // the path is open again
    EXPECT_EQ(vp(10)->stVopena.uVoiceOperation, 1u);
    EXPECT_EQ(vp(10)->stVopena.uRtpHeaderPT, oldPt);
    EXPECT_EQ(vp(10)->ucCurCodec, kRanged);
}

TEST_F(Conn, CodecChangeOnAClosedPathChangesOnlyTheRecord)
{
    make(10);
    ASSERT_EQ(VDL_SetPayloadType(10, kFree, 18, 0, nullptr), 0);
    // The close goes past the codec calls as a raw command, yet the library's record follows it,
    // as the next check needs.
    ASSERT_EQ(pass_cmd(10, 10, 0x8000, {0, 0}), 0);   // the application closed it
    ASSERT_EQ(vp(10)->stVopena.uVoiceOperation, 0u);
    sim.clear_log();
    // Pending, launched at once and done at once: 0 and no callback.
    SVdlRequest rq{3, record_done};
    EXPECT_EQ(VDL_SetCodecType(10, kFree, &rq), 0);
    EXPECT_TRUE(sim.log().empty());
    EXPECT_EQ(vp(10)->ucCurCodec, kFree);
    EXPECT_EQ(vp(10)->stVopena.uRtpHeaderPT, 18u);
    // Gives a stray callback time to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_done.count(), 0u);
    // Opening it later carries the new payload type.
    DMGR_GetDevice(0)->ucIpMode = 2;
    // The path is still closed here, so enabling has to send the open command that the next check
    // reads.
    ASSERT_EQ(VDL_EnableConnection(10, nullptr), 0);
    EXPECT_EQ(view(10).pt, 18);
}

TEST_F(Conn, CodecRefusals)
{
    make(10);
    make(11, 7);
    sim.clear_log();
    EXPECT_EQ(VDL_SetCodecType(10, 32, nullptr), -68004);
    EXPECT_EQ(VDL_SetCodecType(10, kUnsupported, nullptr), -68004);
    // The codec itself is fine, but a fax connection has no voice coding to change, which gives a
    // code of its own.
    EXPECT_EQ(VDL_SetCodecType(11, kFree, nullptr), -68007);
    EXPECT_TRUE(sim.log().empty());
    EXPECT_EQ(vp(10)->ucCurCodec, kRanged);
}

TEST_F(Conn, PacketIntervalIsCheckedAgainstTheCurrentCodec)
{
    make(10);
    DMGR_GetDevice(0)->ucIpMode = 2;   // no IP header needed to enable
    ASSERT_EQ(VDL_EnableConnection(10, nullptr), 0);
    struct Case {
        u8 codec, interval;
        i32 result;
    };
    // For the ranged codec 25 lies between 20 and 30 and is still refused, so being inside the
    // range is not enough. The free codec takes 5, 10 and 60 but not 35. The cases run in order on
    // one connection, each starting from the interval the previous ones left.
    const Case cases[] = {
        {kRanged, 15, -68004}, {kRanged, 25, -68004}, {kRanged, 40, -68004}, {kRanged, 10, -68004},
        {kRanged, 30, 0},      {kRanged, 20, 0},      {kFree, 5, 0},         {kFree, 60, 0},
        {kFree, 10, 0},        {kFree, 35, -68004},
    };
    for (const Case &c : cases) {
        // The codec is changed only when the case needs another one. That change sends commands of
        // its own, which is why the log is cleared after it.
        if (vp(10)->ucCurCodec != c.codec) {
            ASSERT_EQ(VDL_SetCodecType(10, c.codec, nullptr), 0);
        }
        const u8 before = vp(10)->aucVceOpt[0];
        sim.clear_log();
        EXPECT_EQ(VDL_SetPacketInterval(10, c.interval, nullptr), c.result) << (int)c.interval;
        if (c.result == 0) {
            // On an open, enabled path: closed, changed, reopened.
            EXPECT_EQ(fcs(), (std::vector<u16>{0x8000, 0x8001, 0x8000})) << (int)c.interval;
            EXPECT_EQ(view(10).interval, c.interval);
            EXPECT_EQ(view(10).op, 1);
            EXPECT_EQ(vp(10)->aucVceOpt[0], c.interval);
        } else {
            // A refused interval is caught before the path is closed, so the call leaves no gap in
            // the voice.
            EXPECT_TRUE(sim.log().empty()) << (int)c.interval;
            EXPECT_EQ(vp(10)->aucVceOpt[0], before);
        }
    }
}

TEST_F(Conn, PacketIntervalThatCannotBeSentKeepsTheOldOne)
{
    make(10);
    // The ranged codec would refuse 40 in the library itself; with the free one, 40 gets as far as
    // the DSP.
    ASSERT_EQ(VDL_SetCodecType(10, kFree, nullptr), 0);
    const u8 old = vp(10)->aucVceOpt[0];
    // 0 passes the call's test but not the voice options' range.
    EXPECT_EQ(VDL_SetPacketInterval(10, 0, nullptr), -68004);
    EXPECT_EQ(vp(10)->aucVceOpt[0], old);
    // A refusal by the DSP too.
    sim.conns().refuse(0x8001, 3);
    // The refusal is used up by this call, since the same interval passes below with nothing reset
    // in between.
    EXPECT_EQ(VDL_SetPacketInterval(10, 40, nullptr), -3);
    EXPECT_EQ(vp(10)->aucVceOpt[0], old);
    // Either way the next change goes through.
    EXPECT_EQ(VDL_SetPacketInterval(10, 40, nullptr), 0);
    EXPECT_EQ(view(10).interval, 40);
}

TEST_F(Conn, PacketIntervalOnADisabledConnectionSendsOnlyTheVoiceOptions)
{
    make(10);
    ASSERT_EQ(VDL_DisableConnection(10, nullptr), 0);
    sim.clear_log();
    ASSERT_EQ(VDL_SetPacketInterval(10, 30, nullptr), 0);
    // Compare the three commands on an enabled path: here there is no close and reopen around the
    // change.
    EXPECT_EQ(fcs(), (std::vector<u16>{0x8001}));
    EXPECT_EQ(view(10).interval, 30);
    // The command that carries the interval also carries the disable bit, so it must be sent with
    // that bit still set or the change would enable the connection.
    EXPECT_TRUE(view(10).disabled);
}

TEST_F(Conn, PayloadTypeByDirection)
{
    struct Case {
        u8 dir;
        std::vector<u16> fcs;
        bool sending;   // the table a codec change reads is updated
    };
    // Direction 0 is sending (0x802B), 1 is receiving (0x802D), and 2 is both, sending first.
    // Receiving alone leaves the table as it was.
    const Case cases[] = {{0, {0x802B}, true}, {1, {0x802D}, false}, {2, {0x802B, 0x802D}, true}};
    u32 conn = 20;
    for (const Case &c : cases) {
        // A new connection for each case, so entries set by one direction cannot be mistaken for
        // those of the next.
        make(conn);
        const u8 before = vp(conn)->aucPlType[kCodec5][0];
        sim.clear_log();
        ASSERT_EQ(VDL_SetPayloadType(conn, kCodec5, 101, c.dir, nullptr), 0);
        EXPECT_EQ(fcs(), c.fcs) << (int)c.dir;
        const simdsp::ChanView v = view(conn);
        // The simulator's maps are keyed by the DSP's codec number, so library codec 5 is looked
        // up as 1.
        EXPECT_EQ(v.ptSend.count(1), c.dir != 1 ? 1u : 0u);
        EXPECT_EQ(v.ptRecv.count(1), c.dir != 0 ? 1u : 0u);
        for (const auto &m : {v.ptSend, v.ptRecv}) {
            // A missing entry counts as 101 and passes, since presence was checked above; only a
            // wrong value fails here.
            EXPECT_EQ(m.count(1) ? m.at(1) : 101, 101);
        }
        EXPECT_EQ(vp(conn)->aucPlType[kCodec5][0], c.sending ? 101 : before) << (int)c.dir;
        conn++;
    }
}

TEST_F(Conn, PayloadTypeRefusals)
{
    make(10);
    const u8 before = vp(10)->aucPlType[kCodec5][0];
    sim.clear_log();
    EXPECT_EQ(VDL_SetPayloadType(10, 32, 96, 0, nullptr), -68004);
    // Directions end at 2, so 3 is refused before anything is sent.
    EXPECT_EQ(VDL_SetPayloadType(10, kCodec5, 96, 3, nullptr), -68004);
    EXPECT_EQ(VDL_SetPayloadType(10, kUnsupported, 96, 0, nullptr), -68004);
    EXPECT_TRUE(sim.log().empty());
    // Both directions, the second refused: the table stays.
    sim.conns().refuse(0x802D, 4);
    // The sending command has gone through by the time the receiving one is refused, so the table
    // may be written only after both have succeeded.
    EXPECT_EQ(VDL_SetPayloadType(10, kCodec5, 96, 2, nullptr), -4);
    EXPECT_EQ(vp(10)->aucPlType[kCodec5][0], before);
}

TEST_F(Conn, SsrcGoesOutWithThePresentVoiceOperation)
{
    make(10);
    // The SSRC has no command of its own: it travels in the open command, 0x8000, together with
    // the voice operation. Sending a fixed operation there would open or close the path as a side
    // effect.
    ASSERT_EQ(VDL_SetRtpSsrcHeader(10, 0xCAFEBABE, nullptr), 0);
    EXPECT_EQ(view(10).op, 1);
    EXPECT_EQ(view(10).ssrc, 0xCAFEBABEu);
    ASSERT_EQ(pass_cmd(10, 10, 0x8000, {0, 0}), 0);
    sim.clear_log();
    ASSERT_EQ(VDL_SetRtpSsrcHeader(10, 5, nullptr), 0);
    ASSERT_EQ(sent(0x8000).size(), 1u);
    EXPECT_EQ(sent(0x8000)[0].word(8), 0);   // still closed
    EXPECT_EQ(vp(10)->stVopena.uSSRC, 5u);
    // A fax connection keeps it in its record and is told nothing.
    make(11, 7);
    sim.clear_log();
    EXPECT_EQ(VDL_SetRtpSsrcHeader(11, 9, nullptr), -68007);
    EXPECT_EQ(fp(11)->stVopena.uSSRC, 9u);
    EXPECT_TRUE(sim.log().empty());
}

TEST_F(Conn, EchoCancellerResetAndNte)
{
    make(10);
    make(11, 7);
    const u32 before = view(10).ecResets;   // the creation sent them once
    sim.clear_log();
    // One reset more than before is expected, as creation has already counted.
    ASSERT_EQ(VDL_EchoCancellorReset(10, nullptr), 0);
    EXPECT_EQ(view(10).ecResets, before + 1);
    EXPECT_EQ(view(10).ecWord, 0x9007);   // the default options 1,0,1,0...,7 as packed
    EXPECT_EQ(VDL_EchoCancellorReset(11, nullptr), -68007);
    EXPECT_EQ(VDL_SendNteEvent(11, 1, 1, 1, 1, 1, nullptr), -68007);

    struct Case {
        u16 b;
        u8 len;
        std::vector<u16> words;
    };
    // The second value decides the form. With 0 only the 32-bit event goes out, high word first: 8
    // bytes ahead of the words plus 2 words make 12. Otherwise all seven words follow: 8 + 14 =
    // 22.
    const Case cases[] = {
        {0, 12, {0x1234, 0x5678}},
        {0x0B0B, 22, {0x1234, 0x5678, 0x0B0B, 0x0C0C, 0xD1D2, 0xD3D4, 0x0E0E}},
    };
    for (const Case &c : cases) {
        sim.clear_log();
        // The last three values are passed in both cases, which shows that the short form leaves
        // them out.
        ASSERT_EQ(VDL_SendNteEvent(10, 0x12345678, c.b, 0x0C0C, 0xD1D2D3D4, 0x0E0E, nullptr), 0);
        const auto nte = sent(0x801E);
        ASSERT_EQ(nte.size(), 1u);
        EXPECT_EQ(nte[0].len, c.len);
        EXPECT_EQ(view(10).nte.back(), c.words);
    }
}

TEST_F(Conn, VoiceCallsNeedAConnectionOnAnUpDevice)
{
    make(10);
    const std::vector<std::pair<const char *, std::function<i32(u32)>>> calls = {
        {"codec", [](u32 c) { return VDL_SetCodecType(c, 1, nullptr); }},
        {"interval", [](u32 c) { return VDL_SetPacketInterval(c, 20, nullptr); }},
        {"payload", [](u32 c) { return VDL_SetPayloadType(c, 0, 0, 0, nullptr); }},
        {"ssrc", [](u32 c) { return VDL_SetRtpSsrcHeader(c, 1, nullptr); }},
        {"echo", [](u32 c) { return VDL_EchoCancellorReset(c, nullptr); }},
        {"nte", [](u32 c) { return VDL_SendNteEvent(c, 1, 0, 0, 0, 0, nullptr); }},
    };
    sim.clear_log();
    // No connection 99 exists, so the lookup fails before the valid settings matter.
    for (const auto &[name, call] : calls) EXPECT_EQ(call(99), -68002) << name;
    // Only the state in the record changes; the device itself stays open. The checks that follow
    // do not end the test on failure, so the state is put back before teardown closes the library.
    DMGR_GetDevice(0)->ucDevState = DEV_CLOSED;
    for (const auto &[name, call] : calls) EXPECT_EQ(call(10), -68017) << name;
    DMGR_GetDevice(0)->ucDevState = DEV_UP;
    EXPECT_TRUE(sim.log().empty());
}

// A plain test without the fixture, so nothing initialises the library for it; the fixture's
// teardown closes it after the tests that do.
TEST(ConnNoLib, EveryCallNeedsTheLibrary)
{
    SVdlConnIpParams ip{};
    SVdlT38Options t38{};
    const std::vector<std::pair<const char *, std::function<i32()>>> calls = {
        {"codec", [] { return VDL_SetCodecType(1, 1, nullptr); }},
        {"interval", [] { return VDL_SetPacketInterval(1, 20, nullptr); }},
        {"payload", [] { return VDL_SetPayloadType(1, 0, 0, 0, nullptr); }},
        {"ssrc", [] { return VDL_SetRtpSsrcHeader(1, 1, nullptr); }},
        {"echo", [] { return VDL_EchoCancellorReset(1, nullptr); }},
        {"nte", [] { return VDL_SendNteEvent(1, 1, 0, 0, 0, 0, nullptr); }},
        {"t38", [&] { return VDL_ConfigureT38Options(1, &t38, nullptr); }},
        {"ip", [&] { return VDL_SetConnIpParams(1, &ip, nullptr); }},
        {"dest", [] { return VDL_SetConnDestIpUdp(1, 1, 1, nullptr); }},
        {"src", [] { return VDL_SetConnSrcUdp(1, 1, nullptr); }},
    };
    // Connection 1 does not exist either, yet the answer is -68015 and not -68002: the library
    // check comes before the connection lookup.
    for (const auto &[name, call] : calls) EXPECT_EQ(call(), -68015) << name;
}

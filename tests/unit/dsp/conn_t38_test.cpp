// Fax options of a connection: sent to a fax connection when they differ,
// kept for a later switch on a voice connection.
#include <cstring>

#include "tests/unit/dsp/conn_env.h"

namespace {

SVdlT38Options options(u8 first, u8 level, u8 keep = 0)
{
    SVdlT38Options o{};
    o.ucKeepCurrent = keep;
    const u8 opt[12] = {first, 1, 2, 5, 4, 1, 0, 2, 6, 0xA1, 0xA2, 0xA3};
    std::memcpy(o.aucFaxOpt, opt, 12);
    o.ucFaxLvl = level;
    o.ucAutoT38 = 1;
    o.usAutoT38Mask = 0x0021;
    return o;
}

} // namespace

TEST_F(Conn, VoiceConnectionKeepsTheOptionsForASwitch)
{
    make(10);
    sim.clear_log();
    const SVdlT38Options o = options(3, 12);
    ASSERT_EQ(VDL_ConfigureT38Options(10, &o, nullptr), 0);
    EXPECT_TRUE(sim.log().empty());
    EXPECT_EQ(std::memcmp(vp(10)->aucFaxOpt, o.aucFaxOpt, 12), 0);
    EXPECT_EQ(vp(10)->ucFaxLvl, 12);
    EXPECT_EQ(vp(10)->ucAutoT38, 1);
    EXPECT_EQ(vp(10)->usAutoT38Mask, 0x0021);

    // Kept as they are, only the switch policy changes; pending, done at once.
    SVdlT38Options k = options(1, 4, 1);
    k.ucAutoT38 = 0;
    k.usAutoT38Mask = 1;
    SVdlRequest rq{6, record_done};
    ASSERT_EQ(VDL_ConfigureT38Options(10, &k, &rq), 0);
    EXPECT_EQ(std::memcmp(vp(10)->aucFaxOpt, o.aucFaxOpt, 12), 0);
    EXPECT_EQ(vp(10)->ucFaxLvl, 12);
    EXPECT_EQ(vp(10)->ucAutoT38, 0);
    EXPECT_EQ(vp(10)->usAutoT38Mask, 1);
    EXPECT_EQ(g_done.count(), 0u);
    EXPECT_TRUE(sim.log().empty());
}

TEST_F(Conn, FaxConnectionIsSentWhatDiffers)
{
    make(11, 7);
    struct Case {
        const char *name;
        SVdlT38Options opt;
        std::vector<u16> fcs;
    };
    // Each case starts from what the previous one left.
    const Case cases[] = {
        {"new options and level", options(3, 12), {0x8003, 0x8026}},
        {"same again", options(3, 12), {}},
        {"new level only", options(3, 9), {0x8026}},
        {"a trailing byte differs", [] { auto o = options(3, 9); o.aucFaxOpt[11] = 0; return o; }(), {0x8003}},
        {"kept", options(1, 2, 1), {}},
    };
    for (const Case &c : cases) {
        sim.clear_log();
        ASSERT_EQ(VDL_ConfigureT38Options(11, &c.opt, nullptr), 0) << c.name;
        EXPECT_EQ(fcs(), c.fcs) << c.name;
    }
    EXPECT_EQ(fp(11)->ucFaxLvl, 9);
    EXPECT_EQ(fp(11)->aucFaxOpt[11], 0);
    const simdsp::ChanView v = view(11);
    EXPECT_EQ(v.faxLvl, 9);
    // Options 3,1,2,5,4,1,0 then 2,6 packed as the DSP reads them.
    EXPECT_EQ(v.faxOpt, (std::array<u16, 3>{0xF522, 0x00FF, 0x0016}));
}

TEST_F(Conn, FaxOptionsRefused)
{
    make(11, 7);
    sim.clear_log();
    EXPECT_EQ(VDL_ConfigureT38Options(11, nullptr, nullptr), -68005);
    EXPECT_EQ(VDL_ConfigureT38Options(99, nullptr, nullptr), -68002);
    // Out of range: nothing sent, the new options stay in the record.
    const SVdlT38Options bad = options(4, 12);
    EXPECT_EQ(VDL_ConfigureT38Options(11, &bad, nullptr), -68004);
    EXPECT_TRUE(sim.log().empty());
    EXPECT_EQ(fp(11)->aucFaxOpt[0], 4);
    // A refused level stays stored: the same level again sends nothing.
    const SVdlT38Options o = options(3, 7);
    sim.conns().refuse(0x8026, 8);
    EXPECT_EQ(VDL_ConfigureT38Options(11, &o, nullptr), -8);
    sim.clear_log();
    EXPECT_EQ(VDL_ConfigureT38Options(11, &o, nullptr), 0);
    EXPECT_TRUE(sim.log().empty());
    // A channel without a record of either kind.
    make(12, 5);
    EXPECT_EQ(VDL_ConfigureT38Options(12, &o, nullptr), -68007);
}

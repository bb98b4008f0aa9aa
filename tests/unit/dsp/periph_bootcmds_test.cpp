// Boot-loader commands by interface type: what each interface lacks is
// refused before anything is sent, and sizes and word order follow the
// interface.
#include "dsp/mspcmds/periph_cmds.h"
#include "tests/unit/dsp/periph_env.h"

// Calls the command builders directly on the supervisor channel and changes ucItfType under them,
// so one simulated Ethernet device stands in for each interface. The type and the MAC byte are put
// back right after each call, before the checks.
TEST_F(Periph, BootLoaderCommandsByInterfaceType)
{
    open_boot_device();
    SDevice *d = DMGR_GetDevice(1);
    SChnl *supv = &d->stSupvChnl;
    SCmoeDevInfo *inf = (SCmoeDevInfo *)d->pvItfData;
    const u8 keep = inf->aucDevMac[0];
    struct Case {
        const char *what;
        u8 itf;
        std::function<i32()> call;
        i32 want;
        int words;   // sent: its word count after the head, -1 nothing
    } cases[] = {
        {"clock on the parallel bus", 2, [&] { return VCORE_BRMSetClock(supv); }, -68011, -1},
        {"MAC assignment off Ethernet", 1, [&] { return VCORE_MassAssign(supv); }, -68011, -1},
        {"second memory set-up off type 1", 0, [&] { return VCORE_BRMSetSdramParam2(supv); }, -68011, -1},
        {"parallel-bus command on Ethernet", 0, [&] { return VCORE_POSSetPLL(supv); }, -68011, -1},
        {"PHY id 31", 2, [&] {
             inf->aucDevMac[0] = 31;
             return VCORE_POSPhyIdAssign(supv);
         }, -68011, -1},
        {"PHY id 30", 2, [&] {
             inf->aucDevMac[0] = 30;
             return VCORE_POSPhyIdAssign(supv);
         }, 0, 5},
        {"memory set-up on type 1", 1, [&] { return VCORE_BRMSetSdramParam(supv); }, 0, 3},
        {"memory set-up on Ethernet", 0, [&] { return VCORE_BRMSetSdramParam(supv); }, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        d->ucItfType = c.itf;
        sim.clear_log();
        EXPECT_EQ(c.call(), c.want);
        d->ucItfType = 0;
        inf->aucDevMac[0] = keep;
        if (c.words < 0) {
            EXPECT_TRUE(sim.log().empty());
        } else {
            // A command reaches the simulator's log some time after the call returns, so the test
            // waits before it looks at the first entry. The same memory set-up has 3 words on type
            // 1 and 5 on Ethernet.
            ASSERT_TRUE(sim.wait_log([](const std::vector<simdsp::Cmd> &l) { return !l.empty(); }, 2000));
            EXPECT_EQ(sim.log()[0].words.size(), (size_t)c.words);
        }
    }
    // The zero fill puts the low address word first.
    sim.clear_log();
    // 0x12345678 goes out as 0x5678, 0x1234, the reverse of the checksum command's order, followed
    // by the count 9.
    ASSERT_EQ(VCORE_SendBRMZeroFill(supv, 0x12345678, 9), 0);
    ASSERT_TRUE(sim.wait_log([](const std::vector<simdsp::Cmd> &l) { return !l.empty(); }, 2000));
    EXPECT_EQ(sim.log()[0].words, (std::vector<u16>{0x5678, 0x1234, 9}));
}

// The receive machine and the neighbour cache, fed frames written by hand.
#include <gtest/gtest.h>

#include "control/startup.h"
#include "lldp/lldp.h"
#include "lldp/rx.h"
#include "lldp/trace.h"
#include "lldp/tx.h"
#include "lldp/values.h"
#include "runtime/netif.h"
#include "tests/unit/lldp/lldp_env.h"

using namespace lldp_test;

namespace {

// No veth pair is needed here: frames are copied straight into the port's receive buffer, and the
// tests move time on themselves by calling tick().
struct Rx : ::testing::Test {
    Root root;
    lldp_port *p = nullptr;
    void SetUp() override
    {
        initializeTLVFunctionValidators();
        p = lldp_port_alloc("eth0", 1, -1, 1500);
        ASSERT_NE(p, nullptr);
        lldp_port_start(p);
        // The machine needs two runs after the start before it waits for a frame, which the
        // assertion below confirms.
        tick();
        tick();
        ASSERT_EQ(p->rx.state, RX_WAIT_FOR_FRAME);
    }
    void TearDown() override { lldp_port_free(p); }
    void tick() { lldp_port_tick(p); }
    // Delivers a frame as the thread does and runs the machine until it
    // has been processed.
    void deliver(const Bytes &f)
    {
        // The size is checked before the copy, so a test frame can't run over the receive buffer.
        // lldp_port_frame() then announces the frame, and up to four runs are allowed for rcvFrame
        // to drop back to 0.
        ASSERT_LE(f.size(), p->rx.framesize);
        std::memcpy(p->rx.frame, f.data(), f.size());
        p->rx.recvsize = i32(f.size());
        lldp_port_frame(p);
        for (int i = 0; i < 4 && p->rx.rcvFrame; i++) rxStatemachineRun(p);
        ASSERT_EQ(p->rx.rcvFrame, 0);
    }
    // Walks the list itself, so the result doesn't depend on the msap_count that the port keeps.
    u32 entries() const
    {
        u32 n = 0;
        for (lldp_msap *m = p->msap_cache; m; m = m->next) n++;
        return n;
    }
};

Bytes id_of(const lldp_msap *m) { return Bytes(m->id, m->id + m->length); }

} // namespace

TEST_F(Rx, NeighbourIsCachedRefreshedAndDeletedAfterItsTimeToLive)
{
    const Bytes f = lldpdu({chassis_mac(0x66), port_name("ge1"), ttl(120), kEnd});
    deliver(f);
    EXPECT_EQ(p->rx.state, RX_FRAME);
    EXPECT_EQ(p->rx.statsFramesInTotal, 1u);
    ASSERT_EQ(entries(), 1u);
    EXPECT_EQ(p->msap_cache->rxInfoTTL, 120);
    // The key is the chassis ID followed by the port ID, both without their subtype bytes (4 and
    // 5): six bytes of MAC, then "ge1".
    EXPECT_EQ(id_of(p->msap_cache), (Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x66, 'g', 'e', '1'}));
    // Its TLVs as they came, End included.
    std::vector<int> types;
    for (lldp_tlv_list *n = p->msap_cache->tlv_list; n; n = n->next) types.push_back(n->tlv->type);
    EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 0}));

    // Each tick takes one from the remaining time, so 30 of them bring 120 down to 90.
    for (int i = 0; i < 30; i++) tick();
    EXPECT_EQ(p->msap_cache->rxInfoTTL, 90);
    // The same chassis and port ID match the entry already held, so its time starts again at 120
    // and no second entry appears.
    deliver(f);
    ASSERT_EQ(entries(), 1u);
    EXPECT_EQ(p->msap_cache->rxInfoTTL, 120);

    for (int i = 0; i < 119; i++) tick();
    ASSERT_EQ(entries(), 1u);
    EXPECT_EQ(p->msap_cache->rxInfoTTL, 1);
    tick();   // brings it to 0
    ASSERT_EQ(entries(), 1u);
    EXPECT_EQ(p->msap_cache->rxInfoTTL, 0);
    tick();   // the run after deletes it
    EXPECT_EQ(entries(), 0u);
    // The machine stays in DELETE_INFO for the rest of that run and needs one more tick before it
    // waits for frames again.
    EXPECT_EQ(p->rx.state, DELETE_INFO);
    tick();
    EXPECT_EQ(p->rx.state, RX_WAIT_FOR_FRAME);
}

TEST_F(Rx, ShutdownLldpduRemovesTheNeighbourInTheNextRun)
{
    deliver(lldpdu({chassis_mac(1), port_name("p"), ttl(120), kEnd}));
    // A processed frame leaves the machine in RX_FRAME; these ticks let it move on before the
    // second frame is delivered.
    tick();
    tick();
    deliver(lldpdu({chassis_mac(1), port_name("p"), ttl(0), kEnd}));
    // A time to live of 0 doesn't remove the entry while the frame is being processed. It is still
    // cached here and goes with the next run.
    ASSERT_EQ(entries(), 1u);
    rxStatemachineRun(p);
    EXPECT_EQ(entries(), 0u);
}

TEST_F(Rx, FrameOutOfOrderIsCountedOnceAndTheNextIsTakenNormally)
{
    // Chassis and port ID are swapped. The single frame adds 2 to both error counters, while
    // statsFramesInTotal counts it once.
    deliver(lldpdu({port_name("p"), chassis_mac(1), ttl(120), kEnd}));
    EXPECT_EQ(p->rx.statsFramesDiscardedTotal, 2u);
    EXPECT_EQ(p->rx.statsFramesInErrorsTotal, 2u);
    EXPECT_EQ(entries(), 0u);
    // Not processed again while no frame comes.
    for (int i = 0; i < 5; i++) tick();
    EXPECT_EQ(p->rx.state, RX_WAIT_FOR_FRAME);
    EXPECT_EQ(p->rx.statsFramesDiscardedTotal, 2u);
    EXPECT_EQ(p->rx.statsFramesInTotal, 1u);

    deliver(lldpdu({chassis_mac(2), port_name("q"), ttl(120), kEnd}));
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(p->rx.statsFramesDiscardedTotal, 2u);
    EXPECT_EQ(p->rx.statsFramesInTotal, 2u);
}

TEST_F(Rx, FrameChecksCountTheirErrors)
{
    struct Case {
        const char *what;
        Bytes frame;
        int errors;
        u64 inTotal;
        u32 cached;
    };
    Bytes badType = lldpdu({chassis_mac(1), port_name("p"), ttl(120), kEnd});
    // Bytes 12 and 13 hold the ethertype; 08 00 is IPv4 instead of the 88 CC of LLDP.
    badType[12] = 0x08;
    badType[13] = 0x00;
    // A wrong destination or ethertype is an error and keeps the frame out of the input count. An
    // error doesn't by itself keep the neighbour out of the cache: among these rows only the one
    // without a chassis ID caches nothing.
    const Case cases[] = {
        {"sound", lldpdu({chassis_mac(1), port_name("p"), ttl(120), kEnd}), 0, 1, 1},
        {"other destination", lldpdu({chassis_mac(1), port_name("p"), ttl(120), kEnd}, {0x02, 0, 0, 0, 0, 1}), 1, 0, 1},
        {"other ethertype", badType, 1, 0, 1},
        {"TTL of 3 bytes", lldpdu({chassis_mac(1), port_name("p"), tlv(3, {0, 1, 2}), kEnd}), 1, 1, 1},
        {"chassis ID of 1 byte", lldpdu({tlv(1, {4}), port_name("p"), ttl(120), kEnd}), 1, 1, 1},
        {"no End: the offset runs out", lldpdu({chassis_mac(1), port_name("p"), ttl(120)}), 1, 1, 1},
        {"port ID without chassis", lldpdu({tlv(5, {}), port_name("p"), ttl(120), kEnd}), 1, 1, 0},
    };
    for (const auto &c : cases) {
        // Every row gets a new port, so counters and cache start empty. rxProcessFrame() is called
        // directly, without starting the port or running the state machine.
        lldp_port *q = lldp_port_alloc("eth0", 1, -1, 1500);
        std::memcpy(q->rx.frame, c.frame.data(), c.frame.size());
        q->rx.recvsize = i32(c.frame.size());
        EXPECT_EQ(rxProcessFrame(q), c.errors) << c.what;
        EXPECT_EQ(q->rx.statsFramesInTotal, c.inTotal) << c.what;
        EXPECT_EQ(q->msap_count, c.cached) << c.what;
        lldp_port_free(q);
    }
}

TEST_F(Rx, TlvRunningPastTheFrameEndsTheParsing)
{
    Bytes f = lldpdu({chassis_mac(1), port_name("p"), ttl(120)});
    const Bytes cut = tlv(5, Bytes(10, 'x'));
    // The TLV claims 10 bytes of information, but its last 5 are held back, which is the 5 that
    // the message below reports.
    f.insert(f.end(), cut.begin(), cut.end() - 5);
    // The message is expected with tracing on. The switch takes no port and so outlives this one,
    // which is why it is turned off again after the capture.
    lldptrace_onoff(1);
    testing::internal::CaptureStdout();
    std::memcpy(p->rx.frame, f.data(), f.size());
    p->rx.recvsize = i32(f.size());
    EXPECT_EQ(rxProcessFrame(p), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    lldptrace_onoff(0);
    EXPECT_NE(out.find("[ERROR] Received a bad TLV:  5 bytes too long!  Frame will be skipped.\n"), std::string::npos);
    // What was parsed until then still counts.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Rx, ReceiveBufferHoldsAWholeTaggedFrame)
{
    // Room for an MTU of 1500, the 14 bytes of the Ethernet header and 4 for a VLAN tag gives
    // 1518.
    EXPECT_EQ(p->rx.framesize, 1500u + 14 + 4);
    // The frame is 14 + 9 + 4 + 4 bytes up to the time to live, then 502 + 502 + 472, and 2 for
    // the End: 1509 bytes, more than the bare MTU but within the buffer.
    Bytes f = lldpdu({chassis_mac(1), port_name("p"), ttl(120), tlv(127, Bytes(500, 0)), tlv(127, Bytes(500, 0)),
                      tlv(127, Bytes(470, 0)), kEnd});
    ASSERT_GT(f.size(), 1500u);
    ASSERT_LE(f.size(), 1518u);
    deliver(f);
    ASSERT_EQ(entries(), 1u);
    // Parsed to its End: nothing of it was cut.
    int n = 0;
    for (lldp_tlv_list *t = p->msap_cache->tlv_list; t; t = t->next) n++;
    EXPECT_EQ(n, 7);
    EXPECT_EQ(p->rx.statsFramesInErrorsTotal, 0u);
}

TEST_F(Rx, CacheKeepsAtMost32Neighbours)
{
    for (int i = 0; i < 1000; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "port%d", i);
        // The last MAC byte wraps after 256 frames, yet the port name differs each time, so all
        // 1000 frames come from different neighbours.
        deliver(lldpdu({chassis_mac(u8(i)), port_name(name), ttl(120), kEnd}));
    }
    EXPECT_EQ(entries(), LLDP_MSAP_CACHE_MAX);
    EXPECT_EQ(p->msap_count, LLDP_MSAP_CACHE_MAX);
    // Once the cache is full, new neighbours are turned away and counted; the old ones aren't
    // pushed out. That is why port0, the first to arrive, can still be refreshed below.
    EXPECT_EQ(p->rx.statsNeighboursDropped, 1000u - LLDP_MSAP_CACHE_MAX);
    // A known neighbour is still refreshed.
    for (int i = 0; i < 10; i++) tick();
    deliver(lldpdu({chassis_mac(0), port_name("port0"), ttl(120), kEnd}));
    u32 fresh = 0;
    // The ten ticks have taken the other entries below 120, so only the one just refreshed
    // matches.
    for (lldp_msap *m = p->msap_cache; m; m = m->next) fresh += m->rxInfoTTL == 120;
    EXPECT_EQ(fresh, 1u);
}

// A received LLDP-MED network policy, by what the frame carries.
namespace {

struct PolicyCase {
    const char *what;
    Bytes frame;
    bool med;
    u8 dscp;           // afterwards
    int vlan, prio;    // eth0's tag afterwards; -1 untagged
};

Bytes voice_lldpdu(const Bytes &policy, const Bytes &dst = kLldpAddr)
{
    return lldpdu({chassis_mac(9), port_name("sw1"), ttl(120), policy, kEnd}, dst);
}

} // namespace

// The three policy bytes are read as one 24-bit number: the unknown flag, the tagged flag, a spare
// bit, 12 bits of VLAN, 3 of priority and 6 of DSCP. For the policy below, 0x400000 + 300 * 512 +
// 4 * 64 + 34 = 0x425922.
TEST_F(Rx, NetworkPolicyIsTakenOnlyFromASoundVoiceLldpdu)
{
    // VLAN 300, priority 4, DSCP 34: 42 59 22.
    const Bytes good = med_policy(1, 0x42, 0x59, 0x22);
    // The policy itself is good, but the time to live TLV has three bytes instead of two. That one
    // error is enough for the policy to be ignored.
    Bytes errors = lldpdu({chassis_mac(9), port_name("sw1"), tlv(3, {0, 120, 0}), good, kEnd});
    // In the first policy byte, C2 differs from 42 by the unknown flag and 02 by the cleared
    // tagged flag. An untagged policy still brings its DSCP, though the VLAN and priority bits in
    // it are left unused.
    const PolicyCase cases[] = {
        {"voice, tagged", voice_lldpdu(good), true, 34, 300, 4},
        {"LLDP-MED off", voice_lldpdu(good), false, 46, -1, 0},
        {"to the board's MAC", voice_lldpdu(good, {0x02, 0, 0, 0, 0, 1}), true, 46, -1, 0},
        {"application type 2", voice_lldpdu(med_policy(2, 0x42, 0x59, 0x22)), true, 46, -1, 0},
        {"unknown policy", voice_lldpdu(med_policy(1, 0xC2, 0x59, 0x22)), true, 46, -1, 0},
        {"frame with an error", errors, true, 46, -1, 0},
        {"policy TLV too short", voice_lldpdu(tlv(127, {0x00, 0x12, 0xBB, 0x02, 1, 0x42, 0x59})), true, 46, -1, 0},
        {"untagged: the DSCP only", voice_lldpdu(med_policy(1, 0x02, 0x59, 0x22)), true, 34, -1, 0},
    };
    for (const auto &c : cases) {
        // These values belong to the whole process and not to the port, so each row puts them
        // back. DSCP 46 differs from the 34 in the frames, which makes a policy that was applied
        // visible.
        resetvlantag(0);
        set_own_dscp(46);
        set_own_priority_tag(0);
        set_lldp_policy_vlan(65535);
        set_lldp_med_enabled(c.med);
        lldp_port *q = lldp_port_alloc("eth0", 1, -1, 1500);
        std::memcpy(q->rx.frame, c.frame.data(), c.frame.size());
        q->rx.recvsize = i32(c.frame.size());
        rxProcessFrame(q);
        lldp_port_free(q);
        u32 prio = 0, vlan = 0;
        ASSERT_EQ(getvlantag(0, &prio, &vlan), 0);
        EXPECT_EQ(own_dscp(), c.dscp) << c.what;
        // No VLAN shows as 0 in eth0's tag but as 65535 in the policy value.
        if (c.vlan < 0) {
            EXPECT_EQ(vlan, 0u) << c.what;
            EXPECT_EQ(lldp_policy_vlan(), 65535) << c.what;
        } else {
            EXPECT_EQ(vlan, u32(c.vlan)) << c.what;
            EXPECT_EQ(prio, u32(c.prio)) << c.what;
            EXPECT_EQ(lldp_policy_vlan(), c.vlan) << c.what;
            EXPECT_EQ(own_priority_tag(), c.prio) << c.what;
        }
    }
}

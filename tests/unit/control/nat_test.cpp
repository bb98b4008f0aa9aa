// Registration behind a NAT: it waits for the discovery of the mapped
// address and then carries it.
#include "fixture.h"

#include <arpa/inet.h>

#include "control/ptstack/natcli.h"

namespace {

class NatRegistration : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        set_remote_mode(1);
        set_direct_send_mode(1);
        set_kest_ip(inet_addr("10.10.10.2"));
        g_stunmapped_ipaddr = 0;
        g_blPtSTUNEnabled = 1;
    }
    void TearDown() override { g_blPtSTUNEnabled = 0; }
    // Registration steps until one is due, then that step.
    void Attempt()
    {
        retry_interval = 1;
        process_registration();
    }
};

TEST_F(NatRegistration, WaitsWhileDiscoveryRunsThenCarriesTheMappedAddress)
{
    g_auiPtSTUNTestState[STUN_OVERALL] = STUN_ST_RUNNING;
    Attempt();
    EXPECT_TRUE(SentMessages().empty());
    EXPECT_EQ(retry_interval, 5) << "looked at again in 5 ticks";

    g_auiPtSTUNTestState[STUN_OVERALL] = STUN_ST_DONE;
    g_ulPtMappedSigIPAddr = 0xC0A80105;
    g_usPtMappedSigPort = 0x1234;
    Attempt();
    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(g_stunmapped_ipaddr, 0xC0A80105u);
    const std::vector<u8> &m = sent[0];
    ASSERT_EQ(m.size(), 9u + 76u);
    const u8 mapped[10] = {76, 4, 0xC0, 0xA8, 0x01, 0x05, 77, 2, 0x12, 0x34};
    EXPECT_EQ(memcmp(&m[9 + 48], mapped, 10), 0);
    EXPECT_EQ(retry_interval, 500);
}

TEST_F(NatRegistration, LossWaitsForARunningDiscovery)
{
    g_bset_cadence = 1;
    g_wEventPolling = 7999;
    retry_cnt = 0;
    g_auiPtSTUNTestState[STUN_OVERALL] = STUN_ST_RUNNING;
    process_polling();
    EXPECT_TRUE(SentMessages().empty());
    EXPECT_EQ(retry_cnt, 0) << "taken up again on a later tick";
    EXPECT_EQ(g_wEventPolling, 8000);
}

} // namespace

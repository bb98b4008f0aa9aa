// Registration behind a NAT: it waits for the discovery of the mapped
// address and then carries it.
#include "fixture.h"
#include "control/regstate.h"

#include <arpa/inet.h>

#include "control/ptstack/natstate.h"
#include "control/ptstack/natcli.h"

namespace {

// Checks how registration and link loss depend on NAT discovery by writing the discovery client's
// state directly and then running single steps. The set-up turns on remote mode and the client;
// the tear-down turns the client off again, as its state is shared beyond one test.
class NatRegistration : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        set_remote_mode(1);
        set_direct_send_mode(1);
        set_kest_ip(inet_addr("10.10.10.2"));
        reg_state().mapped_ip = 0;
        stun_client().enabled = 1;
    }
    void TearDown() override { stun_client().enabled = 0; }
    // Registration steps until one is due, then that step.
    void Attempt()
    {
        // The step counts this down to zero, so the attempt falls due in this very call.
        reg_state().retry_ticks = 1;
        process_registration();
    }
};

TEST_F(NatRegistration, WaitsWhileDiscoveryRunsThenCarriesTheMappedAddress)
{
    stun_client().state[STUN_OVERALL] = STUN_ST_RUNNING;
    Attempt();
    EXPECT_TRUE(SentMessages().empty());
    EXPECT_EQ(reg_state().retry_ticks, 5) << "looked at again in 5 ticks";

    stun_client().state[STUN_OVERALL] = STUN_ST_DONE;
    stun_client().mapped_ip = 0xC0A80105;
    stun_client().mapped_port = 0x1234;
    Attempt();
    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(reg_state().mapped_ip, 0xC0A80105u);
    const std::vector<u8> &m = sent[0];
    ASSERT_EQ(m.size(), 9u + 76u);
    const u8 mapped[10] = {76, 4, 0xC0, 0xA8, 0x01, 0x05, 77, 2, 0x12, 0x34};
    // The list follows a 9-byte header, and the mapped address starts at offset 48, after the
    // remote-mode element.
    EXPECT_EQ(memcmp(&m[9 + 48], mapped, 10), 0);
    EXPECT_EQ(reg_state().retry_ticks, 500);
}

TEST_F(NatRegistration, LossWaitsForARunningDiscovery)
{
    reg_state().cadence_set = 1;
    // One short of the 8000 at which the link counts as lost.
    reg_state().event_polls = 7999;
    reg_state().retries = 0;
    stun_client().state[STUN_OVERALL] = STUN_ST_RUNNING;
    process_polling();
    EXPECT_TRUE(SentMessages().empty());
    EXPECT_EQ(reg_state().retries, 0) << "taken up again on a later tick";
    // The count is not restarted, so the loss stays pending.
    EXPECT_EQ(reg_state().event_polls, 8000);
}

} // namespace

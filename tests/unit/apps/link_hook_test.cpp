// The DSP's link hook of the voice channels: it gates registration and
// answers a poll when the link comes up.
#include "channel/dsp/hooks.h"
#include "control/mainstate.h"
#include "control/devstate.h"
#include "tests/unit/control/fixture.h"

namespace {

using Devices = BoardFixture;

TEST_F(Devices, LinkHookGatesRegistrationAndAnswersAPollWhenUp)
{
    check_link_status(0);
    EXPECT_EQ(dev_state().link_status, 0u);
    EXPECT_TRUE(SentMessages().empty());
    main_state().end = 0;
    check_link_status(1);
    EXPECT_EQ(dev_state().link_status, 1u);
    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][KLP_CODE], 0x1D);
    EXPECT_EQ(sent[0].size(), 9u);

    main_state().end = 1;   // the loop has ended: only the state is kept
    check_link_status(1);
    EXPECT_TRUE(SentMessages().empty());
    main_state().end = 0;
}

} // namespace

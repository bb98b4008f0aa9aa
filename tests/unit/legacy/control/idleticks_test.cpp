// The older build's ticks that only count: its own poll supervision (own
// polls in remote mode only) and timed service, counted at once as if
// each tick had run.
#include "tests/unit/control/idle_equiv.h"
#include "control/mainstate.h"
#include "control/devstate.h"
#include "control/regstate.h"

namespace {

using idle_equiv::Case;

// Puts the board into one prepared state per case and hands it to the shared equivalence check,
// along with a function that reads the sent messages. The router address is cleared after the base
// setup, so the timed service has no router to watch. The states differ in registration flags,
// mode and starting counts.
class OlderIdleTicks : public idle_equiv::Fixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        idle_equiv::Fixture::SetUp();
        set_router_ip(0);
    }
};

TEST_P(OlderIdleTicks, TicksCountedAtOnceEndAsTicksRun)
{
    idle_equiv::Check(GetParam(), [this] { return SentMessages(); });
}

INSTANTIATE_TEST_SUITE_P(
    States, OlderIdleTicks,
    ::testing::Values(
        Case{"local_mode_sends_no_own_polls", 2100, false, 0, 1,
             [] {
                 reg_state().callid_set = reg_state().cadence_set = 1;
                 set_watchdog_switch(1);
                 // Ten short of 2,000, the count at which remote mode sends its first own poll; in
                 // local mode none may follow.
                 reg_state().event_polls = 1990;
             }},
        Case{"remote_mode_own_polls", 2100, false, 0, 0,
             [] {
                 reg_state().callid_set = reg_state().cadence_set = 1;
                 set_remote_mode(1);
                 reg_state().event_polls = 1990;
                 set_second_ticks(11);
             }},
        Case{"call_server_polls_awaited", 300, false, 0, 0,
             [] {
                 reg_state().callid_set = reg_state().cadence_set = 1;
                 // Well advanced, but 9,000 still lies below the count of silent ticks that
                 // reboots the board.
                 reg_state().kesp_polls = 9000;
             }},
        Case{"unregistered_retrying", 400, false, 0, 0,
             [] {
                 set_watchdog_switch(1);
                 reg_state().retry_ticks = 120;
             }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

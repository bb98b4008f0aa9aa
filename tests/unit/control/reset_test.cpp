// reset_gw: the reset history in the configuration and the restart.
#include "fixture.h"

#include <regex>

#include "board/reboot.h"
#include "runtime/config.h"

namespace {

// Runs reset_gw against a reboot hook that throws, so control comes back to the test while the
// process stays up. Each case seeds RESET_CNT, resets once, then loads the store again and checks
// which history key was filled and what the counter became. The hook is global to the board code,
// so it is cleared again after use.
struct Rebooted {};
int g_reboots;
// The throw unwinds out of reset_gw at the point where it reboots, so nothing after that call
// runs, as with a real restart.
void FakeReboot()
{
    g_reboots++;
    throw Rebooted{};
}

struct HistoryCase {
    const char *name;
    const char *count_before;   // nullptr: key missing
    const char *entry;          // key written, nullptr: none
    const char *count_after;
};

class ResetHistory : public BoardFixture, public ::testing::WithParamInterface<HistoryCase> {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        ASSERT_EQ(ConfigParamInit(), 0);
        g_reboots = 0;
        board_set_reboot_hook(FakeReboot);
    }
    void TearDown() override { board_set_reboot_hook(nullptr); }
};

std::string Get(const char *key)
{
    char buf[128] = {0};
    if (ConfigGetParam(key, buf, sizeof buf) != 0)
        return "<missing>";
    return buf;
}

TEST_P(ResetHistory, WritesTheNextEntryAndRestarts)
{
    const HistoryCase &c = GetParam();
    if (c.count_before)
        ConfigSetParam("RESET_CNT", c.count_before);
    ConfigCommit();
    // Switched on first, so that the 0 expected below can only come from reset_gw.
    set_watchdog_switch(1);

    EXPECT_THROW(reset_gw("unit test reason"), Rebooted);
    EXPECT_EQ(g_reboots, 1);
    EXPECT_EQ(watchdog_switch(), 0);

    // What the reboot finds: reload the store from its files.
    ASSERT_EQ(ConfigParamInit(), 0);
    EXPECT_EQ(Get("RESET_CNT"), c.count_after);
    const std::regex history(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] \d\d:\d\d:\d\d \d{4}  unit test reason)");
    for (const char *key : {"RESET_01", "RESET_02", "RESET_03", "RESET_04", "RESET_05"}) {
        const std::string v = Get(key);
        // With a null entry no key matches, so all five must be missing.
        if (c.entry && strcmp(key, c.entry) == 0)
            EXPECT_TRUE(std::regex_match(v, history)) << key << " = " << v;
        else
            EXPECT_EQ(v, "<missing>") << key;
    }
}

// The fifth entry wraps the counter: "04" fills RESET_05 and stores "00", which leads back to
// RESET_01.
INSTANTIATE_TEST_SUITE_P(
    Counts, ResetHistory,
    ::testing::Values(HistoryCase{"missing", nullptr, "RESET_01", "01"},
                      HistoryCase{"after_none", "00", "RESET_01", "01"},
                      HistoryCase{"after_first", "01", "RESET_02", "02"},
                      HistoryCase{"after_fourth", "04", "RESET_05", "00"},
                      HistoryCase{"out_of_range", "07", "RESET_01", "01"},
                      HistoryCase{"below_digits", "0!", nullptr, "0!"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardFixture, LongReasonIsCutNotLost)
{
    ASSERT_EQ(ConfigParamInit(), 0);
    board_set_reboot_hook(FakeReboot);
    const std::string reason(150, 'r');
    EXPECT_THROW(reset_gw(reason.c_str()), Rebooted);
    board_set_reboot_hook(nullptr);
    ASSERT_EQ(ConfigParamInit(), 0);
    const std::string v = Get("RESET_01");
    // 24 characters of time, two spaces and the first 73 of the 150 reason characters make 99.
    EXPECT_EQ(v.size(), 99u);
    EXPECT_EQ(v.substr(24, 3), "  r");
}

} // namespace

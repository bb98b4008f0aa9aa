// The older channel record holds 356 prompt numbers: a longer list is cut at
// that bound, and nothing past the list is written.
#include <iterator>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "channel/chanrec.h"

namespace {

TEST(OlderPromptList, HoldsThreeHundredFiftySixPrompts)
{
    EXPECT_EQ(std::size(chan_rec(0).prompt_list), 356u);

    struct Case { u16 given, kept; };
    for (const Case &t : {Case{1, 1}, Case{355, 355}, Case{356, 356}, Case{357, 356}, Case{999, 356}}) {
        SCOPED_TRACE(t.given);
        std::vector<u16> list(t.given);
        std::iota(list.begin(), list.end(), u16{1});
        orz_chan_rec &c = chan_rec(2);
        c.record_flag = 0;
        c.state = CH_IDLE;
        c.play_flag = 0;
        c.frame_len = 0x5A5A;   // a field just past the list
        orz_set_prompt_list(2, list.data(), t.given);
        EXPECT_EQ(c.prompt_cnt, t.kept);
        EXPECT_EQ(c.prompt_list[t.kept - 1], t.kept);
        EXPECT_EQ(c.prompt_idx, 0);
        EXPECT_EQ(c.frame_len, 0x5A5A);
        EXPECT_EQ(c.record_flag, 0);
    }
}

} // namespace

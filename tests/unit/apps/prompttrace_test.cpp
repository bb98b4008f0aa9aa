// The main build's play start traces a German set's sentence; the hook is
// its own binding (the older build leaves it unset).
#include "channel/channel.h"
#include "prompts/prompts.h"

#include <gtest/gtest.h>

TEST(MainBinding, PlayStartTracesGermanSentences)
{
    EXPECT_EQ(prompt_play_trace(), &orz_prompt_play_trace);
}

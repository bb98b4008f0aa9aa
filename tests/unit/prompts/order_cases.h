// Table cases the play-prompt order tests share: a sentence of a set whose
// nation code picks the composer, and a phrase's route to its composer.
#pragma once
#include "prompt_env.h"

#include <ostream>
#include <vector>

#include "prompts/compose.h"

namespace prompt_test {

struct SentenceCase {
    const char *name;
    const char *code;     // prompt.ver code of the set; "--" matches no nation
    u16 phrase;
    std::vector<u8> args;
    std::vector<u16> list;
};
inline void PrintTo(const SentenceCase &c, std::ostream *os) { *os << c.name; }

class SentenceTable : public PromptEnv, public ::testing::WithParamInterface<SentenceCase> {
protected:
    // Set 2 of the case's nation code with just the prompts of its list;
    // the case's order spoken on it.
    void SpeakOnItsSet(const SentenceCase &c)
    {
        SetNation(2, c.code);
        for (u16 p : c.list)
            AddPrompt(2, p);
        Speak(c.phrase, c.args, 2);
    }
};

struct RouteCase {
    const char *name;
    u16 phrase;
    u16 nbytes;
    u8 nation;
    ppt_composer want;
};
inline void PrintTo(const RouteCase &c, std::ostream *os) { *os << c.name; }

} // namespace prompt_test

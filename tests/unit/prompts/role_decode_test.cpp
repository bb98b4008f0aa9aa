// Each family's number speaker read back: a decoder written from the word
// rules of each language (which words exist, which may follow which) turns
// the prompt list into the number it says, or rejects it. Every count from
// 0 to 9999 must come back as itself (Polish to 1999: above, its thousands
// are one word for any number of them).
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "prompts/families/role.h"

namespace {

using Words = std::vector<u16>;

struct Grammar {
    const char *name;
    const RoleFamily *family;
    int last;                                   // highest count checked
    int (*figure)(u16 w);                       // figure before 112 or 113, -1 if none
    bool bare;                                  // 112 and 113 alone mean one of them
    int (*hundreds_word)(u16 w);                // whole hundreds as one word, -1 if none
    // The last two digits (0..99); `alone` when nothing was said before
    // them. -1 when no count is said so.
    int (*rest)(const Words &w, bool alone);
};

bool In(u16 w, u16 lo, u16 hi) { return w >= lo && w <= hi; }

// 1..20 as the words 85..104.
int Simple(u16 w) { return In(w, 85, 104) ? w - 84 : -1; }

int Decode(const Grammar &g, const Words &l)
{
    if (l.empty() || l[0] != 19)
        return -1;
    size_t i = 1;
    int value = 0;
    for (const u16 mult : {113, 112}) {
        const int scale = mult == 113 ? 1000 : 100;
        if (i < l.size() && l[i] == mult && g.bare) {
            value += scale;
            i++;
        } else if (i + 1 < l.size() && l[i + 1] == mult && g.figure(l[i]) > 0) {
            value += g.figure(l[i]) * scale;
            i += 2;
        } else if (mult == 112 && i < l.size() && g.hundreds_word(l[i]) > 0) {
            value += g.hundreds_word(l[i]);
            i++;
        }
    }
    const int r = g.rest(Words(l.begin() + static_cast<long>(i), l.end()), value == 0);
    return r < 0 ? -1 : value + r;
}

int None(u16) { return -1; }

int GermanFigure(u16 w) { return w == 321 ? 1 : In(w, 86, 93) ? w - 84 : -1; }
int GermanRest(const Words &w, bool alone)
{
    if (w.empty())
        return 0;
    if (w.size() != 1)
        return -1;   // every German number below 100 is one word
    if (w[0] == 322)
        return alone ? 1 : -1;
    if (In(w[0], 85, 104))
        return (alone && w[0] == 85) ? -1 : w[0] - 84;
    if (In(w[0], 105, 111))
        return (w[0] - 102) * 10;
    if (In(w[0], 331, 402)) {
        const int k = w[0] - 331;
        return (2 + k / 9) * 10 + 1 + k % 9;
    }
    return -1;
}

// A tens word of the French, Polish and Australian sets: 104 the twenties
// .. 111 the nineties.
int Tens(u16 w) { return In(w, 104, 111) ? 20 + (w - 104) * 10 : -1; }

int FrenchFigure(u16 w) { return In(w, 86, 93) ? w - 84 : -1; }
int FrenchRest(const Words &w, bool alone)
{
    if (w.empty())
        return alone ? -1 : 0;   // zero is said
    if (w.size() == 1 && w[0] == 84)
        return alone ? 0 : -1;
    if (w.size() == 1 && Simple(w[0]) > 0)
        return Simple(w[0]);
    if (Tens(w[0]) < 0)
        return -1;
    if (w.size() == 1)
        return Tens(w[0]);
    if (w.size() == 3 && w[1] == 256 && w[2] == 258)
        return Tens(w[0]) + 1;
    if (w.size() == 2 && In(w[1], 86, 93))
        return Tens(w[0]) + w[1] - 84;
    return -1;
}

int PolishHundreds(u16 w) { return In(w, 425, 432) ? (w - 423) * 100 : -1; }
int PolishUnit(u16 w) { return w == 400 ? 2 : (w == 85 || In(w, 87, 93)) ? w - 84 : -1; }
int PolishRest(const Words &w, bool)
{
    if (w.empty())
        return 0;
    if (w.size() == 1) {
        if (w[0] == 400)
            return 2;
        if (w[0] != 86 && Simple(w[0]) > 0)
            return Simple(w[0]);   // 104 is twenty
        return Tens(w[0]);
    }
    if (w.size() == 2 && Tens(w[0]) >= 0 && PolishUnit(w[1]) > 0)
        return Tens(w[0]) + PolishUnit(w[1]);
    return -1;
}

int DigitFigure(u16 w) { return In(w, 85, 93) ? w - 84 : -1; }
int AustralianRest(const Words &w, bool)
{
    if (w.empty())
        return 0;
    if (w.size() == 1 && Simple(w[0]) > 0)
        return Simple(w[0]);
    if (Tens(w[0]) < 0 || w.size() > 2)
        return -1;
    if (w.size() == 1)
        return Tens(w[0]);
    return In(w[1], 85, 93) ? Tens(w[0]) + w[1] - 84 : -1;
}

int ItalianRest(const Words &w, bool alone)
{
    if (w.empty())
        return 0;
    if (w.size() == 1) {
        if (w[0] == 225)
            return alone ? 1 : -1;   // "one" as a whole count
        if (In(w[0], 85, 93))
            return (alone && w[0] == 85) ? -1 : w[0] - 84;
        if (In(w[0], 94, 103))
            return w[0] - 84;
        if (In(w[0], 104, 111))
            return (w[0] - 102) * 10;
        if (In(w[0], 177, 192)) {
            const int k = w[0] - 177;
            return (2 + k / 2) * 10 + (k % 2 ? 8 : 1);
        }
        return -1;
    }
    // Tens and unit; one and eight have their elided words instead.
    if (w.size() != 2 || !In(w[0], 104, 111) || !In(w[1], 86, 93) || w[1] == 92)
        return -1;
    return (w[0] - 102) * 10 + w[1] - 84;
}

const Grammar kGrammars[] = {
    {"german", &kRoleGM, 9999, GermanFigure, false, None, GermanRest},
    {"french", &kRoleFR, 9999, FrenchFigure, true, None, FrenchRest},
    {"polish", &kRolePL, 1999, None, true, PolishHundreds, PolishRest},
    {"australian", &kRoleAS, 9999, DigitFigure, false, None, AustralianRest},
    {"italian", &kRoleIT, 9999, DigitFigure, false, None, ItalianRest},
};

void PrintTo(const Grammar &g, std::ostream *os) { *os << g.name; }

class RoleDecode : public ::testing::TestWithParam<Grammar> {};

TEST_P(RoleDecode, EveryCountReadsBackAsItself)
{
    const Grammar &g = GetParam();
    int wrong = 0;
    for (int n = 0; n <= g.last; n++) {
        PptSentence s;
        ppt_sentence_init(s, 0, 1, nullptr, 1, 19);
        g.family->count(s, static_cast<u16>(n));
        const Words l(s.list, s.list + s.count);
        const int back = Decode(g, l);
        if (back != n && wrong++ < 10)
            ADD_FAILURE() << g.name << " " << n << " reads back as " << back;
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Speakers, RoleDecode, ::testing::ValuesIn(kGrammars),
                         [](const auto &info) { return std::string(info.param.name); });

// The decoders reject what a speaker must never say.
TEST(RoleDecodeGrammar, RejectsWordsNoCountSays)
{
    EXPECT_EQ(Decode(kGrammars[0], {19, 105, 86}), -1);        // German 32 is one word
    EXPECT_EQ(Decode(kGrammars[0], {19, 85}), -1);             // German 1 alone is 322
    EXPECT_EQ(Decode(kGrammars[1], {19}), -1);                 // French 0 is said
    EXPECT_EQ(Decode(kGrammars[1], {19, 85, 112}), -1);        // French one hundred is 112 alone
    EXPECT_EQ(Decode(kGrammars[2], {19, 104, 86}), -1);        // Polish 22 ends with 400
    EXPECT_EQ(Decode(kGrammars[4], {19, 104, 85}), -1);        // Italian 21 is elided
    EXPECT_EQ(Decode(kGrammars[4], {19, 85}), -1);             // Italian 1 alone is 225
    EXPECT_EQ(Decode(kGrammars[3], {19, 86, 113, 87, 112, 106, 89}), 2345);
}

} // namespace

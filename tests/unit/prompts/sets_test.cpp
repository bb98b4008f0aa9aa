// Prompt sets: prompt.ver reading, the nation table, the published globals
// under reloads from other threads, and the German catalogue listing.
#include "prompt_env.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

using namespace prompt_test;

namespace {

// One row gives the bytes of a set's prompt.ver and what each getter must answer after the reload.
struct VerCase {
    const char *name;
    int set;
    const char *file;      // nullptr: no prompt.ver
    // Counted without a closing null, so the six_bytes row writes just the characters KR1234.
    size_t size;           // bytes of the file written
    // Ten characters in every row: the sixth becomes '-', a short file is filled up with blanks
    // and the tail of a long one is dropped. KR1234 reads as "KR123-    ", and KRabc_1234 with its
    // tail as KRabc-1234.
    const char *text;      // version text
    // Equals the version text except for a missing file, which reads NO PROMPT here and NOXXXX-PPT
    // there.
    const char *prompt;    // get_prompt_version
    u8 nation;
    // The code's digits from the left, filled up with F: 82 gives 0x82FF and 675 gives 0x675F. A
    // set with nation 255 has 0xFFFF.
    u16 dialling;
    const char *language;
};

void PrintTo(const VerCase &c, std::ostream *os) { *os << c.name; }

class Versions : public PromptEnv, public ::testing::WithParamInterface<VerCase> {};

TEST_P(Versions, TextNationDiallingCodeAndNameOfTheSet)
{
    const VerCase &c = GetParam();
    if (c.file)
        WriteFile(SetDir(c.set) + "/prompt.ver", std::string(c.file, c.size));
    // The getters answer from what this reload publishes, so it has to come after the file is
    // written and before the first of them.
    check_ppt_versions();
    const std::string console = Console();

    char text[12] = {}, prompt[12] = {}, lang[15] = {};
    get_ppt_version(static_cast<u8>(c.set - 1), text);
    get_prompt_version(static_cast<u8>(c.set - 1), prompt);
    get_language_type(static_cast<u8>(c.set - 1), lang);
    EXPECT_STREQ(text, c.text);
    EXPECT_STREQ(prompt, c.prompt);
    // Takes the set number 1 to 6, while the other getters of this test take the number less one.
    EXPECT_EQ(get_nation_id(static_cast<u8>(c.set)), c.nation);
    EXPECT_STREQ(lang, c.language);

    EXPECT_STREQ(ppt_set_text(static_cast<u8>(c.set - 1)), c.text);
    EXPECT_EQ(ppt_set_dialling(static_cast<u8>(c.set - 1)), c.dialling);
    const std::string line = std::to_string(c.set) + "] [" + c.text + "]\r\n";
    EXPECT_NE(console.find(line), std::string::npos) << console;
}

// The kr000-0001 row keeps its text but finds no nation: the nation code is matched in upper case,
// while the text is taken as it stands.
INSTANTIATE_TEST_SUITE_P(
    Files, Versions,
    ::testing::Values(
        VerCase{"korean", 1, "KRabc_1234 and what follows", 27, "KRabc-1234", "KRabc-1234", 47, 0x82FF, "Korean"},
        VerCase{"png_in_set_2", 2, "PN001-0002", 10, "PN001-0002", "PN001-0002", 64, 0x675F, "PNG"},
        VerCase{"switzerland_in_set_4", 4, "SLxyz#9999", 10, "SLxyz-9999", "SLxyz-9999", 80, 0x41FF, "SWITZELAND"},
        VerCase{"kuwait_in_set_6", 6, "KW---/0100", 10, "KW----0100", "KW----0100", 48, 0x965F, "KUWAIT"},
        VerCase{"set_5_missing", 5, nullptr, 0, "NOXXXX-PPT", "NO PROMPT", 255, 0xFFFF, "N/A"},
        VerCase{"six_bytes", 3, "KR1234", 6, "KR123-    ", "KR123-    ", 47, 0x82FF, "Korean"},
        VerCase{"lower_case_code", 1, "kr000-0001", 10, "kr000-0001", "kr000-0001", 255, 0xFFFF, "N/A"},
        VerCase{"us_english", 3, "ZQUSA-0301", 10, "ZQUSA-0301", "ZQUSA-0301", 1, 0x1FFF, "English(US)"},
        VerCase{"russian_last_row", 1, "CSrus-0001", 10, "CSrus-0001", "CSrus-0001", 89, 0x7FFF, "Russian"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PromptEnv, SetNumbersOutsideOneToSixHaveNoNation)
{
    SetNation(1, "GM");
    // Set 1 must have a nation first, so that the 255 for 0 and 7 comes from the range and not
    // from an empty table.
    ASSERT_EQ(get_nation_id(1), 28);
    EXPECT_EQ(get_nation_id(0), 255);
    EXPECT_EQ(get_nation_id(7), 255);
    // Index 6 is one past the last set: get_language_type leaves the buffer as it was, while the
    // two version getters below still write their fallback texts.
    char lang[15] = "untouched";
    get_language_type(6, lang);
    EXPECT_STREQ(lang, "untouched");
    char text[12] = {};
    get_ppt_version(6, text);
    EXPECT_STREQ(text, "NOXXXX-PPT");
    get_prompt_version(9, text);
    EXPECT_STREQ(text, "NO PROMPT");
}

TEST_F(PromptEnv, ConsoleTableOfTheSixSets)
{
    WriteFile(SetDir(2) + "/prompt.ver", "GMdeu-0102");
    check_ppt_versions();
    EXPECT_EQ(Console(), "======= prompt version =======\r\n"
                         "1] [NOXXXX-PPT]\r\n2] [GMdeu-0102]\r\n3] [NOXXXX-PPT]\r\n"
                         "4] [NOXXXX-PPT]\r\n5] [NOXXXX-PPT]\r\n6] [NOXXXX-PPT]\r\n"
                         "==============================\r\n\r\n");
}

TEST_F(PromptEnv, RemovedSetHasNoNationUntilTheNextReload)
{
    SetNation(4, "KR");
    ASSERT_EQ(get_nation_id(4), 47);
    // Drops only the published nation. The prompt.ver on disk stays, which is why the reload below
    // brings 47 back.
    ppt_set_removed(4);
    EXPECT_EQ(get_nation_id(4), 255);
    char lang[15] = {};
    get_language_type(3, lang);
    EXPECT_STREQ(lang, "N/A");
    check_ppt_versions();
    EXPECT_EQ(get_nation_id(4), 47);
    // Numbers just outside 1 to 6 must leave the neighbouring sets as they are.
    ppt_set_removed(0);
    ppt_set_removed(7);
    EXPECT_EQ(get_nation_id(4), 47);
}

// The web server and the console reload the sets while the main thread
// composes: an unchanged set never reads as having no nation, and every text
// stays whole.
TEST_F(PromptEnv, ReloadOnAnotherThreadNeverShowsAnUnchangedSetWithoutNation)
{
    SetNation(1, "KR");
    SetNation(5, "CS");
    std::atomic<bool> stop{false};
    std::atomic<int> reloads{0};
    std::thread reloader([&] {
        while (!stop) {
            check_ppt_versions();
            reloads++;
            // Each reload prints the table of sets, so the console is emptied every eighth time.
            if (reloads % 8 == 0)
                Console();
        }
    });
    int wrong = 0, reads = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Runs for at least 300 ms and at least 50 reloads, so a slow machine cannot pass with hardly
    // any overlap.
    while (std::chrono::steady_clock::now() < end || reloads < 50) {
        // Misses are counted and checked once after the join, which gives one message with the
        // totals instead of one per read.
        wrong += get_nation_id(1) != 47;
        wrong += get_nation_id(5) != 89;
        char lang[15] = {};
        get_language_type(0, lang);
        wrong += strcmp(lang, "Korean") != 0;
        reads++;
    }
    stop = true;
    reloader.join();
    EXPECT_EQ(wrong, 0) << "over " << reads << " reads and " << reloads << " reloads";
}

TEST_F(PromptEnv, GermanListingPrintsEveryEntryOneMillisecondApart)
{
    // Only the drain thread touches this until the join, so it needs no lock.
    std::string out;
    std::atomic<bool> done{false};
    // The listing is longer than the print queue holds: drain it meanwhile.
    std::thread drain([&] {
        while (!done) {
            out += Console();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Fetches what was printed between the last pass of the loop and the setting of done.
        out += Console();
    });
    const auto t0 = std::chrono::steady_clock::now();
    orz_german_ppt_list_print();
    const auto took = std::chrono::steady_clock::now() - t0;
    done = true;
    drain.join();

    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l, '\n');)
        lines.push_back(l);
    // Stops the test here on a wrong count, as front() and back() below need a line to exist.
    ASSERT_EQ(lines.size(), 445u);
    // getline has removed the line feed, so the carriage return must still be there. The whole
    // line has to match, which catches entries that were cut or run together.
    const std::regex form(R"(\[(\d{3})\] [^\r\n]*\r)");
    for (size_t i = 0; i < lines.size(); i++) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, form)) << lines[i];
        EXPECT_EQ(std::stoi(m[1]), static_cast<int>(i + 1));
    }
    EXPECT_EQ(lines.front(), "[001] pre-recorded MOH\r");
    EXPECT_EQ(lines.back(), "[445] einundreissigsten\r");
    for (const char *want : {"[002] N/A\r", "[003] diese Nummer ist ungultig\r", "[019] Sie haben\r",
                             "[089] Funf\r", "[116] Marz\r", "[131] Es ist jetzt\r", "[255] Bitte geben Sie das passwort ein\r",
                             "[297] wurde bereits abgehort um\r", "[327] Uhr\r", "[331] Einundzwanzig\r",
                             "[353] Funfundvierzig\r", "[402] Neunundneunzig\r", "[403] 100ms_silence\r",
                             "[415] ersten\r", "[429] funfzehnten\r"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    // 445 entries at one millisecond each set the lower bound; there is no upper one, as a busy
    // machine may take longer.
    EXPECT_GE(took, std::chrono::milliseconds(445));
    EXPECT_STREQ(Orz_gm_msg[0], "");
}

} // namespace

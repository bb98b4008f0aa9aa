// Cost of a play-prompt order on the main thread, which has a 10 ms tick:
// composing a sentence, checking its prompt files, opening the first one and
// reading it ahead (16,320 bytes), then starting the playback; the whole-set
// listing over a full and an empty set; the reload of the six prompt sets.
// The events go nowhere (no send queue), so only the board's own work counts.
#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "board/paths.h"
#include "channel/chanrec.h"
#include "prompts/base.h"
#include "prompts/compose.h"
#include "prompts/families/role.h"
#include "prompts/prompts.h"
#include "tests/tmpdir.h"

namespace {

struct Root {
    std::string dir;
    Root()
    {
        dir = test_tmp::make("vmb-bench-prompts-");
        for (const char *d : {"/mnt", "/mnt/nand1", "/mnt/nand1/ppt", "/mnt/nand1/msg", "/mnt/nand1/ppt/1",
                              "/mnt/nand1/ppt/2", "/mnt/nand1/ppt/3"})
            mkdir((dir + d).c_str(), 0755);
        board_set_root(dir);
        const std::vector<char> voice(20000, '\x7f');
        for (int n = 1; n <= 999; n++) {
            FILE *f = fopen((dir + "/mnt/nand1/ppt/1/" + std::to_string(n) + ".ppt").c_str(), "w");
            fwrite(voice.data(), 1, n < 300 ? voice.size() : 16, f);
            fclose(f);
        }
        // Set 3 holds the prompts of the role-composer families.
        for (int n = 1; n <= 445; n++) {
            FILE *f = fopen((dir + "/mnt/nand1/ppt/3/" + std::to_string(n) + ".ppt").c_str(), "w");
            fwrite(voice.data(), 1, voice.size(), f);
            fclose(f);
        }
        FILE *f = fopen((dir + "/mnt/nand1/ppt/1/prompt.ver").c_str(), "w");
        fputs("UKeng-0001", f);
        fclose(f);
        // Sets 2 to 6 of the families, each with prompts 1 to 445.
        const char *families[] = {"ZQ", "IS", "CN", "GR", "GM"};
        for (int set = 2; set <= 6; set++) {
            const std::string d = dir + (set <= 3 ? "/mnt/nand1/ppt/" : "/mnt/nand1/msg/") + std::to_string(set);
            mkdir(d.c_str(), 0755);
            for (int n = 1; n <= 445; n++) {
                FILE *p = fopen((d + "/" + std::to_string(n) + ".ppt").c_str(), "w");
                fwrite(voice.data(), 1, 16, p);
                fclose(p);
            }
            FILE *v = fopen((d + "/prompt.ver").c_str(), "w");
            fprintf(v, "%s000-0001", families[set - 2]);
            fclose(v);
        }
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++)
            init_channel(ch);
        chan_set_conn_id(0, 0);
        check_ppt_versions();
    }
    ~Root()
    {
        test_tmp::remove(dir);
    }
};

Root &root()
{
    static Root r;
    return r;
}

std::vector<u8> order(u16 phrase, std::vector<u8> args, int set)
{
    std::vector<u8> body = {u8(phrase >> 8), u8(phrase)};
    body.insert(body.end(), args.begin(), args.end());
    if (set >= 0)
        body.push_back(u8(set));
    std::vector<u8> o = {0xA0, u8(body.size() >> 8), u8(body.size())};
    o.insert(o.end(), body.begin(), body.end());
    return o;
}

// Runs one order per iteration and reports its share of the 10 ms tick.
void run(benchmark::State &state, std::vector<u8> o)
{
    root();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        process_ppt_msg(0, o.data());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    state.counters["pct_of_tick"] = took.count() * 100.0 / 0.010 / double(state.iterations());
}

} // namespace

static void BM_OnePrompt(benchmark::State &state) { run(state, order(5, {}, 1)); }
BENCHMARK(BM_OnePrompt);

static void BM_EnterPasswordFallback(benchmark::State &state) { run(state, order(255, {}, 2)); }
BENCHMARK(BM_EnterPasswordFallback);

// A twelve-prompt sentence through the finishing step: the check opens all
// twelve, the start opens and reads the first.
static void BM_TwelvePrompts(benchmark::State &state)
{
    root();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PptSentence s;
        ppt_sentence_init(s, 255, 1, nullptr, 1, 131);
        for (u16 p : {131, 86, 84, 89, 127, 19, 87, 136, 130, 19, 89, 137})
            s.add(p);
        ppt_finish(0, s);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    state.counters["pct_of_tick"] = took.count() * 100.0 / 0.010 / double(state.iterations());
}
BENCHMARK(BM_TwelvePrompts);

static void BM_PlayAllFullSet(benchmark::State &state) { run(state, order(241, {}, -1)); }
BENCHMARK(BM_PlayAllFullSet)->Unit(benchmark::kMillisecond);

static void BM_PlayAllEmptySet(benchmark::State &state)
{
    const std::string set1 = root().dir + "/mnt/nand1/ppt/1";
    std::filesystem::rename(set1, set1 + ".away");
    mkdir(set1.c_str(), 0755);
    run(state, order(241, {}, -1));
    std::filesystem::remove(set1);
    std::filesystem::rename(set1 + ".away", set1);
}
BENCHMARK(BM_PlayAllEmptySet)->Unit(benchmark::kMillisecond);

// Base sentences composed, checked and started; the set holds every prompt.
struct Named {
    const char *name;
    u16 phrase;
    std::vector<u8> args;
};
static const Named kBase[] = {
    {"counts", 19, {0x04, 0xD2, 0x00, 0x15}},
    {"time", 131, {14, 5}},
    {"date", 132, {3, 22}},
    {"ip", 62, {192, 168, 100, 210}},
    {"mac", 63, {0x00, 0x1A, 0xFF, 0x01, 0x02, 0x03}},
    {"digits40", 133, std::vector<u8>(20, 0x9A)},
};

static void BM_BaseSentence(benchmark::State &state)
{
    const Named &n = kBase[state.range(0)];
    state.SetLabel(n.name);
    run(state, order(n.phrase, n.args, 1));
}
BENCHMARK(BM_BaseSentence)->DenseRange(0, 5);

// The composing alone, without the files.
static void BM_ComposeOnly(benchmark::State &state)
{
    const Named &n = kBase[state.range(0)];
    state.SetLabel(n.name);
    const PptCompose f[] = {compose_you_have, compose_time_is, compose_date_is,
                            compose_ip_address, compose_mac_address, compose_extension_is};
    for (auto _ : state) {
        PptSentence s;
        ppt_sentence_init(s, 255, static_cast<u16>(n.args.size() + 1), n.args.data(), 1, n.phrase);
        f[state.range(0)](s);
        benchmark::DoNotOptimize(s.count);
    }
}
BENCHMARK(BM_ComposeOnly)->DenseRange(0, 5);

// The families' own sentences: US English (set 2), Israeli (3), Chinese (4),
// Greek (5).
static const Named kFamily[] = {
    {"us_three_counts", 19, {0, 1, 0, 2, 0, 3}},
    {"us_message_for", 318, {1, 2, 0x12, 0x34, 3, 2, 14, 5, 4, 2, 3, 22}},
    {"il_counts", 19, {0x03, 0xEA, 0, 2}},
    {"cn_ip", 62, {192, 168, 1, 10}},
    {"gr_time", 131, {23, 59}},
};
static const u8 kFamilySet[] = {2, 2, 3, 4, 5};

static void BM_FamilySentence(benchmark::State &state)
{
    const Named &n = kFamily[state.range(0)];
    state.SetLabel(n.name);
    run(state, order(n.phrase, n.args, kFamilySet[state.range(0)]));
}
BENCHMARK(BM_FamilySentence)->DenseRange(0, 4);

// The role-composer families, composed with each family's hooks and
// finished on set 6 (which holds every prompt up to 445).
struct RoleNamed {
    const char *name;
    const RoleFamily *family;
    u16 phrase;
    std::vector<u8> args;
};
static const RoleNamed kRole[] = {
    {"gm_counts", &kRoleGM, 19, {0, 2, 0, 3, 0, 1}},
    {"gm_slot_40_bytes", &kRoleGM, 309, std::vector<u8>(40, 7)},
    {"gm_message_for", &kRoleGM, 318, {1, 2, 0x12, 0x34, 3, 2, 14, 35, 4, 2, 3, 15}},
    {"fr_time", &kRoleFR, 131, {21, 31}},
    {"pl_counts", &kRolePL, 19, {0x04, 0xD2, 0, 22}},
    {"as_listened", &kRoleAS, 297, {9, 5, 12, 24}},
    {"it_ip", &kRoleIT, 62, {192, 168, 0, 1}},
};

static void BM_RoleSentence(benchmark::State &state)
{
    const RoleNamed &n = kRole[state.range(0)];
    state.SetLabel(n.name);
    root();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PptSentence s;
        ppt_sentence_init(s, n.family->nation, static_cast<u16>(n.args.size() + 1), n.args.data(), 6, n.phrase);
        ppt_role_compose(*n.family, s);
        ppt_finish(0, s);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    state.counters["pct_of_tick"] = took.count() * 100.0 / 0.010 / double(state.iterations());
}
BENCHMARK(BM_RoleSentence)->DenseRange(0, 6);

static void BM_CheckPromptVersions(benchmark::State &state)
{
    root();
    for (auto _ : state)
        check_ppt_versions();
}
BENCHMARK(BM_CheckPromptVersions)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

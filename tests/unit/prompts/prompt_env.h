// A board root with the six prompt-set directories, the call-server send
// queue (to read the events the board sends) and the console print driver
// (to read its lines).
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>
#include <unistd.h>

#include "board/paths.h"
#include "channel/chanrec.h"
#include "channel/playback.h"
#include "runtime/trace.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "control/startup.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "prompts/compose.h"
#include "prompts/prompts.h"
#include "runtime/lineif.h"
#include "tests/tmpdir.h"

namespace prompt_test {

struct Event {
    u8 code;
    std::vector<u8> data;
    bool operator==(const Event &o) const { return code == o.code && data == o.data; }
};

inline void PrintTo(const Event &e, std::ostream *os)
{
    *os << "{" << int(e.code) << ":";
    for (u8 b : e.data)
        *os << " " << int(b);
    *os << "}";
}

// Events 166 and 164 of a prompt sentence carry {17, phrase high, low}.
inline Event Ev(u8 code, u16 phrase) { return {code, {17, u8(phrase >> 8), u8(phrase)}}; }

class PromptEnv : public ::testing::Test {
protected:
    std::string root;
    i32 events = -1;
    static constexpr u8 kCh = 2;

    void SetUp() override
    {
        root = test_tmp::make("vmb-prompts-");
        ASSERT_FALSE(root.empty());
        for (const char *d : {"/mnt", "/mnt/nand1", "/mnt/nand1/ppt", "/mnt/nand1/msg", "/mnt/nand2"})
            mkdir((root + d).c_str(), 0755);
        for (int s = 1; s <= 6; s++)
            mkdir(SetDir(s).c_str(), 0755);
        board_set_root(root);

        ASSERT_EQ(ptMsgQInitialize(), 0);
        main_state().queue_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
        events = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV_NB, 1);
        ASSERT_GE(events, 0);
        snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");

        set_trace_switch(TR_CALLS, 0);   // no trace lines of the events sent
        LI_PrnInitialize(0);
        ASSERT_EQ(LI_OpenPrint(0, 0, 16384, 0), 0);
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++)
            init_channel(ch);
        chan_set_conn_id(kCh, kCh);
        check_ppt_versions();
        Console();
    }
    void TearDown() override
    {
        LI_ClosePrint(0);
        test_tmp::remove(root);
    }

    std::string SetDir(int set) const
    {
        return root + (set <= 3 ? "/mnt/nand1/ppt/" : "/mnt/nand1/msg/") + std::to_string(set);
    }
    void WriteFile(const std::string &path, const std::string &bytes) const
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Prompt file n of a set; its bytes name it, so a test can tell which
    // file the play start read ahead.
    void AddPrompt(int set, int n) const { WriteFile(SetDir(set) + "/" + std::to_string(n) + ".ppt", Content(n)); }
    void AddPrompts(int set, std::initializer_list<int> ns) const
    {
        for (int n : ns)
            AddPrompt(set, n);
    }
    static std::string Content(int n) { return "prompt-" + std::to_string(n) + "|"; }
    // A set of a nation: its prompt.ver names the nation code.
    void SetNation(int set, const char *code)
    {
        WriteFile(SetDir(set) + "/prompt.ver", std::string(code) + "abc-0001");
        check_ppt_versions();
        Console();
    }
    // The prompt file whose bytes the channel read ahead last.
    std::string ReadAhead(u8 ch = kCh) const
    {
        // A prompt file's bytes end with its first '|'.
        const char *b = reinterpret_cast<const char *>(chan_rec(ch).voice_buf);
        const std::string text(b, strnlen(b, 32));
        const size_t end = text.find('|');
        return end == std::string::npos ? text : text.substr(0, end + 1);
    }

    std::vector<Event> Events()
    {
        // A started play ends on its playback thread.
        for (int i = 0; i < 300; i++) {
            bool idle = true;
            for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) idle = idle && playback_idle(ch);
            if (idle) break;
            usleep(10000);
        }
        std::vector<Event> out;
        u8 buf[1024];
        while (ptMsgQReceive(events, buf, sizeof buf) > 0) {
            u32 sub = 0;
            const u8 *p1 = nullptr, *p2 = nullptr;
            u16 l1 = 0, l2 = 0;
            if (ptMsgQGetParamType3(buf, &sub, &p1, &l1, &p2, &l2) != 0 || !p2 || l2 < KLP_HDR_LEN)
                continue;
            const u16 len = static_cast<u16>((p2[KLP_LEN] << 8) | p2[KLP_LEN + 1]);
            out.push_back({p2[KLP_CODE], std::vector<u8>(p2 + KLP_IE, p2 + KLP_IE + len)});
        }
        return out;
    }
    // The console text printed since the last call.
    static std::string Console()
    {
        std::string out;
        char text[LI_MAX_TEXT + 1];
        int n;
        while ((n = LI_GetStringPrn(0, text)) > 0)
            out.append(text, static_cast<size_t>(n));
        return out;
    }

    // A play-prompt order as the dispatch hands it over: the code byte, the
    // body length and the body, in a buffer of exactly that size.
    static std::vector<u8> Order(u16 phrase, std::vector<u8> args, int set)
    {
        std::vector<u8> body = {u8(phrase >> 8), u8(phrase)};
        body.insert(body.end(), args.begin(), args.end());
        if (set >= 0)
            body.push_back(u8(set));
        std::vector<u8> o = {0xA0, u8(body.size() >> 8), u8(body.size())};
        o.insert(o.end(), body.begin(), body.end());
        return o;
    }
    void Speak(u16 phrase, std::vector<u8> args, int set, u8 ch = kCh)
    {
        std::vector<u8> o = Order(phrase, std::move(args), set);
        process_ppt_msg(ch, o.data());
    }
};

// Composes one sentence without a channel: the list or the outcome. nbytes
// is the argument count plus the set byte unless given.
struct Composed {
    PptOutcome outcome;
    std::vector<u16> list;
};
inline Composed Compose(PptCompose f, u8 nation, u16 phrase, std::vector<u8> args, int nbytes = -1)
{
    PptSentence s;
    const u16 nb = nbytes < 0 ? static_cast<u16>(args.size() + 1) : static_cast<u16>(nbytes);
    ppt_sentence_init(s, nation, nb, args.data(), 1, phrase);
    f(s);
    Composed c{s.overflow ? PptOutcome::Refuse : s.outcome, std::vector<u16>(s.list, s.list + s.count)};
    return c;
}

// One row of a composer's golden table: written by hand from the rules and
// examples of the sentence, never from a run.
struct Golden {
    std::string name;
    PptCompose f;
    u8 nation;
    u16 phrase;
    std::vector<u8> args;
    std::vector<u16> list;        // the sentence, when it is played
    PptOutcome outcome = PptOutcome::Play;
    int nbytes = -1;
};
inline void PrintTo(const Golden &g, std::ostream *os) { *os << g.name; }

inline Golden G(std::string name, PptCompose f, u8 nation, u16 phrase, std::vector<u8> args, std::vector<u16> list)
{
    return {std::move(name), f, nation, phrase, std::move(args), std::move(list)};
}
// A row with its own nbytes (the time forms, an order of the phrase alone).
inline Golden GN(std::string name, PptCompose f, u8 nation, u16 phrase, std::vector<u8> args, int nbytes,
                 std::vector<u16> list)
{
    return {std::move(name), f, nation, phrase, std::move(args), std::move(list), PptOutcome::Play, nbytes};
}
// The sentence refused (166, 164) or answered with 164 alone.
inline Golden Refused(std::string name, PptCompose f, u8 nation, u16 phrase, std::vector<u8> args, int nbytes = -1)
{
    return {std::move(name), f, nation, phrase, std::move(args), {}, PptOutcome::Refuse, nbytes};
}
inline Golden EndOnly(std::string name, PptCompose f, u8 nation, u16 phrase, std::vector<u8> args)
{
    return {std::move(name), f, nation, phrase, std::move(args), {}, PptOutcome::EndOnly};
}

class GoldenTable : public ::testing::TestWithParam<Golden> {};

inline void CheckGolden(const Golden &g)
{
    const Composed c = Compose(g.f, g.nation, g.phrase, g.args, g.nbytes);
    ASSERT_EQ(c.outcome, g.outcome);
    if (g.outcome == PptOutcome::Play) {
        EXPECT_EQ(c.list, g.list);
    }
}

inline std::string GoldenName(const ::testing::TestParamInfo<Golden> &info) { return info.param.name; }

} // namespace prompt_test

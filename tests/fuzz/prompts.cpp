// Play-prompt orders as the dispatch hands them over: the code byte, a body
// length that never runs past what was received, and the body, in a buffer
// of exactly the received size. Input: one option byte, then the order from
// its code byte on. Option bits 0-6 pick the nation row (0: none) written
// into the prompt.ver of set 1 + option % 6; bit 7 leaves the channel
// without a DSP connection.
// After each order the channel holds no more prompts than a list may, and
// the call server got one outcome: nothing, 164 alone, or 166 then 164.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "board/paths.h"
#include "channel/chanrec.h"
#include "channel/playback.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "prompts/prompts.h"
#include "tests/tmpdir.h"

namespace {

i32 g_events = -1;
std::string g_root;

std::string set_dir(int set)
{
    return g_root + (set <= 3 ? "/mnt/nand1/ppt/" : "/mnt/nand1/msg/") + std::to_string(set);
}

void setup()
{
    g_root = test_tmp::make_for_process("vmb-fuzz-prompts-");
    if (g_root.empty())
        abort();
    for (const char *d : {"/mnt", "/mnt/nand1", "/mnt/nand1/ppt", "/mnt/nand1/msg", "/mnt/nand2"})
        mkdir((g_root + d).c_str(), 0755);
    board_set_root(g_root);
    // Sets with the common words, so that sentences are started too.
    for (int s = 1; s <= 6; s++) {
        mkdir(set_dir(s).c_str(), 0755);
        for (int n : {3, 10, 19, 27, 29, 31, 33, 62, 63, 83, 84, 85, 86, 87, 88, 89, 90, 104, 112, 113, 126,
                      127, 128, 129, 130, 131, 132, 135, 136, 137, 138, 241, 255, 297}) {
            FILE *f = fopen((set_dir(s) + "/" + std::to_string(n) + ".ppt").c_str(), "w");
            if (f) {
                fputs("x", f);
                fclose(f);
            }
        }
    }
    ptMsgQInitialize();
    main_state().queue_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
    g_events = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV_NB, 1);
    snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++)
        init_channel(ch);
}

void give_nation(int set, int row)
{
    FILE *f = fopen((set_dir(set) + "/prompt.ver").c_str(), "w");
    if (!f)
        abort();
    fprintf(f, "%s000-0001", row ? nation_id[row - 1].code : "--");
    fclose(f);
    check_ppt_versions();
}

std::vector<u8> take_events()
{
    std::vector<u8> codes;
    u8 buf[1024];
    while (ptMsgQReceive(g_events, buf, sizeof buf) > 0) {
        u32 sub = 0;
        const u8 *p1 = nullptr, *p2 = nullptr;
        u16 l1 = 0, l2 = 0;
        if (ptMsgQGetParamType3(buf, &sub, &p1, &l1, &p2, &l2) == 0 && p2 && l2 > KLP_CODE)
            codes.push_back(p2[KLP_CODE]);
    }
    return codes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        setup();
        ready = true;
    }
    if (size < 4 || size > 1024)
        return 0;
    const u8 option = data[0];
    give_nation(1 + option % 6, (option & 0x7F) % (NATION_COUNT + 1));
    const u8 ch = 3;
    chan_set_conn_id(ch, (option & 0x80) ? -1 : ch);

    // The order as the dispatch leaves it: the length cut to what came.
    const size_t got = size - 1;
    u8 *order = static_cast<u8 *>(malloc(got));
    memcpy(order, data + 1, got);
    order[0] = KLP_ORD_PLAY_PROMPT;
    const size_t claimed = (static_cast<size_t>(order[1]) << 8) | order[2];
    if (claimed > got - 3) {
        order[1] = static_cast<u8>((got - 3) >> 8);
        order[2] = static_cast<u8>(got - 3);
    }
    process_ppt_msg(ch, order);
    free(order);
    // A started play ends on its playback thread; its events come then.
    for (int i = 0; i < 5000 && !playback_idle(ch); i++)
        usleep(1000);
    if (!playback_idle(ch))
        abort();

    if (chan_rec(ch).prompt_cnt > 999)
        abort();
    const std::vector<u8> ev = take_events();
    const bool one_outcome = ev.empty() || ev == std::vector<u8>{0xA4} || ev == std::vector<u8>{0xA6, 0xA4};
    if (!one_outcome)
        abort();
    return 0;
}

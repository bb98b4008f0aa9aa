// The older engine's play end and VoP switch against the in-process DSP:
// a channel record without the drain and end-of-play fields, a play start
// that makes one semaphore, a play that ends with one 164 and no drain, and
// a VoP switch that goes out at once.
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <semaphore.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <type_traits>

#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/tracker.h"
#include "channel/modes.h"
#include "channel/playback.h"
#include "channel/voicepath.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl_priv.h"
#include "tests/unit/channel/dsp_link.h"
#include "tests/unit/dsp_sim_env.h"

using namespace std::chrono;

// Semaphores made on one thread and not yet destroyed, counted while a
// test asks: the library's own calls resolve to these wrappers.
namespace {
std::mutex g_semMu;
std::set<const sem_t *> g_semAlive;
std::thread::id g_semThread;
bool g_semCounting = false;

template <typename Fn> Fn next_symbol(const char *name) { return (Fn)dlsym(RTLD_NEXT, name); }
} // namespace

extern "C" int sem_init(sem_t *s, int shared, unsigned value)
{
    static const auto real = next_symbol<int (*)(sem_t *, int, unsigned)>("sem_init");
    const int r = real(s, shared, value);
    std::lock_guard<std::mutex> g(g_semMu);
    if (r == 0 && g_semCounting && std::this_thread::get_id() == g_semThread) g_semAlive.insert(s);
    return r;
}

extern "C" int sem_destroy(sem_t *s)
{
    static const auto real = next_symbol<int (*)(sem_t *)>("sem_destroy");
    {
        std::lock_guard<std::mutex> g(g_semMu);
        g_semAlive.erase(s);
    }
    return real(s);
}

namespace {

// Whether the record has a field, by name.
#define HAS_FIELD(name)                                                                                        \
    template <typename T, typename = void> struct has_##name : std::false_type {};                            \
    template <typename T> struct has_##name<T, std::void_t<decltype(&T::name)>> : std::true_type {};
HAS_FIELD(drain_sem)
HAS_FIELD(drain_requested)
HAS_FIELD(ind_sem)
HAS_FIELD(ind_wait)
HAS_FIELD(gain_idx)
HAS_FIELD(end_of_play)
HAS_FIELD(data_req_sem)
#undef HAS_FIELD

class OlderPlay : public ChanDspPlay {
protected:
    void TearDown() override
    {
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) play_halt(ch, false, 0, 0);
        reap();
        ChanDsp::TearDown();
    }
    void connect_tx(u8 ch, u8 codec = 0)
    {
        std::vector<u8> o = {26, 2, 1, 2, 2, 4, 10, 10, 10, 50, 23, 2, 0x9C, 0x40, 27, 1, codec, 82, 4, 0x11, 0x22, 0x33,
                             0x44, 44, 1, 1};
        connect_voice(ch, o.data(), (u16)o.size());
        ASSERT_EQ(chan_conn_id(ch), ch);
    }
    // A user message of n voice bytes behind its 132-byte header (no preamble).
    void put_message(u16 num, u32 n)
    {
        std::string h(132, '\0');
        std::memcpy(&h[44], "empty", 6);
        std::ofstream(root + "/mnt/nand1/msg/" + std::to_string(num) + ".usr", std::ios::binary)
            << h << std::string(n, '\x55');
    }
    void order(void (*h)(u8, u8 *), u8 ch, std::vector<u8> body)
    {
        std::vector<u8> o = {0, (u8)(body.size() >> 8), (u8)body.size()};
        o.insert(o.end(), body.begin(), body.end());
        h(ch, o.data());
    }
    void reap()
    {
        dsp_sim_env::poll_until(
            [] {
                check_fcdTxRx_reset();
                for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++)
                    if (!playback_idle(ch) || chan_rec(ch).thread_exists) return false;
                return true;
            },
            3000);
    }
    u16 msp(u8 ch) { return DMGR_GetConnection(ch) ? DMGR_GetConnection(ch)->usMSPChnlId : 0xFFFF; }
};

} // namespace

TEST(OlderChannelRecord, HasNoDrainEndOfPlayOrGainFields)
{
    EXPECT_FALSE(has_drain_sem<orz_chan_rec>::value);
    EXPECT_FALSE(has_drain_requested<orz_chan_rec>::value);
    EXPECT_FALSE(has_ind_sem<orz_chan_rec>::value);
    EXPECT_FALSE(has_ind_wait<orz_chan_rec>::value);
    EXPECT_FALSE(has_gain_idx<orz_chan_rec>::value);
    EXPECT_FALSE(has_end_of_play<orz_chan_rec>::value);
    // The detector itself sees a field the record has.
    EXPECT_TRUE(has_data_req_sem<orz_chan_rec>::value);
}

TEST_F(OlderPlay, StartMakesOneSemaphoreAndThePlayEndsWithOne164WithoutDrain)
{
    connect_tx(3);
    put_message(17, 1600);
    // The first play of a channel also makes the channel's end-of-play
    // notice, which stays; the second shows what a play start makes.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        reap();
        sim.clear_log();
        {
            std::lock_guard<std::mutex> g(g_semMu);
            g_semAlive.clear();
            g_semThread = std::this_thread::get_id();
            g_semCounting = round == 1;
        }
        order(play_start, 3, {1, 0, 17});
        size_t made;
        {
            std::lock_guard<std::mutex> g(g_semMu);
            g_semCounting = false;
            made = g_semAlive.size();
        }
        if (round == 1) {
            EXPECT_EQ(made, 1u);
        }
        const auto ends = wait_events(0xA4, 1, 10000);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0], (std::vector<u8>{1, 0, 17}));
        bool drain = false, vop = false;
        for (const auto &c : sim.log()) {
            drain = drain || c.fc == 0x9405;
            vop = vop || (c.fc == 0x9400 && c.chnl == msp(3) && c.word(8) == 0x0400);
        }
        EXPECT_FALSE(drain) << fcs(sim.log());
        EXPECT_TRUE(vop) << fcs(sim.log());
        // No second end comes later.
        EXPECT_TRUE(wait_events(0xA4, 1, 200).empty());
    }
}

// The VoP switch of an SRTP channel goes out at once as entry 40 with the
// VoP mode word and the codec word, and nothing waits for an indication.
TEST_F(OlderPlay, VopSwitchSendsEntry40AtOnce)
{
    connect_tx(2);
    chan_add_srtp_dir(2, 1);
    const struct {
        u8 codec;
        u16 codecWord;
    } cases[] = {{0, 0x0420}, {4, 0x0620}, {18, 0x0820}, {8, 0x0420}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.codec);
        chan_rec(2).codec = k.codec;
        sim.clear_log();
        console();
        srtp_set_channel_mode_vop(2);
        const auto log = sim.log();
        ASSERT_EQ(log.size(), 1u) << fcs(log);
        EXPECT_EQ(log[0].fc, 0x9400);
        EXPECT_EQ(log[0].chnl, msp(2));
        EXPECT_EQ(log[0].word(8), 0x0400);
        EXPECT_EQ(log[0].word(10), k.codecWord);
        // The main engine's waiting form announces its semaphore.
        EXPECT_EQ(console().find("srtp_set_channel_mode_vop"), std::string::npos);
    }
    // VoP then the SRTP idle (entry 7).
    sim.clear_log();
    vop_idle(2);
    const auto log = sim.log();
    ASSERT_EQ(log.size(), 2u) << fcs(log);
    EXPECT_EQ(log[0].fc, 0x9400);
    EXPECT_EQ(log[0].word(8), 0x0400);
    EXPECT_EQ(log[1].fc, 0x8000);
    chan_clear_srtp(2);
    sim.clear_log();
    srtp_set_channel_mode_vop(8);
    EXPECT_TRUE(sim.log().empty());
}

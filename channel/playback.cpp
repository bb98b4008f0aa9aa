// Playback pump: one thread per playing channel streams the channel's file
// to the DSP, one speech frame per DSP acknowledgement; the main loop reaps
// finished threads.
#include "channel/playback.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>

#include "board/hotpath.h"
#include "channel/chanrec.h"
#include "channel/dsp/passthru.h"
#include "channel/dsp/tracker.h"
#include "channel/modes.h"
#include "channel/play.h"
#include "control/kalipmsg.h"
#include "dsp/vdl.h"
#include "runtime/print.h"
#include "runtime/ticks.h"
#include "runtime/vmfile.h"

namespace {

constexpr u32 kMaxFrame = SPEECH_FRAME_MAX;
constexpr u32 kFirstPiece = 232;
constexpr u32 kFragment = 8;
constexpr int kRetired = 4;

// A playback thread and its semaphores, kept until the thread has ended.
struct Runner {
    pthread_t tid{};
    SSem *dataReq = nullptr;
    SSem *drain = nullptr;      // none where plays end without a drain
    std::atomic<bool> finished{false};
    bool used = false;
};

struct PlayCtl {
    std::mutex mu;              // the claim of the end between a stop and the thread
    Runner run[kRetired + 1];   // the current play's thread and earlier ones not yet reaped
    int cur = -1;
    u32 gen = 0;                // plays started; a thread plays while its own is current
    bool stopReq = false;       // a stop asked the thread to end (stop's event data below)
    bool stopEvent = false;
    u8 stopType = 0;
    u16 stopNum = 0;
    bool ending = false;        // the thread runs the end of its own play
    std::atomic<u8> wakeByStop{0};
    std::condition_variable ended;   // a thread has left (under mu)
    u32 owed = 0;               // data commands not yet acknowledged (thread only)
    u32 fragOff = 0;            // next byte of a split frame (thread only)
    bool refused = false;       // the library refused a data command: no answer will come
};
PlayCtl g_ctl[ORZ_MAX_CHANNEL];
// The runner of the playback thread that runs this code.
thread_local Runner *t_runner;
// Threads that have ended, counted after each has said so: while the count
// stands where it stood when none was found, none has ended since, and the
// main loop's look costs no walk through the channels.
VMB_TICK_STATE std::atomic<u32> s_playEnded{0};
VMB_TICK_STATE u32 s_noneEndedAt = ~0u;   // main thread

const char *create_fail_text(u8 ch) { return ch == 0 ? "Playback Thread creation failed" : "Thread creation failed"; }

void store_sem(void *orz_chan_rec::*slot, u8 ch, SSem *s)
{
    __atomic_store_n(&(chan_rec(ch).*slot), (void *)s, __ATOMIC_RELEASE);
}

void free_runner(Runner &r)
{
    if (r.dataReq) UT_SemDestroy(r.dataReq);
    if (r.drain) UT_SemDestroy(r.drain);
    r.dataReq = r.drain = nullptr;
    r.used = false;
    r.finished = false;
}

void *play_thread(void *arg);

// A play whose thread did not start ends at once with 164.
i32 fail_start(u8 ch)
{
    orz_chan_rec &c = chan_rec(ch);
    const u8 type = c.msg_type;
    const u16 num = c.msg_num;
    c.play_flag = 0;
    if (c.fd >= 0) VmFileClose(c.fd);
    c.fd = -1;
    init_channel_flags(ch);
    turnoff_play_led(ch);
    const u8 ev[3] = {type, (u8)(num >> 8), (u8)num};
    orz_send_event_to_kesp(ch, KLP_EVT_PLAY_ENDED, sizeof ev, ev);
    return 255;
}

void put_entry_frame(PassThruEntry &e, const SpeechFrame &f, u16 hdrLen, const u8 *data, u32 n, u8 cmdLen, u16 size)
{
    u8 *b = e.b;
    b[20] = b[21] = b[22] = b[23] = b[20];   // words 1 and 2 stay as the play start set them
    b[24] = (u8)f.offset;
    b[25] = (u8)(f.offset >> 8);
    b[26] = (u8)(f.offset >> 16);
    b[27] = (u8)(f.offset >> 24);
    b[28] = (u8)f.marker;
    b[29] = (u8)(f.marker >> 8);
    b[30] = (u8)hdrLen;
    b[31] = (u8)(hdrLen >> 8);
    std::memcpy(b + 32, data, n);
    if (32 + n + 2 <= PT_ENTRY_SIZE) b[32 + n] = b[33 + n] = 0;
    b[PT_CMD] = cmdLen;
    e.set_size_len(size, size);
}

// Counts a data command the DSP is to answer; one the library refused
// (nothing went out) gets no answer.
void sent(PlayCtl &p, i32 r)
{
    const bool library = r <= -68001 && r >= -68043 && r != VDL_REQ_PENDING && r != VDL_ERR_TIMEOUT;
    const bool transport = r <= -66001 && r >= -66017;
    if (library || transport) p.refused = true;
    else p.owed++;
}

} // namespace

bool playback_idle(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return true;
    PlayCtl &p = g_ctl[ch];
    std::lock_guard<std::mutex> g(p.mu);
    for (const Runner &r : p.run)
        if (r.used && !r.finished) return false;
    return true;
}

bool play_refused(u8 ch) { return g_ctl[ch].refused; }

bool play_wait_ack(u8 ch, i32 ms)
{
    PlayCtl &p = g_ctl[ch];
    if (!t_runner || p.refused) return false;
    if (p.owed == 0) return true;   // nothing is waiting for an answer
    for (;;) {
        if (UT_SemWait(t_runner->dataReq, ms) != 0) return false;
        // A stop's wake-up is no acknowledgement.
        if (p.wakeByStop.exchange(0)) {
            if (!chan_rec(ch).play_flag || p.stopReq) return true;
            continue;
        }
        if (p.owed) p.owed--;
        return true;
    }
}

u8 send_synceof_data(u8 ch, u16 L)
{
    orz_chan_rec &c = chan_rec(ch);
    SpeechFrame &f = chan_speech_frame(ch);
    PlayCtl &p = g_ctl[ch];
    if (L > kMaxFrame) L = kMaxFrame;
    if (L <= kFirstPiece) {
        const u16 size = (u16)(L % 4 ? L + 22 : L + 20);
        put_entry_frame(passthru_sync_eof(ch), f, L, f.data, L, (u8)(L + 20), size);
        sent(p, Set_PassThru_CmdSynEof(ch, 0));
    } else {
        // A longer frame: its first 232 bytes, then the rest in fragments
        // of 8 bytes, one per acknowledgement.
        put_entry_frame(passthru_sync_dat(ch), f, (u16)L, f.data, kFirstPiece, 252, 252);
        f.fragment_pending = 1;
        p.fragOff = kFirstPiece;
        sent(p, Set_PassThru_CmdSynDat(ch, 0));
    }
    if (c.msg_type == MSG_TYPE_USER) {
        if (c.tail_cut && c.tail_cut >= (u32)c.voice_len) {
            // The tail is not played: the next cycle meets the file's end.
            c.fill_cnt = 0;
            c.read_pos = 0;
            c.tail_cut = 0;
            if (c.fd >= 0) VmFileSeek(c.fd, 0, 2);
        } else if (c.tail_cut) {
            c.tail_cut += L;
        }
    }
    if (!c.pause) c.played_pos += L;
    if (c.rewind) {
        const u32 step = (u32)c.step_sec * 8000;
        u32 pos = c.played_pos > step ? c.played_pos - step : 0;
        if (pos <= 131) pos = 132;
        c.played_pos = pos;
        if (c.fd >= 0) VmFileSeek(c.fd, (i32)pos, 0);
        c.read_pos = c.fill_cnt;
        c.rewind = 0;
    }
    if (c.ffwd) {
        u32 pos = c.played_pos + (u32)c.step_sec * 8000;
        if (pos > (u32)c.voice_len) pos = (u32)c.voice_len;
        c.played_pos = pos;
        if (c.fd >= 0) VmFileSeek(c.fd, (i32)pos, 0);
        c.ffwd = 0;
        c.read_pos = c.fill_cnt;
    }
    return 1;
}

u8 send_synceof_frag_data(u8 ch, u16)
{
    SpeechFrame &f = chan_speech_frame(ch);
    PlayCtl &p = g_ctl[ch];
    PassThruEntry &e = passthru_sync_eof(ch);
    const u32 left = f.length > p.fragOff ? f.length - p.fragOff : 0;
    const u32 n = left < kFragment ? left : kFragment;
    std::memset(e.b + 18, 0, 10);
    std::memcpy(e.b + 20, f.data + p.fragOff, n);
    e.b[PT_CMD] = 16;
    e.set_size_len(16, 16);
    sent(p, Set_PassThru_CmdSynEof(ch, 0));
    p.fragOff += n;
    if (p.fragOff >= f.length) f.fragment_pending = 0;
    return 1;
}

namespace {

// Fills the frame's data from the buffer (the rest 0xFF).
void fill_frame(orz_chan_rec &c, SpeechFrame &f, u32 L)
{
    u32 n = 0;
    if (c.read_pos < c.fill_cnt) {
        n = (u32)(c.fill_cnt - c.read_pos);
        if (n > L) n = L;
        std::memcpy(f.data, c.voice_buf + c.read_pos, n);
        c.read_pos += (i32)n;
    }
    std::memset(f.data + n, 0xFF, L - n);
}

bool refill(orz_chan_rec &c)
{
    c.read_pos = 0;
    c.fill_cnt = c.fd >= 0 ? VmFileRead(c.fd, ORZ_VOICE_BUF, c.voice_buf) : 0;
    if (c.fill_cnt < 0) c.fill_cnt = 0;
    return c.fill_cnt > 0;
}

void header(u8 ch, u32 L)
{
    SpeechFrame &f = chan_speech_frame(ch);
    f.offset = (u32)chan_rec(ch).frame_cnt * L;
    f.marker = 1;
    f.length = (u16)L;
}

void close_file(orz_chan_rec &c)
{
    if (c.fd >= 0) VmFileClose(c.fd);
    c.fd = -1;
}

} // namespace

u8 mm_fcdTX(u8 ch)
{
    orz_chan_rec &c = chan_rec(ch);
    SpeechFrame &f = chan_speech_frame(ch);
    u32 L = c.frame_len ? c.frame_len : 160;
    if (L > kMaxFrame) L = kMaxFrame;
    if (f.fragment_pending) return send_synceof_frag_data(ch, kFragment);
    header(ch, L);
    if (c.pause) return send_null_data(ch);
    c.frame_cnt++;
    if (c.read_pos < c.fill_cnt || refill(c)) {
        fill_frame(c, f, L);
        return send_synceof_data(ch, (u16)L);
    }
    if (c.preamble_mode == 1) {
        close_file(c);
        c.preamble_mode = 0;
        if (!orz_get_usr_msg(ch)) return 0;
    } else if (c.moh_loop == 1) {
        orz_rewind_moh_msg(ch);
    } else {
        if (c.prompt_cnt < 2 || c.prompt_cnt <= c.prompt_idx + 1) return 0;
        // Next items; an empty one is skipped and the list goes on.
        for (;;) {
            close_file(c);
            const bool opened = c.greeting_seg_mode == 1 ? orz_get_next_sg_link(ch) : orz_get_next_ppt_link(ch);
            if (!opened) return 0;
            if (refill(c)) break;
            if (c.prompt_cnt <= c.prompt_idx + 1) return 0;
        }
        header(ch, L);
        c.frame_cnt++;
        fill_frame(c, f, L);
        return send_synceof_data(ch, (u16)L);
    }
    header(ch, L);
    c.frame_cnt++;
    refill(c);
    fill_frame(c, f, L);
    return send_synceof_data(ch, (u16)L);
}

i32 set_channel_playback(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) {
        set_flow_control_enable(ch);
        return 0;
    }
    orz_chan_rec &c = chan_rec(ch);
    if (!chan_srtp_dirs(ch) || c.first_trigger == -1) {
        for (PassThruEntry *e : {&passthru_sync_eof(ch), &passthru_sync_dat(ch)})
            std::memset(e->b + 20, 0, 4);
        c.frame_cnt = 0;
        set_channel_mode_to_play(ch);
    }
    set_channel_gain(ch, 1);
    set_flow_control_enable(ch);

    PlayCtl &p = g_ctl[ch];
    int slot = -1;
    {
        std::lock_guard<std::mutex> g(p.mu);
        // Threads of earlier plays that have ended are let go now: plays
        // can follow each other faster than the main loop reaps.
        for (int k = 0; k <= kRetired; k++) {
            Runner &old = p.run[k];
            if (!old.used || !old.finished) continue;
            pthread_join(old.tid, nullptr);
            if (k == p.cur) {
                store_sem(&orz_chan_rec::data_req_sem, ch, nullptr);
                play_drain_forget(ch);
                p.cur = -1;
            }
            free_runner(old);
        }
        // A thread of an earlier play that has not ended keeps its handle
        // and semaphores until it has.
        for (int k = 0; k <= kRetired && slot < 0; k++)
            if (!p.run[k].used) slot = k;
        if (slot < 0) {
            // The running plays stay as they are (and their handles with
            // them): only this one fails.
            c.thread_exists = p.cur >= 0;
        }
    }
    if (slot < 0) {
        mt_printf("%s: earlier playbacks still running\r\n", create_fail_text(ch));
        return fail_start(ch);
    }
    {
        std::lock_guard<std::mutex> g(p.mu);
        p.gen++;
        // A play that ends without a stop reports nothing of an earlier stop.
        p.stopReq = false;
        p.stopEvent = false;
        p.stopType = 0;
        p.stopNum = 0;
        p.ending = false;
        p.wakeByStop = 0;
        p.owed = 1;   // the initial permission lets the first frame go
        p.fragOff = 0;
        p.refused = false;
        p.cur = slot;
    }
    c.thread_exists = 0;
    Runner &r = p.run[slot];
    r.used = true;
    r.dataReq = UT_SemInit(1);
    const bool drainReady = play_drain_prepare(ch, &r.drain);
    r.finished = false;
    store_sem(&orz_chan_rec::data_req_sem, ch, r.dataReq);
    pthread_attr_t attr;
    int rc = initPthrAttr(&attr, 3);
    // Joinable: the reaper joins a thread that has ended.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    const u32 gen = p.gen;
    if (rc == 0 && r.dataReq && drainReady)
        rc = tc_pthread_create(&r.tid, &attr, play_thread, (void *)(uintptr_t)(ch | slot << 4 | gen << 8));
    else if (rc == 0)
        rc = -1;
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        UT_ErrorLog(3, "%s\n", create_fail_text(ch));
        store_sem(&orz_chan_rec::data_req_sem, ch, nullptr);
        play_drain_forget(ch);
        free_runner(r);
        {
            std::lock_guard<std::mutex> g(p.mu);
            p.cur = -1;
        }
        return fail_start(ch);
    }
    r.used = true;
    c.thread_exists = 1;
    return 0;
}

namespace {

void *play_thread(void *arg)
{
    const u8 ch = (u8)((uintptr_t)arg & 0x0F);
    const int slot = (int)(((uintptr_t)arg >> 4) & 0x0F);
    const u32 gen = (u32)((uintptr_t)arg >> 8);
    PlayCtl &p = g_ctl[ch];
    t_runner = &p.run[slot];
    orz_chan_rec &c = chan_rec(ch);
    auto mine = [&] { return p.gen == gen; };
    if (chan_srtp_dirs(ch)) {
        c.trigger_state = 2;
        const u16 w = (u16)(c.packet_interval << 8 | 0x33);
        if (c.first_trigger == -1) {
            c.first_trigger = 0;
            passthru_patch_send(ch, 8, [&](PassThruEntry &e) { e.put16(8, w); });
        } else {
            Set_PassThru_Cmd(ch, 8);
        }
    }
    bool ended = false;
    while (c.play_flag && mine()) {
        if (!play_wait_ack(ch, -2)) break;
        if (!c.play_flag || !mine() || p.stopReq) break;
        if (!chan_srtp_dirs(ch) && c.trigger_state == 0) {
            c.trigger_state = 2;
            const u16 w = (u16)(c.packet_interval << 8 | 0x33);
            passthru_patch_send(ch, 8, [&](PassThruEntry &e) { e.put16(8, w); });
        }
        if (!mm_fcdTX(ch) || p.refused) {
            bool own = false;
            {
                std::lock_guard<std::mutex> g(p.mu);
                if (!p.stopReq) own = p.ending = true;
            }
            if (own) {
                rumo_end_play(ch);
                ended = true;
            }
            break;
        }
    }
    if (!ended && mine()) {
        bool event;
        u8 type;
        u16 num;
        {
            std::lock_guard<std::mutex> g(p.mu);
            // Only a stop's end is reported; a reset of the channel ends
            // the play without an event.
            event = p.stopReq && p.stopEvent;
            type = p.stopType;
            num = p.stopNum;
        }
        play_stop_end(ch, event, type, num);
    }
    {
        std::lock_guard<std::mutex> g(p.mu);
        t_runner->finished = true;
    }
    p.ended.notify_all();
    // The main loop reaps it on its next pass.
    s_playEnded.fetch_add(1, std::memory_order_release);
    main_loop_ring();
    return nullptr;
}

} // namespace

bool play_halt_request(u8 ch, bool event, u8 type, u16 num)
{
    if (ch >= ORZ_MAX_CHANNEL) return false;
    PlayCtl &p = g_ctl[ch];
    orz_chan_rec &c = chan_rec(ch);
    bool wait = false;
    {
        std::lock_guard<std::mutex> g(p.mu);
        if (p.cur >= 0 && p.run[p.cur].used && !p.run[p.cur].finished) {
            wait = true;
            // The first end asked for is the one reported.
            if (!p.ending && !p.stopReq) {
                p.stopReq = true;
                p.stopEvent = event;
                p.stopType = type;
                p.stopNum = num;
            }
        }
        c.play_flag = 0;
    }
    if (wait) {
        // Wake the thread from its waits; it ends the play itself.
        Runner &r = p.run[p.cur];
        p.wakeByStop = 1;
        if (r.dataReq) UT_SemPost(r.dataReq);
        if (r.drain) UT_SemPost(r.drain);
    }
    return wait;
}

void play_halt_wait(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    PlayCtl &p = g_ctl[ch];
    std::unique_lock<std::mutex> g(p.mu);
    // Bounded: a DSP that stopped answering does not hold the caller for ever.
    p.ended.wait_for(g, std::chrono::seconds(3), [&] { return p.cur < 0 || !p.run[p.cur].used || p.run[p.cur].finished; });
}

bool play_ending(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return false;
    PlayCtl &p = g_ctl[ch];
    std::lock_guard<std::mutex> g(p.mu);
    if (p.cur < 0 || !p.run[p.cur].used || p.run[p.cur].finished) return false;
    return p.stopReq || p.ending || !chan_rec(ch).play_flag;
}

void play_end(u8 ch, bool event, u8 type, u16 num)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    // The playback thread sends the silence and the end itself.
    if (!play_halt_request(ch, event, type, num)) play_stop_end(ch, event, type, num);
}

void play_halt(u8 ch, bool event, u8 type, u16 num)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    if (play_halt_request(ch, event, type, num)) {
        play_halt_wait(ch);
        return;
    }
    play_stop_end(ch, event, type, num);
}

void mm_fcdTX_reset(u8 ch)
{
    PlayCtl &p = g_ctl[ch];
    // Called every tick for every channel: with no thread that has ended
    // there is nothing to reap, and no lock is taken to find that out.
    bool ended = false;
    for (const Runner &r : p.run)
        ended = ended || r.finished.load(std::memory_order_acquire);
    if (!ended)
        return;
    std::lock_guard<std::mutex> g(p.mu);
    for (int k = 0; k <= kRetired; k++) {
        Runner &r = p.run[k];
        if (!r.used || !r.finished) continue;
        if (k == p.cur && chan_rec(ch).play_flag) continue;
        pthread_join(r.tid, nullptr);
        if (k == p.cur) {
            store_sem(&orz_chan_rec::data_req_sem, ch, nullptr);
            play_drain_forget(ch);
            chan_rec(ch).thread_exists = 0;
            p.cur = -1;
        }
        free_runner(r);
    }
}

VMB_TICK_PATH bool check_fcdTxRx_pending()
{
    const u32 ended = s_playEnded.load(std::memory_order_acquire);
    if (ended == s_noneEndedAt)
        return false;
    for (const PlayCtl &p : g_ctl)
        for (const Runner &r : p.run)
            if (r.finished.load(std::memory_order_acquire))
                return true;
    s_noneEndedAt = ended;
    return false;
}

VMB_TICK_PATH void check_fcdTxRx_reset()
{
    if (!check_fcdTxRx_pending())
        return;
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) mm_fcdTX_reset(ch);
}

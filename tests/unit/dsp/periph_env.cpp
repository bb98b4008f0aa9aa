/*
 * Runs each test against a fresh in-process DSP on a socket in its own temporary directory, with
 * the library initialised and device 0 open. The socket path and the defaults hook are set before
 * the library starts, and the logs are cleared last so that start-up leaves no entries. Callbacks
 * append to global logs under a mutex, and the wait helpers poll those logs. The command helpers
 * filter the simulator's log, where class 4 marks boot loader traffic.
 */
#include "tests/unit/dsp/periph_env.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "tests/unit/dsp_sim_env.h"
#include "tests/tmpdir.h"

EventLog g_events;
periph_env::Completions periph_env::g_done;

namespace {

using dsp_sim_env::poll_until;
using dsp_sim_env::short_timeout;

} // namespace

void Periph::SetUp()
{
    dir = test_tmp::make("vmb-periph-");
    ASSERT_FALSE(dir.empty());
    std::string sock = dir + "/dsp.sock";
    ASSERT_TRUE(sim.start(sock));
    // The final 1 overwrites the path left in the environment by the test before.
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    vdl_set_defaults_hook(short_timeout);
    ASSERT_EQ(VDL_Init(), 0);
    ASSERT_EQ(VDL_OpenDevice(0, nullptr), 0);
    // The device can be open before the simulator reports its connection, so this waits up to two
    // seconds for it.
    ASSERT_TRUE(poll_until([&] { return sim.connected(); }, 2000));
    {
        std::lock_guard<std::mutex> g(g_events.mu);
        g_events.seen.clear();
    }
    std::lock_guard<std::mutex> g(g_done.mu);
    g_done.seen.clear();
}

// Also runs after a failed SetUp, hence the checks that the library is initialised.
void Periph::TearDown()
{
    // Closing a device leaves its conference records to their owner.
    for (u32 dev : {0u, 1u})
        if (SDevice *d = vdl_initialized() ? DMGR_GetDevice(dev) : nullptr)
            for (u16 no = 0; no < 64; no++) {
                // Participants are detached before their conference is removed, so that closing
                // the library finds no channel pointing to a removed record.
                if (SConf *c = d->apstConf[no])
                    for (SChnl *p : c->apstPart)
                        if (p) p->pstConf = nullptr;
                DMGR_RemoveConf(d, no);
            }
    if (vdl_initialized()) VDL_Close();
    // Stopped after the library has closed, so the DSP is still there to answer during the close.
    sim.stop();
    test_tmp::remove(dir);
}

void Periph::open_boot_device()
{
    ASSERT_EQ(VDL_OpenDevice(1, nullptr), 0);
    sim.set_device_mac(kDev1Mac);
    ASSERT_EQ(DMGR_GetDevice(1)->ucDevState, DEV_NOT_BOOTED);
}

SChnl *Periph::add_conn(u16 msp, u32 conn, u16 slot)
{
    // A separate heap copy for each connection, so changing one connection's parameters leaves the
    // others alone.
    SVoipParams *vp = (SVoipParams *)malloc(sizeof(SVoipParams));
    *vp = voip_defaults();
    SChnlInfo info{};
    info.uiConnId = conn;
    info.usChnlType = 2;
    info.usTimeSlot = slot;
    info.pvChnlParams = vp;
    return VCORE_InitChannel(DMGR_GetDevice(0), msp, &info);
}

std::vector<simdsp::Cmd> Periph::sent(int fc) const
{
    std::vector<simdsp::Cmd> out;
    // A negative code matches every command outside the boot loader's class.
    for (const auto &c : sim.log())
        if (c.cls != 4 && (fc < 0 || c.fc == fc)) out.push_back(c);
    return out;
}

std::vector<simdsp::Cmd> Periph::boot_sent(int code) const
{
    std::vector<simdsp::Cmd> out;
    for (const auto &c : sim.log())
        if (c.cls == 4 && (code < 0 || c.type == code)) out.push_back(c);
    return out;
}

bool Periph::wait_sent(u16 fc, size_t n, u32 ms) const
{
    // Counts over the whole log, so commands sent before this call count too unless the log was
    // cleared.
    return sim.wait_log(
        [&](const std::vector<simdsp::Cmd> &log) {
            size_t k = 0;
            for (const auto &c : log)
                if (c.cls != 4 && c.fc == fc) k++;
            return k >= n;
        },
        ms);
}

bool EventLog::wait(u32 code, u32 ms)
{
    return poll_until(
        [&] {
            // Locked anew for each poll, which lets the callback add events in between.
            std::lock_guard<std::mutex> g(mu);
            for (const auto &e : seen)
                if (e.first == code) return true;
            return false;
        },
        ms);
}

void record_event(u32 code, void *data)
{
    std::lock_guard<std::mutex> g(g_events.mu);
    const u8 *p = (const u8 *)data;
    // Copies 16 bytes unconditionally, so the record passed in must be at least that long.
    g_events.seen.emplace_back(code, std::vector<u8>(p, p + 16));
}

HandMsg::HandMsg(u16 chnl, u8 len, u8 type, u8 cls, u16 fc, const std::vector<u8> &from6)
{
    // The length is rounded up to a multiple of 4 and one more word is added: 26 gives 28 + 4 = 32
    // bytes, zero-filled.
    fifo.assign(((len + 3u) & ~3u) + 4, 0);
    fifo[0] = len;
    fifo[2] = type;
    fifo[3] = cls;
    fifo[4] = (u8)fc;
    fifo[5] = (u8)(fc >> 8);
    // Bytes that would run past the rounded size are dropped.
    for (size_t i = 0; i < from6.size() && 6 + i < fifo.size(); i++) fifo[6 + i] = from6[i];
    msg.usTypeFlags = 3;
    msg.usFifoSize = (u16)fifo.size();
    msg.usChnlId = chnl;
    msg.uiFifoLen = (u32)fifo.size();
    // Points into this object's own vector, so the message is valid only while the object lives
    // and the vector is not resized.
    msg.pucFifo = fifo.data();
}

bool periph_env::Completions::wait(size_t n, u32 ms)
{
    return poll_until(
        [&] {
            std::lock_guard<std::mutex> g(mu);
            return seen.size() >= n;
        },
        ms);
}

void periph_env::record_done(u32 id, u8, i32 status, void *, u32, u32)
{
    std::lock_guard<std::mutex> g(g_done.mu);
    g_done.seen.emplace_back(id, status);
}

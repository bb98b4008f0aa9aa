/*
 * Records what the library reports through the application's hooks and runs the library against
 * the in-process DSP for a test. The hooks append what they were given to g_seen under its mutex
 * and notify, so a test can sleep in g_seen.wait until the expected event is there. SetUp starts
 * the DSP before the library and TearDown closes them in the opposite order. g_seen is not emptied
 * between tests, so earlier events in the same process stay visible.
 */
#include "tests/unit/dsp/dsp_env.h"

#include <cstdlib>
#include <unistd.h>

#include "dsp/vdl_hooks.h"
#include "tests/unit/dsp_sim_env.h"
#include "tests/tmpdir.h"

HookSeen g_seen;

// The application's hooks, as the test sees them.
void vp_gtlReadCB(u32, SGtlMsg *m)
{
    std::lock_guard<std::mutex> g(g_seen.mu);
    g_seen.answers.emplace_back(m->pucFifo, m->pucFifo + m->uiFifoLen);
    g_seen.cv.notify_all();
}

void mm_fcdHandleAck(u32 conn)
{
    std::lock_guard<std::mutex> g(g_seen.mu);
    g_seen.acks.push_back(conn);
    g_seen.cv.notify_all();
}

void mm_fcdRxHandle(u32 conn, SGtlMsg *m)
{
    std::lock_guard<std::mutex> g(g_seen.mu);
    g_seen.rx.emplace_back(conn, std::vector<u8>(m->pucFifo, m->pucFifo + m->uiFifoLen));
    g_seen.cv.notify_all();
}

void mm_drainBufInd(u32 conn)
{
    std::lock_guard<std::mutex> g(g_seen.mu);
    g_seen.drains.push_back(conn);
    g_seen.cv.notify_all();
}

u32 g_LinkStatus;
void check_link_status(u8 state)
{
    g_LinkStatus = state;
    std::lock_guard<std::mutex> g(g_seen.mu);
    g_seen.links.push_back(state);
    g_seen.cv.notify_all();
}

std::vector<u8> cmd_bytes(u8 len, u8 type, u8 cls, u16 fc, std::vector<u16> words)
{
    // Rounded up to a multiple of 4: a length of 10 gives 12 bytes. Words that would not fit are
    // dropped by the loop below.
    std::vector<u8> c((len + 3u) & ~3u, 0);
    c[0] = len;
    c[2] = type;
    c[3] = cls;
    c[4] = (u8)fc;
    c[5] = (u8)(fc >> 8);
    for (size_t i = 0; i < words.size() && 6 + 2 * i + 1 < c.size(); i++) {
        c[6 + 2 * i] = (u8)words[i];
        c[7 + 2 * i] = (u8)(words[i] >> 8);
    }
    return c;
}

PtMsg::PtMsg(const std::vector<std::vector<u8>> &cmds, u16 chnl)
{
    for (const auto &c : cmds) fifo.insert(fifo.end(), c.begin(), c.end());
    fifo.insert(fifo.end(), 4, 0);
    msg.usTypeFlags = 3;
    msg.usFifoSize = (u16)fifo.size();
    msg.usChnlId = chnl;
    msg.uiFifoLen = (u32)fifo.size();
    // Taken after the last insert, since growing the vector could move its bytes.
    msg.pucFifo = fifo.data();
}

void DspLib::SetUp()
{
    dir = test_tmp::make("vmb-dsp-");
    ASSERT_FALSE(dir.empty());
    std::string sock = dir + "/dsp.sock";
    ASSERT_TRUE(sim.start(sock));
    // The path has to be in the environment before VDL_Init runs.
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    vdl_set_defaults_hook(dsp_sim_env::short_timeout);
    ASSERT_EQ(VDL_Init(), 0);
    ASSERT_EQ(VDL_OpenDevice(0, nullptr), 0);
    // The DSP takes the connection on its own thread.
    for (int i = 0; i < 400 && !sim.connected(); i++) usleep(5000);
    ASSERT_TRUE(sim.connected());
}

void DspLib::TearDown()
{
    // A test may have closed the library itself.
    if (vdl_initialized()) VDL_Close();
    sim.stop();
    test_tmp::remove(dir);
}

SChnl *DspLib::add_channel(u16 msp, u32 conn)
{
    SDevice *d = DMGR_GetDevice(0);
    SChnlInfo info{};
    info.uiConnId = conn;
    info.usChnlType = 2;
    return VCORE_InitChannel(d, msp, &info);
}

i32 DspLib::pass(u32 id, u8 level, PtMsg &m, std::vector<u8> *answer)
{
    u8 buf[2048];
    u32 len = sizeof buf;
    i32 r = VDL_PassThru(id, level, &m.msg, nullptr, buf, &len);
    if (answer) {
        answer->clear();
        // After a failure the answer stays empty, so bytes of an earlier call cannot be mistaken
        // for it.
        if (r == 0) answer->assign(buf, buf + len);
    }
    return r;
}

/*
 * Runs a simulated DSP on a socket in a temporary directory and opens the library against it as
 * device 0, then takes both down after the test. Tests drive connections through the library and
 * read the outcome from two sides: the library's own connection records, and the simulator's
 * command log and channel views. Completion callbacks come in through one global list guarded by
 * its mutex, so a test waits on the count before it reads an entry.
 */
#include "tests/unit/dsp/conn_env.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "runtime/netident.h"
#include "tests/unit/dsp_sim_env.h"
#include "tests/tmpdir.h"

Completions g_done;

namespace {

using dsp_sim_env::poll_until;
using dsp_sim_env::short_timeout;

} // namespace

void Conn::SetUp()
{
    dir = test_tmp::make("vmb-dspconn-");
    ASSERT_FALSE(dir.empty());
    std::string sock = dir + "/dsp.sock";
    ASSERT_TRUE(sim.start(sock));
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    // These values outlive a test, and some tests change them, so each set-up puts them back;
    // 0xFFFF means no VLAN tag.
    set_own_vlan_tag(0xFFFF);
    set_own_priority_tag(0);
    set_own_dscp(0);
    vdl_set_defaults_hook(short_timeout);
    ASSERT_EQ(VDL_Init(), 0);
    ASSERT_EQ(VDL_OpenDevice(0, nullptr), 0);
    ASSERT_TRUE(poll_until([&] { return sim.connected(); }, 2000));
    std::lock_guard<std::mutex> g(g_done.mu);
    g_done.seen.clear();
}

void Conn::TearDown()
{
    // Teardown also runs after a set-up that failed half-way, when the library may not be
    // initialised.
    if (vdl_initialized()) VDL_Close();
    sim.stop();
    test_tmp::remove(dir);
}

void Conn::device_net()
{
    ASSERT_EQ(VDL_SetEthMac(0, 1, kBoardMac, kGwMac, nullptr), 0);
    SVdlIpAddrInfo ip{};
    ip.ucCount = 1;
    ip.auiAddr[0] = kBoardIp;
    ip.aucOpt[0] = 1;
    ip.aucOpt[1] = 2;
    ASSERT_EQ(VDL_SetDeviceIPAddr(0, &ip, nullptr), 0);
}

void Conn::make(u32 conn, i32 type, u16 slot)
{
    ASSERT_EQ(VDL_CreateConnection(0, conn, type, slot, 1, nullptr, nullptr), 0);
    ASSERT_NE(DMGR_GetConnection(conn), nullptr);
}

SVoipParams *Conn::vp(u32 conn) const
{
    SChnl *c = DMGR_GetConnection(conn);
    // The type check guards the cast: a missing connection or one of another type gives null.
    return c && c->usChnlType == 2 ? (SVoipParams *)c->pvChnlParams : nullptr;
}

SFoipParams *Conn::fp(u32 conn) const
{
    SChnl *c = DMGR_GetConnection(conn);
    return c && c->usChnlType == 7 ? (SFoipParams *)c->pvChnlParams : nullptr;
}

u16 Conn::msp(u32 conn) const
{
    SChnl *c = DMGR_GetConnection(conn);
    return c ? c->usMSPChnlId : 0xFFFE;
}

std::vector<u16> Conn::fcs() const
{
    std::vector<u16> v;
    for (const auto &c : sim.log()) v.push_back(c.fc);
    return v;
}

std::vector<simdsp::Cmd> Conn::sent(u16 fc) const
{
    std::vector<simdsp::Cmd> out;
    for (const auto &c : sim.log())
        if (c.fc == fc) out.push_back(c);
    return out;
}

simdsp::ChanView Conn::view(u32 conn) { return sim.conns().chan(msp(conn)); }

bool Completions::wait(size_t n, u32 ms)
{
    return poll_until([&] { return count() >= n; }, ms);
}

size_t Completions::count()
{
    std::lock_guard<std::mutex> g(mu);
    return seen.size();
}

void record_done(u32 id, u8, i32 status, void *, u32, u32)
{
    std::lock_guard<std::mutex> g(g_done.mu);
    g_done.seen.emplace_back(id, status);
}

i32 pass_cmd(u32 conn, u8 len, u16 fc, const std::vector<u16> &words)
{
    // The length is rounded up to four bytes with four more added: 10 gives 12 + 4 = 16 bytes, the
    // rest zero.
    std::vector<u8> fifo(((len + 3u) & ~3u) + 4, 0);
    fifo[0] = len;
    fifo[3] = 2;
    fifo[4] = (u8)fc;
    fifo[5] = (u8)(fc >> 8);
    // Words that would run past the buffer are dropped; 16 bytes hold five.
    for (size_t i = 0; i < words.size() && 7 + 2 * i < fifo.size(); i++) {
        fifo[6 + 2 * i] = (u8)words[i];
        fifo[7 + 2 * i] = (u8)(words[i] >> 8);
    }
    SGtlMsg m{};
    m.usTypeFlags = 3;
    m.usFifoSize = (u16)fifo.size();
    m.usChnlId = DMGR_GetConnection(conn) ? DMGR_GetConnection(conn)->usMSPChnlId : 0;
    m.uiFifoLen = (u32)fifo.size();
    m.pucFifo = fifo.data();
    return VDL_PassThru(conn, 0, &m, nullptr, nullptr, nullptr);
}

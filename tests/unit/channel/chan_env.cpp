/*
 * Gives each channel test its own board root directory and an in-process DSP listening on a socket
 * under that root. SetUp prepares both before the library is touched, open then brings the library
 * up and waits for the connection, and TearDown closes the library before the DSP stops and the
 * directory goes.
 */
#include "tests/unit/channel/chan_env.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "board/paths.h"
#include "channel/channel.h"
#include "channel/dsp/query.h"
#include "runtime/lineif.h"
#include "tests/tmpdir.h"
#include "tests/unit/channel/board_out.h"
#include "tests/unit/dsp_sim_env.h"

void ChanDsp::SetUp()
{
    root = test_tmp::make("vmb-chan-");
    ASSERT_FALSE(root.empty());
    for (const char *d : {"/var", "/var/bench", "/var/run", "/home", "/dev", "/etc"}) mkdir((root + d).c_str(), 0755);
    setenv("VMB_BOARD_ROOT", root.c_str(), 1);
    board_set_root(root);
    LI_PrnInitialize(0);
    ASSERT_EQ(LI_OpenPrint(0, 0, 65536, 1), 0);
    const std::string sock = root + "/dsp.sock";
    ASSERT_TRUE(sim.start(sock));
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    vdl_set_defaults_hook(dsp_sim_env::short_timeout);
    for (int ch = 0; ch < ORZ_MAX_CHANNEL; ch++) init_channel((u8)ch);
}

void ChanDsp::TearDown()
{
    // A test that never called open has no library to close.
    if (vdl_initialized()) VDL_Close();
    sim.stop();
    LI_ClosePrint(0);
    test_tmp::remove(root);
}

void ChanDsp::open()
{
    ASSERT_EQ(VDL_Init(), 0);
    ASSERT_EQ(VDL_OpenDevice(0, nullptr), 0);
    ASSERT_TRUE(dsp_sim_env::poll_until([&] { return sim.connected(); }, 2000));
    ASSERT_TRUE(vdl_createWaitTree());
    // Drops the start-up commands and text, so a test sees only its own.
    sim.clear_log();
    console();
}

std::string ChanDsp::console() { return console_text(); }

std::string ChanDsp::file(const std::string &p) const
{
    // A missing file reads as an empty string, just like an empty one.
    std::ifstream f(root + p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string fcs(const std::vector<simdsp::Cmd> &cmds)
{
    std::string s;
    char b[16];
    for (const auto &c : cmds) {
        // Code 0x0e01 of class 0xc2 gives "0e01/c2 ".
        std::snprintf(b, sizeof b, "%04x/%x ", c.fc, c.cls);
        s += b;
    }
    return s;
}

// Older-build mail tests: a board root with both voice volumes and a store,
// one queue entry of the older layout towards a peer on 127.0.0.1, the
// board registered with its channels idle, and the console's print driver
// read back.
#pragma once
#include "board/paths.h"
#include "channel/chanrec.h"
#include "channel/ctlhooks.h"
#include "control/mainloop.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "control/upper.h"
#include "mail/mail.h"
#include "mail/smtp.h"
#include "mail/vmq.h"
#include "mail/worker.h"
#include "runtime/config.h"
#include "runtime/lineif.h"
#include "runtime/trace.h"

#include "../../mail/message_fixture.h"
#include "../../mail/peers.h"

#include <gtest/gtest.h>
#include "tests/unit/printed.h"
#include "tests/tmpdir.h"

namespace legacy_mail_test {
using namespace mail_test;

class LegacyMail : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        // No process-wide ignore of SIGPIPE here: the older build has none,
        // so a send to a closed server must fail by itself.
        std::signal(SIGPIPE, SIG_DFL);
        root = test_tmp::make("vmb-lmail-");
        ASSERT_FALSE(root.empty());
        for (const char *d : {"/home", "/etc", "/mnt/nand1/msg", "/mnt/nand2"})
            std::filesystem::create_directories(root + d);
        board_set_root(root);
        ASSERT_EQ(ConfigParamInit(), 0);
        mail_set_default_sender();
        LI_PrnInitialize(0);
        LI_OpenPrint(0, 0, 1 << 20, 0);
        g_ctlUpper.idle_channels = ch_IdleCount;
        reg_state().callid_set = 1;
        reg_state().cadence_set = 1;
        g_bDownloading = 0;
        set_trace_switch(TR_MAIL, 1);
        for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) {
            chan_rec(k).state = CH_IDLE;
            chan_rec(k).msg_num = 0;
        }
        vm_q.head = 0;
        vm_q.tail = 0;
        init_processed_vmsg_q(0);
    }

    void TearDown() override
    {
        LI_ClosePrint(0);
        test_tmp::remove(root);
    }

    std::string path(const std::string &abs) const { return root + abs; }

    // Everything printed since the last call.
    std::string printed() { return printed_text(); }

    std::string write_msg(u16 num, const std::string &data, const char *preamble_field = "empty",
                          const char *callee = "200", const std::string &dir = "/mnt/nand1/msg")
    {
        return write_usr_msg(root, num, data, preamble_field, callee, dir);
    }

    // Message 17, left by station 119 for station 200.
    vm_q_msg make_entry(u16 port)
    {
        vm_q_msg m;
        std::memset(static_cast<void *>(&m), 0, sizeof m);
        m.hSocket = -1;
        m.mfile.usr.fd = -1;
        m.mfile.pre.fd = -1;
        fill_message17(m, port);
        return m;
    }

    vm_q_msg &entry(u16 port)
    {
        vm_q.msg[0] = make_entry(port);
        return vm_q.msg[0];
    }
};

// base64 decoding of the test side, written apart from the board's encoder.
inline std::string unbase64(const std::string &text)
{
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    u32 acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = val(c);
        if (v < 0)
            continue;
        acc = acc << 6 | u32(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char(acc >> bits & 0xFF));
        }
    }
    return out;
}

} // namespace legacy_mail_test

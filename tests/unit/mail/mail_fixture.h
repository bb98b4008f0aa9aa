// Mail tests: a board root with both voice volumes and a store, and one
// queue entry towards a peer on 127.0.0.1 (the peers are in peers.h).
#pragma once
#include "board/paths.h"
#include "mail/mail.h"
#include "mail/smtp.h"
#include "mail/vmq.h"
#include "runtime/config.h"

#include "message_fixture.h"
#include "peers.h"
#include "tests/tmpdir.h"

#include <gtest/gtest.h>

namespace mail_test {

class MailFixture : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        root = test_tmp::make("vmb-mail-");
        ASSERT_FALSE(root.empty());
        for (const char *d : {"/home", "/etc", "/mnt/nand1/msg", "/mnt/nand2", "/certs", "/peer"})
            std::filesystem::create_directories(root + d);
        board_set_root(root);
        ASSERT_EQ(ConfigParamInit(), 0);
        ConfigSetParam("SMTP_PAUSE_MS", "0");
        mail_set_default_sender();
        vm_q.head = 0;
        vm_q.tail = 0;
        init_processed_vmsg_q(0);
    }

    void TearDown() override
    {
        test_tmp::remove(root);
    }

    std::string path(const std::string &abs) const { return root + abs; }

    // Message num on a volume ("/mnt/nand1/msg" or "/mnt/nand2").
    std::string write_msg(u16 num, const std::string &data, const char *preamble_field = "empty",
                          const char *callee = "200", const std::string &dir = "/mnt/nand1/msg")
    {
        return write_usr_msg(root, num, data, preamble_field, callee, dir);
    }

    // The fixture entry: message 17, inbound call from station 119 to 200.
    vm_q_msg &entry(u16 port, u8 security = 0)
    {
        init_processed_vmsg_q(0);
        vm_q_msg &m = vm_q.msg[0];
        m.security = security;
        fill_message17(m, port);
        std::strcpy(m.snd.addr, "vm@board.test");
        std::strcpy(m.snd.domain, "board.test");
        return m;
    }
};

} // namespace mail_test

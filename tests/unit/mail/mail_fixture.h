// Mail tests: a board root with both voice volumes and a store, and one
// queue entry towards a peer on 127.0.0.1 (the peers are in peers.h).
#pragma once
#include "board/paths.h"
#include "mail/mail.h"
#include "mail/smtp.h"
#include "mail/vmq.h"
#include "runtime/config.h"

#include "peers.h"

#include <gtest/gtest.h>

namespace mail_test {

class MailFixture : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        char tmpl[] = "/tmp/vmb-mail-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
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
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::string path(const std::string &abs) const { return root + abs; }

    // Message num on a volume ("/mnt/nand1/msg" or "/mnt/nand2").
    std::string write_msg(u16 num, const std::string &data, const char *preamble_field = "empty",
                          const char *callee = "200", const std::string &dir = "/mnt/nand1/msg")
    {
        const std::string file = path(dir + "/" + std::to_string(num) + ".usr");
        const std::string all = usr_header(callee, preamble_field) + data;
        spill(file, all);
        return all;
    }

    // The fixture entry: message 17, inbound call from station 119 to 200.
    vm_q_msg &entry(u16 port, u8 security = 0)
    {
        init_processed_vmsg_q(0);
        vm_q_msg &m = vm_q.msg[0];
        m.security = security;
        m.server.sin_family = AF_INET;
        m.server.sin_port = htons(port);
        m.server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::strcpy(m.snd.addr, "vm@board.test");
        std::strcpy(m.snd.domain, "board.test");
        std::strcpy(m.addr.to, "box200@bench.test");
        std::strcpy(m.addr.system, "Bench PBX");
        m.minfo.msg_no = 17;
        m.minfo.attach = 1;
        m.minfo.inbound = 1;
        m.sta.pcallee = 200;
        m.sta.callee = 0x000002AA;   // station 200 in packed digits
        m.sta.caller = 0x00000119;
        m.date = {27, 12, 26, 6};
        m.time = {1, 2, 3};
        std::strcpy(m.gmt.sign, "+");
        std::strcpy(m.gmt.hh, "09");
        std::strcpy(m.gmt.mm, "30");
        return m;
    }
};

} // namespace mail_test

// The older build's SMTP dialogue against a scripted peer: the command
// lines as sent (authentication arguments worked out by hand), the
// authentication rules, the console's built-in sender, and the failures
// that end a mail without ending the process.
#include "legacy_mail.h"

#include "control/boardorders.h"

using namespace legacy_mail_test;

namespace {
constexpr u16 PORT = 2631;

class LegacySmtp : public LegacyMail {
protected:
    void TearDown() override
    {
        set_permis_mode(0);
        LegacyMail::TearDown();
    }

    // The peer answers AUTH LOGIN's user and password lines of box200.
    static void login_replies(ScriptedPeer &p)
    {
        p.replies["AUTH"] = "334 VXNlcm5hbWU6\r\n";
        p.replies["Ym94MjAw"] = "334 UGFzc3dvcmQ6\r\n";   // "box200"
        p.replies["c2VjcmV0"] = "235 ok\r\n";             // "secret"
    }

    int mail(ScriptedPeer &p, const char *user, const char *pass)
    {
        write_msg(17, voice(300, 1));
        vm_q_msg &m = entry(PORT);
        std::snprintf(m.addr.usr_id, sizeof m.addr.usr_id, "%s", user);
        std::snprintf(m.addr.passwd, sizeof m.addr.passwd, "%s", pass);
        p.start();
        const int r = email_send(0);
        p.stop();
        return r;
    }
};

using Lines = std::vector<std::string>;

TEST_F(LegacySmtp, LoginSessionLineByLine)
{
    ScriptedPeer p(PORT);
    login_replies(p);
    ASSERT_EQ(mail(p, "box200", "secret"), 0);
    EXPECT_EQ(p.lines(), (Lines {"EHLO vmboard.local", "AUTH LOGIN", "Ym94MjAw", "c2VjcmV0",
                                 "MAIL FROM:<voicemail@vmboard.local>", "RCPT TO:<box200@bench.test>", "DATA",
                                 "QUIT"}));
    EXPECT_EQ(vm_q.msg[0].hSocket, -1);
    EXPECT_EQ(m_bConnected, 0);
}

TEST_F(LegacySmtp, PlainWhenLoginIsNotOffered)
{
    ScriptedPeer p(PORT);
    p.replies["EHLO"] = "250-peer\r\n250 AUTH PLAIN\r\n";
    ASSERT_EQ(mail(p, "box200", "secret"), 0);
    const Lines l = p.lines();
    ASSERT_GE(l.size(), 2u);
    // NUL, "box200", NUL, "secret" in one line, ended by CR LF.
    EXPECT_EQ(l[1], "AUTH PLAIN AGJveDIwMABzZWNyZXQ=");
    EXPECT_TRUE(p.saw("MAIL FROM:"));
}

TEST_F(LegacySmtp, AuthenticationRules)
{
    struct Case {
        const char *name, *ehlo, *user, *pass;
        int result;
        bool mailed;
        const char *trace;
    };
    const Case cases[] = {
        {"offered_no_user", "250-peer\r\n250 AUTH LOGIN PLAIN\r\n", "", "secret", -1, false, "no user id to Auth!"},
        {"offered_no_password", "250-peer\r\n250 AUTH LOGIN\r\n", "box200", "", -1, false,
         "no password to Auth!"},
        {"not_offered_no_user", "250-peer\r\n250 SIZE 1000000\r\n", "", "", 0, true, nullptr},
        {"neither_login_nor_plain", "250-peer\r\n250 AUTH CRAM-MD5\r\n", "box200", "secret", 0, true,
         "AUTH: not supported"},
    };
    for (const Case &c : cases) {
        printed();
        ScriptedPeer p(PORT);
        p.replies["EHLO"] = c.ehlo;
        EXPECT_EQ(mail(p, c.user, c.pass), c.result) << c.name;
        EXPECT_EQ(p.saw("MAIL FROM:"), c.mailed) << c.name;
        EXPECT_FALSE(p.saw("AUTH")) << c.name;
        if (c.trace) {
            EXPECT_NE(printed().find(c.trace), std::string::npos) << c.name;
        }
    }
}

TEST_F(LegacySmtp, BuiltInSenderWhileTheConsoleSwitchIsSet)
{
    set_permis_mode(1);
    ScriptedPeer p(PORT);
    p.replies["EHLO"] = "250 peer\r\n";
    ASSERT_EQ(mail(p, "", ""), 0);
    const Lines l = p.lines();
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[0], "EHLO mail.vmboard.local");
    EXPECT_EQ(l[1], "MAIL FROM:<vmtest@mail.vmboard.local>");
}

TEST_F(LegacySmtp, RepliesThatEndTheMail)
{
    struct Case {
        const char *name, *verb, *reply;
        int result;
    };
    const Case cases[] = {
        {"rcpt_251", "RCPT", "251 forwarded\r\n", -1},
        {"data_refused", "DATA", "554 no\r\n", -1},
        {"greeting_only_connection_closed", "EHLO", "DROP", -1},
        // The server has taken the mail by then: QUIT's answer does not count.
        {"quit_refused", "QUIT", "500 what\r\n", 0},
        {"quit_dropped", "QUIT", "DROP", 0},
    };
    for (const Case &c : cases) {
        ScriptedPeer p(PORT);
        p.replies["EHLO"] = "250 peer\r\n";
        p.replies[c.verb] = c.reply;
        EXPECT_EQ(mail(p, "", ""), c.result) << c.name;
        EXPECT_EQ(vm_q.msg[0].hSocket, -1) << c.name;
    }
}

// The server goes away in the middle of the attachment: the send fails, the
// mail fails, and the process (SIGPIPE not ignored) goes on.
TEST_F(LegacySmtp, ServerClosingDuringDataFailsTheMailOnly)
{
    // More than the two sides' socket buffers hold: a send meets the closed
    // connection.
    write_msg(17, voice(6000000, 3));
    ScriptedPeer p(PORT);
    p.replies["EHLO"] = "250 peer\r\n";
    p.drop_after_data_bytes = 3000;
    p.start();
    ASSERT_EQ(voice_message_queue(make_entry(PORT)), 0);
    EXPECT_EQ(process_email_send(), 1);
    p.stop();
    EXPECT_EQ(p.sessions(), 1);
    EXPECT_EQ(vm_q_is_running(), 0);   // one attempt: the entry has left the queue
    const std::string out = printed();
    EXPECT_NE(out.find("smtp_SendFileDataBlock - send error"), std::string::npos);
    EXPECT_NE(out.find("e-mail sent : failed(0),  del : 0, msgno : 17\r\n"), std::string::npos);
}
} // namespace

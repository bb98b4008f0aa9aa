// The console's mail test: nothing is built in, so without a test server
// set it queues nothing; with one it queues its copies with the settings'
// values, as many as the ring holds.
#include "mail_fixture.h"

using namespace mail_test;

namespace {

class MailTest : public MailFixture {};

TEST_F(MailTest, WithoutAServerNothingIsQueued)
{
    orz_smtp_test(17, 1, 1, 1, "pw");
    orz_smtp_test(17, 0, 1, 1, "pw");
    EXPECT_EQ(0, vm_q_is_running());
}

TEST_F(MailTest, CopiesTowardsTheSettingsServer)
{
    ConfigSetParam("MAILTEST_TLS_SERVER", "10.0.0.5");
    ConfigSetParam("MAILTEST_TLS_TO", "tester@bench.test");
    ConfigSetParam("MAILTEST_TLS_USER", "tester");
    ConfigSetParam("MAILTEST_SENDER", "board@bench.test");
    ConfigSetParam("MAILTEST_MODEL", "Bench PBX 100");
    orz_smtp_test(33, 2, 1, 0, "secret");
    ASSERT_EQ(200u, vm_q.tail.load());
    const vm_q_msg &m = vm_q.msg[199];
    EXPECT_EQ(2, m.security);
    EXPECT_EQ(htons(587), m.server.sin_port);
    EXPECT_EQ(inet_addr("10.0.0.5"), m.server.sin_addr.s_addr);
    EXPECT_STREQ("tester@bench.test", m.addr.to);
    EXPECT_STREQ("tester", m.addr.usr_id);
    EXPECT_STREQ("secret", m.addr.passwd);
    EXPECT_STREQ("board@bench.test", m.snd.addr);
    EXPECT_STREQ("bench.test", m.snd.domain);
    EXPECT_STREQ("Bench PBX 100", m.addr.system);
    EXPECT_EQ(33, m.minfo.msg_no);
    EXPECT_EQ(1, m.minfo.attach);
    EXPECT_EQ(0x1A3u, m.sta.callee);
    EXPECT_EQ(-1, m.hSocket);

    // Twenty iterations count as nine: 1,800 copies, of which the ring
    // takes what is left of its 1,499 places.
    ConfigSetParam("MAILTEST_SERVER", "10.0.0.6");
    orz_smtp_test(34, 0, 0, 20, "");
    EXPECT_EQ(1499u, vm_q.tail.load());
    EXPECT_EQ(0, vm_q.msg[1498].security);
    EXPECT_EQ(htons(25), vm_q.msg[1498].server.sin_port);
}

} // namespace

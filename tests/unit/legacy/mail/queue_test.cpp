// The older build's queue and worker: order 0xAD read without the newer
// elements, 100 entries of which 99 wait, the 5-idle-channel gate, one
// attempt per mail, and the queue print without the password.
#include "legacy_mail.h"
#include "control/regstate.h"
#include "channel/chanrec.h"

#include "control/boardorders.h"
#include "control/startup.h"
#include "runtime/netident.h"

using namespace legacy_mail_test;

namespace {
constexpr u16 PORT = 2632;

// One information element as it stands in an order: identifier, length, value. The length is a
// single byte, so a value above 255 bytes would wrap it and the list would no longer parse.
Bytes ie(u8 id, const Bytes &v)
{
    Bytes b {id, u8(v.size())};
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

// The bytes of the string without its closing NUL; the element's length byte alone marks where the
// text ends.
Bytes text(const char *s)
{
    return Bytes(s, s + std::strlen(s));
}

// Code 0xAD, the length field (IE list + 3), one byte not read, the message
// number, the IE list.
Bytes order_ad(u16 msg, const Bytes &ies)
{
    // Refusing message 18 below uses one element of 4 value bytes, 6 bytes in all: the length is 6
    // + 3 = 9, and the order starts AD 00 09 00 00 12. The 3 covers the unread byte and the two
    // number bytes.
    Bytes o {0xAD, u8((ies.size() + 3) >> 8), u8(ies.size() + 3), 0, u8(msg >> 8), u8(msg)};
    o.insert(o.end(), ies.begin(), ies.end());
    return o;
}

class LegacyQueue : public LegacyMail {
protected:
    void SetUp() override
    {
        LegacyMail::SetUp();
        set_own_ip(htonl(0x7F000002));
        set_own_netmask(htonl(0xFF000000));
        set_router_ip(0);
    }
};

TEST_F(LegacyQueue, NewerElementsAreNotRead)
{
    Bytes ies;
    // Ports 0x09DD (2525) and 0x09DE (2526) differ by one, so the port found in the entry tells
    // which of the elements 0x18 and 0x1E was read.
    for (const Bytes &e : {ie(1, {0x00, 0xC8, 0x00, 0x00, 0x02, 0xAA}), ie(9, text("box200@bench.test")),
                           ie(8, {0x7F, 0x00, 0x00, 0x01}), ie(0x18, {0x09, 0xDD}), ie(0x1E, {0x09, 0xDE}),
                           ie(0x1D, {0x01}), ie(0x1F, text("other@sender.test")), ie(0x20, {0x01}),
                           ie(0x12, text("box200")), ie(0x13, text("secret"))})
        ies.insert(ies.end(), e.begin(), e.end());
    Bytes o = order_ad(17, ies);
    // Drops what was printed so far, so that the fixed offsets below count from the order's own
    // output.
    printed();
    rumo_ums_send_msg(3, o.data());
    ASSERT_EQ(vm_q.tail.load(), 1u);
    const vm_q_msg &m = vm_q.msg[0];
    EXPECT_EQ(ntohs(m.server.sin_port), 2525);   // IE 0x18 alone
    EXPECT_EQ(ntohl(m.server.sin_addr.s_addr), 0x7F000001u);
    EXPECT_EQ(m.minfo.msg_no, 17);
    EXPECT_EQ(m.minfo.ch, 3);
    // Element 1 holds two numbers: 0x00C8 is 200, and the four bytes after it give 0x2AA.
    EXPECT_EQ(m.sta.pcallee, 200);
    EXPECT_EQ(m.sta.callee, 0x2AAu);
    EXPECT_STREQ(m.addr.to, "box200@bench.test");
    const std::string out = printed();
    // Without a leading line end: the tick count comes first.
    ASSERT_GT(out.size(), 6u);
    EXPECT_EQ(out.substr(6, 51), " smtp-h03> show queued voice message information.\r\n");
    EXPECT_NE(out.find("vm_q.msg[0].server.sin_port   = 2525\r\n"), std::string::npos);
    EXPECT_NE(out.find("vm_q.msg[0].addr.usr_id       = box200\r\n"), std::string::npos);
    EXPECT_NE(out.find("vm_q.msg[0].addr.passwd       = ****\r\n"), std::string::npos);
    // Searches the whole print, so a password shown on some other line fails too.
    EXPECT_EQ(out.find("secret"), std::string::npos);
}

TEST_F(LegacyQueue, HundredEntriesNinetyNineWait)
{
    const vm_q_msg e = make_entry(PORT);
    for (int i = 0; i < 99; i++)
        ASSERT_EQ(voice_message_queue(e), 0) << i;
    // With head at 0 the tail stands at 99; a further entry would bring it round to 0, where a
    // full queue would look like an empty one.
    EXPECT_EQ(voice_message_queue(e), -1);
    // The order's trace when it is refused, without a leading line end;
    // it follows the mail trace switch.
    set_trace_switch(TR_MAIL, 0);
    printed();
    Bytes o = order_ad(18, ie(8, {0x7F, 0x00, 0x00, 0x01}));
    rumo_ums_send_msg(2, o.data());
    EXPECT_EQ(printed(), "");
    set_trace_switch(TR_MAIL, 1);
    rumo_ums_send_msg(2, o.data());
    const std::string out = printed();
    ASSERT_GT(out.size(), 6u);
    EXPECT_EQ(out.substr(6), " smtp-h02> voice message queueing failed!! : queue full \r\n");
    set_trace_switch(TR_MAIL, 0);
    EXPECT_EQ(vm_q.tail.load(), 99u);
}

TEST_F(LegacyQueue, SpareEntryStartsClosed)
{
    // A pattern that is neither 0 nor -1 shows that the call itself sets the fields, whatever was
    // there before.
    std::memset(static_cast<void *>(&g_vmsg), 0x5A, sizeof g_vmsg);
    csmtp_init_g_vmsg();
    // Closed is -1, since 0 is a valid descriptor.
    EXPECT_EQ(g_vmsg.hSocket, -1);
    EXPECT_EQ(g_vmsg.mfile.usr.fd, -1);
    EXPECT_EQ(g_vmsg.mfile.pre.fd, -1);
    EXPECT_EQ(g_vmsg.minfo.msg_no, 0);
    EXPECT_EQ(g_vmsg.addr.to[0], 0);
}

TEST_F(LegacyQueue, FiveIdleChannelsAreEnoughAndNothingIsTriedTwice)
{
    write_msg(17, voice(300, 1));
    ScriptedPeer p(PORT);
    p.replies["EHLO"] = "250 peer\r\n";
    p.replies["RCPT"] = "550 no such box\r\n";
    p.start();
    ASSERT_EQ(voice_message_queue(make_entry(PORT)), 0);
    for (int i = 0; i < 4; i++)
        chan_rec(i).state = CH_RECORDING;   // 4 idle
    // Four of 8 channels are idle, one too few, and the entry stays queued for the calls below.
    EXPECT_EQ(process_email_send(), 0);
    g_bDownloading = 1;
    chan_rec(3).state = CH_IDLE;            // 5 idle, but a download runs
    EXPECT_EQ(process_email_send(), 0);
    g_bDownloading = 0;
    printed();
    // The result 1 says that a mail was attempted, not that it arrived: the peer refuses its
    // recipient.
    EXPECT_EQ(process_email_send(), 1);
    EXPECT_EQ(vm_q_is_running(), 0);
    EXPECT_EQ(process_email_send(), 0);
    p.stop();
    EXPECT_EQ(p.sessions(), 1);
    EXPECT_NE(printed().find(" smtp-h00> e-mail sent : failed(0),  del : 0, msgno : 17\r\n"), std::string::npos);
}

TEST_F(LegacyQueue, LostRegistrationEmptiesTheQueueAfterAMail)
{
    write_msg(17, voice(300, 1));
    ScriptedPeer p(PORT);
    p.replies["EHLO"] = "250 peer\r\n";
    p.start();
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(voice_message_queue(make_entry(PORT)), 0);
    // Cleared before the call, yet the first mail still goes out: the loss takes effect after a
    // mail and discards the two entries behind it.
    reg_state().cadence_set = 0;
    printed();
    EXPECT_EQ(process_email_send(), 1);
    p.stop();
    EXPECT_EQ(vm_q_is_running(), 0);
    const std::string out = printed();
    EXPECT_NE(out.find("e-mail sent : success(1),  del : 0, msgno : 17\r\n"), std::string::npos);
    EXPECT_NE(out.find(" smtp-h> REGISTRATION ERROR - INIT VM_Q!!\r\n"), std::string::npos);
}
} // namespace

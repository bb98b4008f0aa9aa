// The older build's range deletions: the end of a range left out, user
// greetings and mailed or played messages deleted too, and orders run only
// while all 8 channels are idle and nothing downloads.
#include "legacy_mail.h"
#include "channel/chanrec.h"

#include "channel/mailq.h"
#include "control/devices.h"
#include "mail/mdq.h"

using namespace legacy_mail_test;

namespace {
class LegacyDeletion : public LegacyMail {
protected:
    void SetUp() override
    {
        LegacyMail::SetUp();
        mail_bind_hooks();
        md_q.head = 0;
        md_q.tail = 0;
    }

    // Message num for station text callee, with its own preamble.
    void msg(u16 num, const char *callee, u8 flag = 0, const std::string &dir = "/mnt/nand1/msg")
    {
        const std::string pre = dir + "/" + std::to_string(num) + ".pre";
        spill(path(dir + "/" + std::to_string(num) + ".usr"), usr_header(callee, pre.c_str(), flag) + voice(300, 1));
        spill(path(pre), voice(50, 1));
    }
    bool has(u16 num, const std::string &dir = "/mnt/nand1/msg")
    {
        return access(path(dir + "/" + std::to_string(num) + ".usr").c_str(), F_OK) == 0;
    }
    bool has_pre(u16 num, const std::string &dir = "/mnt/nand1/msg")
    {
        return access(path(dir + "/" + std::to_string(num) + ".pre").c_str(), F_OK) == 0;
    }
    // One order queued the way the voice channel engine queues it, and run.
    void run(u16 first, u16 last)
    {
        ASSERT_EQ(channel_mail().delete_operation_maint(4, first, last, 0), 0);
        ASSERT_EQ(process_md_q(), 1);
    }
};

TEST_F(LegacyDeletion, RangeLeavesOutItsLastStation)
{
    msg(1, "200");
    msg(2, "201");
    msg(3, "202", 0, "/mnt/nand2");
    msg(4, "199");
    msg(5, "2010");
    run(200, 202);
    EXPECT_FALSE(has(1));
    EXPECT_FALSE(has_pre(1));
    EXPECT_FALSE(has(2));
    EXPECT_TRUE(has(3, "/mnt/nand2"));
    EXPECT_TRUE(has(4));
    EXPECT_TRUE(has(5));
}

TEST_F(LegacyDeletion, OneStationAndAnEmptyRange)
{
    msg(1, "200");
    msg(2, "201");
    run(201, 200);   // last below first: nothing
    EXPECT_TRUE(has(1));
    EXPECT_TRUE(has(2));
    run(200, 201);   // one station past the end: 200 alone
    EXPECT_FALSE(has(1));
    EXPECT_TRUE(has(2));
    run(201, 201);
    EXPECT_FALSE(has(2));
}

TEST_F(LegacyDeletion, GreetingsMailsAndChannelsDoNotKeepAMessage)
{
    msg(1, "200", 1);   // a user greeting of 200
    msg(2, "200");      // being mailed
    msg(3, "200");      // waiting in the mail queue
    msg(4, "200");      // played on a channel
    vm_q_msg e = make_entry(2634);
    e.minfo.msg_no = 2;
    ASSERT_EQ(voice_message_queue(e), 0);
    e.minfo.msg_no = 3;
    ASSERT_EQ(voice_message_queue(e), 0);
    chan_rec(5).msg_num = 4;
    run(200, 200);
    for (u16 n = 1; n <= 4; n++)
        EXPECT_FALSE(has(n)) << n;
    // The mails stay queued: they fail on their missing files.
    EXPECT_EQ(vm_q.tail.load(), 2u);
}

TEST_F(LegacyDeletion, OrdersWaitForAllChannelsIdleAndNoDownload)
{
    msg(1, "200");
    ASSERT_EQ(delete_operation_maint(200, 200, 0), 0);
    chan_rec(2).state = CH_PLAYING;   // 7 idle
    EXPECT_EQ(process_md_q(), 0);
    EXPECT_TRUE(has(1));
    chan_rec(2).state = CH_IDLE;
    g_bDownloading = 1;
    EXPECT_EQ(process_md_q(), 0);
    EXPECT_TRUE(has(1));
    g_bDownloading = 0;
    EXPECT_EQ(process_md_q(), 1);
    EXPECT_FALSE(has(1));
    EXPECT_EQ(process_md_q(), 0);
}

TEST_F(LegacyDeletion, MailsGoOutWhileADeletionWaits)
{
    // Seven idle channels hold the deletion back, not the mail.
    write_msg(17, voice(300, 1));
    ScriptedPeer p(2635);
    p.replies["EHLO"] = "250 peer\r\n";
    p.start();
    ASSERT_EQ(delete_operation_maint(300, 300, 0), 0);
    ASSERT_EQ(voice_message_queue(make_entry(2635)), 0);
    chan_rec(0).state = CH_RECORDING;
    EXPECT_EQ(process_md_q(), 0);
    EXPECT_EQ(process_email_send(), 1);
    p.stop();
    EXPECT_TRUE(p.saw("DATA"));
    EXPECT_NE(md_q.head.load(), md_q.tail.load());
}

TEST_F(LegacyDeletion, ThirtiethOrderIsRefused)
{
    for (int i = 0; i < 29; i++)
        ASSERT_EQ(delete_operation_maint(200, 200, 0), 0) << i;
    printed();
    EXPECT_EQ(delete_operation_maint(200, 200, 0), -1);
    EXPECT_NE(printed().find(" md> MD_Q is FULL!!\r\n"), std::string::npos);
}
} // namespace

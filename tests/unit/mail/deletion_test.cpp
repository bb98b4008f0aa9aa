// Range deletions: the stations compared exactly, user greetings kept, a
// message a channel holds or a mail under way attaches left alone, a
// waiting mail of a deleted message skipped, the 600-station cut, the
// ring's gates and the watchdog as it was found.
#include "channel/chanrec.h"
#include "channel/mailq.h"
#include "control/devices.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "mail/mdq.h"
#include "mail/worker.h"
#include "mail/worker_impl.h"
#include "mail_fixture.h"
#include "tests/unit/starved.h"
#include "web/web.h"

#include <mutex>
#include <thread>

using namespace mail_test;

namespace {
constexpr u16 PORT = 2527;

class Deletion : public MailFixture {
protected:
    void SetUp() override
    {
        MailFixture::SetUp();
        mail_bind_hooks();
        reg_state().callid_set = 1;
        reg_state().cadence_set = 1;
        g_bDownloading = 0;
        md_q.head = 0;
        md_q.tail = 0;
        for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) {
            chan_rec(k).state = CH_IDLE;
            chan_rec(k).msg_num = 0;
        }
    }

    // Message num for station text callee, with its own preamble.
    void msg(u16 num, const char *callee, u8 flag = 0, const std::string &dir = "/mnt/nand1/msg")
    {
        const std::string pre = dir + "/" + std::to_string(num) + ".pre";
        std::string all = usr_header(callee, pre.c_str(), flag) + voice(300, u8(num));
        spill(path(dir + "/" + std::to_string(num) + ".usr"), all);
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
};

TEST_F(Deletion, OneStationExactly)
{
    msg(1, "200");
    msg(2, "2001");
    msg(3, "20");
    msg(4, "200", 1);   // a user greeting of 200
    msg(5, "200", 0, "/mnt/nand2");
    msg(6, "201");
    ASSERT_EQ(0, delete_operation_maint(0, 200, 200, 0));
    EXPECT_EQ(1, process_md_q());
    EXPECT_FALSE(has(1));
    EXPECT_FALSE(has_pre(1));
    EXPECT_TRUE(has(2));
    EXPECT_TRUE(has(3));
    EXPECT_TRUE(has(4));
    EXPECT_FALSE(has(5, "/mnt/nand2"));
    EXPECT_FALSE(has_pre(5, "/mnt/nand2"));
    EXPECT_TRUE(has(6));
    EXPECT_EQ(0, get_delete_status());
}

TEST_F(Deletion, RangesAndTheirLimits)
{
    msg(1, "199");
    msg(2, "200");
    msg(3, "799");
    msg(4, "800");
    // 200 to 1,199: only the first 600 stations (200..799) are compared.
    ASSERT_EQ(0, delete_operation_maint(0, 200, 1199, 0));
    EXPECT_EQ(1, process_md_q());
    EXPECT_TRUE(has(1));
    EXPECT_FALSE(has(2));
    EXPECT_FALSE(has(3));
    EXPECT_TRUE(has(4));
    // Last below first: nothing.
    ASSERT_EQ(0, delete_operation_maint(0, 200, 199, 0));
    EXPECT_EQ(1, process_md_q());
    EXPECT_TRUE(has(1));
    EXPECT_TRUE(has(4));
}

TEST_F(Deletion, AChannelsMessageAtTheMailHeadIsNotMarkedForTheMail)
{
    msg(17, "200");
    chan_rec(2).msg_num = 17;
    chan_rec(2).msg_type = MSG_TYPE_USER;   // the channel holds a user message
    vm_q_msg e = entry(PORT);
    ASSERT_EQ(0, voice_message_queue(e));
    ASSERT_EQ(0, delete_operation_maint(0, 200, 200, 0));
    EXPECT_EQ(1, process_md_q());
    EXPECT_TRUE(has(17));
    EXPECT_EQ(0, vm_q.msg[0].minfo.del);
}

TEST_F(Deletion, HeldMessagesStayAndWaitingMailsAreSkipped)
{
    msg(17, "200");   // at the head of the mail queue: mailed, then deleted by the mail
    msg(18, "200");   // waiting in the mail queue: deleted now, its mail skipped
    msg(19, "200");   // held by channel 3
    msg(20, "300");
    write_msg(99, voice(10, 1), "empty", "300");
    chan_rec(3).msg_num = 19;
    chan_rec(3).msg_type = MSG_TYPE_USER;   // the channel holds a user message
    for (u16 n : {17, 18}) {
        vm_q_msg e = entry(PORT);
        e.minfo.msg_no = n;
        ASSERT_EQ(0, voice_message_queue(e));
    }
    ASSERT_EQ(0, delete_operation_maint(0, 200, 200, 0));
    EXPECT_EQ(1, process_md_q());
    EXPECT_TRUE(has(17));
    EXPECT_TRUE(has_pre(17));
    EXPECT_FALSE(has(18));
    EXPECT_TRUE(has(19));
    EXPECT_TRUE(has(20));
    EXPECT_EQ(1, vm_q.msg[0].minfo.del);
    EXPECT_EQ(1, vm_q.msg[1].minfo.cancel);

    ScriptedPeer peer(PORT);
    peer.start();
    EXPECT_EQ(1, process_email_send());
    EXPECT_FALSE(has(17));
    EXPECT_FALSE(has_pre(17));
    EXPECT_EQ(1, process_email_send());   // 18's mail: skipped
    peer.stop();
    EXPECT_EQ(1, peer.sessions());
}

// The flag that holds the e-mail worker back is up while a range deletion
// runs: seen while the deletion waits inside, asking the running mail queue
// about a message under the head lock that the test holds.
TEST_F(Deletion, TheFlagIsUpWhileADeletionRuns)
{
    msg(18, "200");
    ASSERT_EQ(0, voice_message_queue(entry(PORT)));   // message 17's mail: the queue runs
    ASSERT_EQ(0, delete_operation_maint(0, 200, 200, 0));
    ASSERT_EQ(0, get_delete_status());
    std::thread deletion;
    {
        VmQHeadState state;
        const std::unique_lock<std::mutex> head = vm_q_hold_head(&state);
        deletion = std::thread([] { process_md_q(); });
        test_time::Deadline deadline(5000);
        while (!get_delete_status() && !deadline.passed())
            usleep(1000);
        EXPECT_EQ(1, get_delete_status());
        EXPECT_TRUE(has(18));
    }
    deletion.join();
    EXPECT_EQ(0, get_delete_status());
    EXPECT_FALSE(has(18));
}

TEST_F(Deletion, DeleteAllThroughTheQueue)
{
    msg(1, "200");
    msg(2, "300", 0, "/mnt/nand2");
    msg(3, "400");
    chan_rec(0).msg_num = 3;
    chan_rec(0).msg_type = MSG_TYPE_USER;   // the channel holds a user message
    rumo_delete_all_usr(0, nullptr);
    EXPECT_EQ(1, process_md_q());
    EXPECT_FALSE(has(1));
    EXPECT_FALSE(has_pre(1));
    EXPECT_FALSE(has(2, "/mnt/nand2"));
    EXPECT_TRUE(has(3));
}

TEST_F(Deletion, StationOrderElements)
{
    msg(1, "200");
    msg(2, "201");
    msg(3, "202");
    // Order 0xB1: IE 21 first station, IE 22 last station.
    u8 order[] = {0xB1, 0, 8, 21, 2, 0, 200, 22, 2, 0, 201};
    del_msg_of_station(0, order);
    u8 zero[] = {0xB1, 0, 8, 21, 2, 0, 0, 22, 2, 0, 201};
    del_msg_of_station(0, zero);
    u8 short_ie[] = {0xB1, 0, 7, 21, 1, 200, 22, 2, 0, 201};
    del_msg_of_station(0, short_ie);
    EXPECT_EQ(1u, md_q.tail.load());
    EXPECT_EQ(1, process_md_q());
    EXPECT_FALSE(has(1));
    EXPECT_FALSE(has(2));
    EXPECT_TRUE(has(3));
}

TEST_F(Deletion, RingGatesAndLimits)
{
    for (int i = 0; i < 29; i++)
        ASSERT_EQ(0, delete_operation_maint(0, 500, 500, 0)) << i;
    EXPECT_EQ(-1, delete_operation_maint(0, 500, 500, 0));
    g_bDownloading = 1;
    EXPECT_EQ(0, process_md_q());
    g_bDownloading = 0;
    EXPECT_EQ(1, process_md_q());
    EXPECT_EQ(1u, md_q.head.load());
    reg_state().callid_set = 0;   // registration lost: the rest goes
    EXPECT_EQ(1, process_md_q());
    EXPECT_EQ(md_q.tail.load(), md_q.head.load());
}

TEST_F(Deletion, WatchdogAsItWasFound)
{
    for (u8 before : {0, 1}) {
        set_watchdog_switch(before);
        ASSERT_EQ(0, delete_operation_maint(0, 500, 500, 0));
        EXPECT_EQ(1, process_md_q());
        EXPECT_EQ(before, watchdog_switch());
    }
}

TEST_F(Deletion, WorkerThreadCarriesOutOrders)
{
    msg(1, "200");
    ASSERT_EQ(0, create_thread_for_md_q(nullptr));
    EXPECT_EQ(-1, create_thread_for_md_q(nullptr));
    ASSERT_EQ(0, delete_operation_maint(0, 200, 200, 0));
    for (int i = 0; i < 500 && has(1); i++)
        usleep(10000);
    EXPECT_FALSE(has(1));
    clear_md_q_thread();
    EXPECT_EQ(0, md_worker_active());
}

} // namespace

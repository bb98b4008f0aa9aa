// A board root of its own, the GPIO device and the main loop's queues.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/gpio.h"
#include "board/paths.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/devices.h"
#include "control/devstate.h"
#include "control/dispatch.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "control/startup.h"
#include "control/upper.h"
#include "runtime/trace.h"
#include "tests/tmpdir.h"

// Gives each test a fresh board under a temporary root: SetUp makes the directories, opens the
// GPIO device and both queues, and sets the shared control state to known values. A test then
// queues an order with PostOrder, lets message_service work through Tick, and collects the replies
// with SentMessages. A derived SetUp has to call this one first, since those helpers use the
// handles it opens. The destructor removes the root.
class BoardFixture : public ::testing::Test {
protected:
    std::string root;
    i32 post = -1;      // posts call-server orders to APP_MAIN
    i32 events = -1;    // takes what the board sends on PROT_TX

    ~BoardFixture() override
    {
        // root stays empty if SetUp never made a directory, and then there is nothing to remove.
        if (!root.empty()) {
            test_tmp::remove(root);
        }
    }

    void SetUp() override
    {
        root = test_tmp::make("vmb-control-");
        ASSERT_FALSE(root.empty());
        for (const char *d : {"/home", "/var", "/var/bench", "/dev", "/etc", "/tmp", "/mnt"})
            mkdir((root + d).c_str(), 0755);
        board_set_root(root);
        _InitGpio();
        ASSERT_GE(gpio_fd(), 0);

        ASSERT_EQ(ptMsgQInitialize(), 0);
        // The board receives on APP_MAIN and sends on PROT_TX; post and events are the opposite
        // ends, held by the test.
        main_state().queue_id[APP_MAIN] = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
        ASSERT_GE(main_state().queue_id[APP_MAIN], 0);
        post = ptMsgQOpen(APP_MAIN, PT_MSGQ_SND, 0);
        events = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV_NB, 1);
        main_state().queue_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
        ASSERT_GE(post, 0);
        ASSERT_GE(events, 0);
        ASSERT_GE(main_state().queue_id[PROT_TX], 0);

        snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");
        set_trace_switch(TR_CALLS, 0);
        set_trace_switch(TR_MESSAGES, 0);
        g_bDownloading = 0;
        reg_state().callid_set = 0;
        reg_state().cadence_set = 0;
        dev_state().link_status = 1;
        set_watchdog_switch(0);
        reg_state().retry_ticks = 1000000;   // no registration attempt unless a test wants one
        set_second_ticks(0);
        main_state().clear_rx_ch = 0;
        memset(callid_state().call_id, 0, sizeof callid_state().call_id);
        // The channel records, where the voice channels are bound.
        if (g_ctlUpper.channels_init)
            g_ctlUpper.channels_init();
    }

    // Queues a call-server message as the receive path does.
    void PostOrder(const std::vector<u8> &callid, u8 code, const std::vector<u8> &ies)
    {
        // Call id {1,2,3,4}, code 0x1D and elements {7,1,0} give 01 02 03 04 00 02 1D 00 03 07 01
        // 00.
        std::vector<u8> m(callid);
        m.push_back(0);
        m.push_back(2);
        m.push_back(code);
        // The length goes high byte first: 300 bytes of elements are written as 01 2C.
        m.push_back(static_cast<u8>(ies.size() >> 8));
        m.push_back(static_cast<u8>(ies.size()));
        m.insert(m.end(), ies.begin(), ies.end());
        ASSERT_EQ(ptMsgQSendType3Msg(post, PROT_RX, MPPPCmd, 2, nullptr, 0, m.data(),
                                     static_cast<u32>(m.size())),
                  0);
    }

    // The call-server messages the board sent since the last call.
    std::vector<std::vector<u8>> SentMessages()
    {
        std::vector<std::vector<u8>> out;
        u8 buf[1024];
        while (ptMsgQReceive(events, buf, sizeof buf) > 0) {
            u32 sub = 0;
            const u8 *p1 = nullptr, *p2 = nullptr;
            u16 l1 = 0, l2 = 0;
            // Keeps the second parameter, the call-server message, and copies it before buf is
            // reused. A message that does not parse, or has no second parameter, is dropped.
            if (ptMsgQGetParamType3(buf, &sub, &p1, &l1, &p2, &l2) == 0 && p2)
                out.emplace_back(p2, p2 + l2);
        }
        return out;
    }

    void Tick(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            // The count moves before the service, so from 0 Tick(3) serves ticks 1, 2 and 3. SetUp
            // does not reset this counter.
            set_timer_ticks(timer_ticks() + 1);
            message_service();
        }
    }
};

// Channel tests without the DSP, in both programs: a board root of their
// own with the voice volumes, the GPIO device, the call-server send queue
// (to read the events the board sends) and the console's print driver.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/paths.h"
#include "channel/chanrec.h"
#include "channel/record.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl.h"
#include "runtime/lineif.h"
#include "tests/tmpdir.h"
#include "tests/unit/channel/board_out.h"

class ChanStore : public ::testing::Test {
protected:
    std::string root;
    i32 events = -1;

    // A fresh temporary root named after prefix, with dirs below it, and a
    // print buffer of print bytes.
    void SetUpStore(const char *prefix, std::initializer_list<const char *> dirs, u32 print)
    {
        root = test_tmp::make(prefix);
        ASSERT_FALSE(root.empty());
        for (const char *d : dirs)
            mkdir((root + d).c_str(), 0755);
        board_set_root(root);
        setenv("VMB_BOARD_ROOT", root.c_str(), 1);
        _InitGpio();
        ASSERT_EQ(ptMsgQInitialize(), 0);
        events = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV_NB, 1);
        main_state().queue_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
        snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");
        LI_PrnInitialize(0);
        ASSERT_EQ(LI_OpenPrint(0, 0, print, 1), 0);
    }
    void TearDown() override
    {
        LI_ClosePrint(0);
        if (!root.empty())
            test_tmp::remove(root);
    }

    // Free space the bench reports for the two volumes.
    void space(u32 kb1, u32 kb2)
    {
        std::ofstream f(root + "/var/bench/freekb");
        f << "/mnt/nand1/msg " << kb1 << "\n/mnt/nand2 " << kb2 << "\n";
    }
    std::string file(const std::string &p)
    {
        std::ifstream f(root + p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void put(const std::string &p, const std::string &bytes = "x") { std::ofstream(root + p, std::ios::binary) << bytes; }
    std::string console() { return console_text(); }
    // Calls f(call id, code, data) for each event the board sent since the
    // last call.
    template <class F> void take_sent(F f) { take_events(events, f); }
};

// The record tests: every channel connected (the DSP itself is not asked)
// with 20 ms packets of 160 bytes, both volumes with room.
class ChanRecord : public ChanStore {
protected:
    void SetUp() override
    {
        SetUpStore("vmb-rec-", {"/var", "/var/bench", "/dev", "/etc", "/tmp", "/mnt", "/mnt/nand1", "/mnt/nand1/msg",
                                "/mnt/nand2", "/home"},
                   65536);
        if (HasFatalFailure())
            return;
        space(50000, 50000);
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
            init_channel(ch);
            chan_set_conn_id(ch, ch);   // connected; the DSP itself is not asked here
            chan_rec(ch).packet_interval = 20;
            chan_rec(ch).frame_len = 160;
        }
        store_set_mem_full(0);
    }
    void TearDown() override
    {
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++)
            if (chan_rec(ch).fd >= 0) close(chan_rec(ch).fd);
        ChanStore::TearDown();
    }

    bool exists(const std::string &p) { return access((root + p).c_str(), F_OK) == 0; }
    // (code, data) of the events the board sent since the last call.
    std::vector<std::pair<u8, std::vector<u8>>> sent()
    {
        std::vector<std::pair<u8, std::vector<u8>>> out;
        take_sent([&](u32, u8 code, std::vector<u8> data) { out.push_back({code, std::move(data)}); });
        return out;
    }
    // One voice-data indication as the DSP library hands it over (FIFO
    // form): head, three words, frame header, data.
    void indicate(u8 ch, const std::vector<u8> &data, u16 fc = 0x9402, int lengthField = -1, int cmdLen = -1)
    {
        std::vector<u8> f;
        if (fc == 0x9403 && data.size() == 8) {
            f = {16, 0, 3, 2, 0x03, 0x94, 0, 0};
            f.insert(f.end(), data.begin(), data.end());
        } else {
            const u16 L = lengthField >= 0 ? (u16)lengthField : (u16)data.size();
            f = {0, 0, 3, 2, (u8)fc, (u8)(fc >> 8), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, (u8)L, (u8)(L >> 8)};
            f.insert(f.end(), data.begin(), data.end());
            f[0] = (u8)(cmdLen >= 0 ? cmdLen : (int)f.size());
        }
        while (f.size() % 4) f.push_back(0);
        SGtlMsg m{3, (u16)f.size(), ch, 0, (u32)f.size(), f.data()};
        write_msg_buf(ch, ch, &m);
    }
    std::vector<u8> pattern(u32 from, u32 n)
    {
        std::vector<u8> v(n);
        for (u32 i = 0; i < n; i++) v[i] = (u8)((from + i) * 7 + 3);
        return v;
    }
    void order(void (*h)(u8, u8 *), u8 ch, std::vector<u8> body)
    {
        std::vector<u8> o = {0, (u8)(body.size() >> 8), (u8)body.size()};
        o.insert(o.end(), body.begin(), body.end());
        h(ch, o.data());
        // A stop ends beside its caller: the test looks once it has ended.
        channel_settle(ch);
    }
};

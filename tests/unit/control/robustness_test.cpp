// Malformed orders: every handled code with random element lists and
// length fields that run past the datagram. Under the sanitizers any read
// outside the message shows.
#include "fixture.h"

#include <random>

#include "board/reboot.h"
#include "runtime/config.h"

namespace {

struct Rebooted {};
void FakeReboot() { throw Rebooted{}; }

class RandomOrders : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        _InitDev();
        ASSERT_EQ(ConfigParamInit(), 0);
        // DHCP and remote mode: no order may change the identity, so
        // nothing reboots; a reboot would still be caught.
        ConfigSetParam("IF0DHCP", "DHCP");
        ConfigSetParam("IPMODE", "REMOTE");
        ConfigCommit();
        g_bdhcp_mode = 1;
        g_bremote_mode = 1;
        board_set_reboot_hook(FakeReboot);
        for (u32 i = 0; i < 8; i++)
            g_call_id[i] = 0x01010101u * (i + 1);
    }
    void TearDown() override { board_set_reboot_hook(nullptr); }
};

TEST_F(RandomOrders, CrashNothing)
{
    static const u8 codes[] = {0x00, 0x01, 0x02, 0x04, 0x07, 0x08, 0x0A, 0x1D, 0x1E, 0x1F, 0x21,
                               0x22, 0x24, 0x27, 0x42, 0x43, 0x49, 0x70, 0x90, 0x91, 0xA0,
                               0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB,
                               0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
    std::mt19937 rng(20261221);
    u8 q[1024];
    for (int iter = 0; iter < 2500; iter++) {
        const u8 code = codes[rng() % sizeof codes];
        std::vector<u8> m(9);
        memcpy(m.data(), &g_call_id[rng() % 8], 4);
        m[4] = static_cast<u8>(rng());
        m[5] = 2;
        m[6] = code;
        // Elements: mostly well formed with random lengths, some garbage.
        const u32 n = rng() % 400;
        while (m.size() - 9 < n) {
            u8 id = static_cast<u8>(rng() % 140);
            if (id == 29)
                id = 30;   // the clock is not set from here
            m.push_back(id);
            if (id < 128) {
                const u8 len = static_cast<u8>(rng() % 24 == 0 ? rng() : rng() % 12);
                m.push_back(len);
                for (u8 k = 0; k < len && m.size() < 9 + n; k++)
                    m.push_back(static_cast<u8>(rng()));
            }
        }
        const u32 claimed = (rng() % 3 == 0) ? rng() % 0x10000 : n;
        m[7] = static_cast<u8>(claimed >> 8);
        m[8] = static_cast<u8>(claimed);

        ASSERT_GT(ptMsgQWriteHeaderAll(q, PROT_RX, MPPPCmd, 12 + static_cast<u32>(m.size())), -1);
        ASSERT_GT(ptMsgQWriteParamType3(q, 2, nullptr, 0, m.data(), static_cast<u32>(m.size())), 0u);
        try {
            process_kalip_msg(q);
        } catch (const Rebooted &) {
            ADD_FAILURE() << "order 0x" << std::hex << int(code) << " rebooted the board";
        }
        // Keep the registration state and the queues as a test expects.
        g_bDownloading = 0;
        g_bremote_mode = 1;
        g_bdhcp_mode = 1;
        for (u32 i = 0; i < 8; i++)
            if (g_call_id[i] == 0)
                g_call_id[i] = 0x01010101u * (i + 1);
        if (iter % 16 == 0)
            SentMessages();
    }
}

} // namespace

namespace {

TEST_F(RandomOrders, MalformedQueueMessagesAreDropped)
{
    std::mt19937 rng(77);
    u8 q[1024];
    for (int iter = 0; iter < 3000; iter++) {
        for (u8 &b : q)
            b = static_cast<u8>(rng());
        // Mostly the order's own header, so the parameter readers are reached.
        if (iter % 4 != 0) {
            q[0] = PROT_RX;
            q[1] = MPPPCmd;
        }
        process_kalip_msg(q);
        if (iter % 16 == 0)
            SentMessages();
    }
    SUCCEED();
}

} // namespace

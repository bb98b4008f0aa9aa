// Record-data server on port 7176, driven by TCP clients.
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "tests/unit/ptstack/stack_queues.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
using Clock = std::chrono::steady_clock;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A control message is 12 bytes: magic, 0x10, operation at byte 3, data type at 6, result at 7 and
// a big-endian size at 8 to 11. Size 1024 gives 00 00 04 00.
Bytes ctl(u8 op, u8 type, u32 size, u16 magic = 0xC0DE)
{
    return {(u8)(magic >> 8), (u8)magic, 0x10, op, 0, 0, type, 0,
            (u8)(size >> 24), (u8)(size >> 16), (u8)(size >> 8), (u8)size};
}

// The connection lives as long as the object: the constructor connects, leaving fd at -1 on
// failure, and the destructor closes it, which the server sees as the client going away.
struct Client {
    int fd = -1;
    Client()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(7176);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Client()
    {
        if (fd >= 0)
            close(fd);
    }
    // MSG_NOSIGNAL makes a send on a connection the server has closed fail the check instead of
    // ending the test program with SIGPIPE.
    void send_bytes(const Bytes &b) { ASSERT_EQ((ssize_t)b.size(), send(fd, b.data(), b.size(), MSG_NOSIGNAL)); }
    // One 12-byte reply, or an empty vector on time-out; eof set when closed.
    Bytes reply(int timeout_ms, bool *eof = nullptr)
    {
        Bytes r;
        // One deadline covers the whole reply, so a reply arriving in pieces can't extend the
        // wait.
        auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (r.size() < 12) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p = {fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0)
                return {};
            u8 buf[12];
            // Only the bytes still missing are read, so the start of a following reply stays in
            // the socket for the next call.
            ssize_t n = recv(fd, buf, 12 - r.size(), 0);
            if (n <= 0) {
                if (eof)
                    *eof = true;
                return {};
            }
            r.insert(r.end(), buf, buf + n);
        }
        return r;
    }
    // An empty reply alone may be a mere time-out; eof tells the two apart.
    bool closed_by_server(int timeout_ms)
    {
        bool eof = false;
        Bytes r = reply(timeout_ms, &eof);
        return eof && r.empty();
    }
};

class RecServer : public ::testing::Test {
protected:
    // The whole protocol stack is started, not just the record server, so queues left from earlier
    // tests are removed first.
    void SetUp() override
    {
        remove_stack_queues();
        set_own_ip(htonl(INADDR_LOOPBACK));
        ASSERT_EQ(0, ptKTSProtInitialize(0));
        ASSERT_GE(ptORZRecServerSocket(), 0);
    }
    void TearDown() override { ptKTSProtTerminate(); }
};

// The exchange runs request 0x32 to 0x42, start 0x12 to 0x22, data to 0x24 and finish 0x15 to
// 0x25. A 1 in byte 7 of the answer means accepted.
TEST_F(RecServer, TransferIsCountedAndConfirmed)
{
    Client c;
    ASSERT_GE(c.fd, 0);
    // A control message with a wrong magic is ignored.
    c.send_bytes(ctl(0x32, 1, 1024, 0xBEEF));
    EXPECT_TRUE(c.reply(200).empty());
    // A request split across two reads.
    Bytes req = ctl(0x32, 1, 1024);
    // TCP keeps no message borders, so the server has to collect 12 bytes; the pause makes it
    // likely that the halves arrive in separate reads.
    c.send_bytes(Bytes(req.begin(), req.begin() + 5));
    sleep_ms(50);
    c.send_bytes(Bytes(req.begin() + 5, req.end()));
    Bytes r = c.reply(1000);
    Bytes accepted = ctl(0x42, 1, 1024);
    accepted[7] = 1;
    EXPECT_EQ(accepted, r);
    c.send_bytes(ctl(0x12, 1, 0));
    r = c.reply(1000);
    ASSERT_EQ(12u, r.size());
    EXPECT_EQ(0x22, r[3]);
    EXPECT_EQ(1, r[6]);
    EXPECT_EQ(1, r[7]);
    EXPECT_EQ(0x04, r[10]); // the announced 1024
    EXPECT_EQ(0x00, r[11]);
    // 700 + 324 = 1024 bytes, exactly the announced size, split at a point that is no block
    // border.
    c.send_bytes(Bytes(700, 0xAB));
    c.send_bytes(Bytes(324, 0xCD));
    auto t0 = Clock::now();
    r = c.reply(3000);
    long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    ASSERT_EQ(12u, r.size());
    EXPECT_EQ(0x24, r[3]);
    EXPECT_EQ(1, r[7]);
    EXPECT_EQ(0x04, r[10]); // 1024
    // The confirmation does not follow the last byte at once: it must take at least 900 ms, and
    // reply allows it 3 s.
    EXPECT_GE(ms, 900);
    // Finish: answered, then closed.
    c.send_bytes(ctl(0x15, 0, 0));
    r = c.reply(1000);
    ASSERT_EQ(12u, r.size());
    Bytes fin = ctl(0x25, 0, 0);
    fin[7] = 1;
    EXPECT_EQ(fin, r);
    EXPECT_TRUE(c.closed_by_server(1000));
}

// Each client has its own scope, so it is gone before the next one connects; the server handles
// one client at a time.
TEST_F(RecServer, RefusalsCloseTheConnection)
{
    {
        Client c;
        c.send_bytes(ctl(0x32, 3, 10)); // no such data type
        Bytes r = c.reply(1000);
        ASSERT_EQ(12u, r.size());
        EXPECT_EQ(0x42, r[3]);
        EXPECT_EQ(0, r[7]);
        EXPECT_TRUE(c.closed_by_server(1000));
    }
    {
        Client c;
        c.send_bytes(ctl(0x32, 1, 10));
        ASSERT_EQ(12u, c.reply(1000).size());
        c.send_bytes(ctl(0x12, 2, 0)); // start of another type than requested
        Bytes r = c.reply(1000);
        ASSERT_EQ(12u, r.size());
        EXPECT_EQ(0x22, r[3]);
        EXPECT_EQ(0, r[7]);
        EXPECT_TRUE(c.closed_by_server(1000));
    }
    {
        Client c;
        c.send_bytes(ctl(0x33, 1, 10)); // request of another operation
        // Here the connection ends without any full answer, unlike the two refusals above, which
        // send a result of 0 first.
        EXPECT_TRUE(c.closed_by_server(1000));
    }
}

TEST_F(RecServer, SecondClientWaitsUntilTheFirstVanishes)
{
    // Held by pointer so that the test can close this connection midway while b stays open.
    auto a = std::make_unique<Client>();
    a->send_bytes(ctl(0x32, 2, 2048));
    ASSERT_EQ(12u, a->reply(1000).size());
    Client b;
    // The connect succeeds because the kernel completes it for a listening socket. b's request
    // then waits in the socket until the server turns to it.
    ASSERT_GE(b.fd, 0);
    b.send_bytes(ctl(0x32, 1, 10));
    EXPECT_TRUE(b.reply(300).empty());
    a.reset(); // the first client goes away without a word
    Bytes r = b.reply(1500);
    ASSERT_EQ(12u, r.size());
    EXPECT_EQ(0x42, r[3]);
    EXPECT_EQ(1, r[7]);
}

TEST_F(RecServer, DataAreCountedInBlocksOf512)
{
    Client c;
    c.send_bytes(ctl(0x32, 2, 1000));
    ASSERT_EQ(12u, c.reply(1000).size());
    c.send_bytes(ctl(0x12, 2, 0));
    ASSERT_EQ(12u, c.reply(1000).size());
    c.send_bytes(Bytes(1000, 1));
    // The wait is longer than the 900 ms a confirmation is allowed to take at the least, so a
    // confirmation sent for the incomplete block would normally show up here.
    EXPECT_TRUE(c.reply(1300).empty()); // 512 + 488: the second block is not complete
    // 1000 + 24 = 1024 fills the second block, although only 1000 bytes were announced.
    c.send_bytes(Bytes(24, 1));
    Bytes r = c.reply(2500);
    ASSERT_EQ(12u, r.size());
    EXPECT_EQ(0x24, r[3]);
}

} // namespace

namespace {

// The accept step is called directly with no client connected. It has to return -1 well within 500
// ms and leave no client socket behind.
TEST(RecServerAccept, NoWaitingClientDoesNotBlockTheCaller)
{
    ASSERT_EQ(0, ptORZRecInitialize());
    ASSERT_GE(ptORZRecServerSocket(), 0);
    // A client that went away between the wake-up and the accept leaves
    // nothing to accept: the receive thread must go on at once.
    auto t0 = Clock::now();
    EXPECT_EQ(-1, ptORZRecServerProcess(ptORZRecServerSocket()));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 500);
    EXPECT_EQ(-1, ptORZRecClientSocket());
    ptORZRecTerminate();
}

} // namespace

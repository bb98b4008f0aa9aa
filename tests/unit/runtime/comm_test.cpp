// COMM lines and the socket wrappers under the TCP lines.
#include "lines_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace lines_test;

namespace {

class Comm : public ::testing::Test {
protected:
    PtyRoot root;
    void SetUp() override { COMM_Initialize(0, 0, 0); }
    void TearDown() override
    {
        for (u32 l = 2; l <= 6; l++)
            COMM_Close_Line_IF(l);
    }
};

TEST_F(Comm, FirstFreeUserLine)
{
    struct {
        std::vector<u32> taken;
        // The lowest free line wins, so taking 2 and 4 leaves 3 as the answer; with all five taken
        // it is -3.
        int free;
    } cases[] = {{{}, 2}, {{2, 3}, 4}, {{2, 4}, 3}, {{2, 3, 4, 5, 6}, -3}};
    for (auto &c : cases) {
        CaptureLine cap;
        for (u32 l : c.taken)
            ASSERT_NE(cap.open(l), nullptr);
        EXPECT_EQ(COMM_Get_Line_Free(), c.free);
        // The lines must be free again before the next case, which counts on its own list alone.
        for (u32 l : c.taken)
            COMM_Close_Line_IF(l);
    }
    EXPECT_EQ(COMM_Get_Line_Free(), 2);
}

TEST_F(Comm, UserLineOperationsGetACopyOfThePrivateData)
{
    CaptureLine cap;
    EXPECT_EQ(cap.open(7), nullptr);
    EXPECT_EQ(cap.open(1), nullptr);
    comm_line_ops *ops = cap.open(2);
    ASSERT_NE(ops, nullptr);
    CaptureLine *self = &cap;
    EXPECT_NE(ops->priv, static_cast<void *>(&self));

    cap.input = "q";
    u8 c = 0;
    // Asking for waiting bytes does not consume the 'q', which the next call still reads.
    EXPECT_EQ(COMM_Recv_Bytes(2), 1);
    EXPECT_EQ(COMM_Get_Char(2, &c), 1);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(COMM_Put_Char(2, 'z'), 1);
    EXPECT_EQ(COMM_Put_String(2, reinterpret_cast<const u8 *>("hello"), 5), 5);
    EXPECT_EQ(COMM_printf(2, "n=%d", 42), 4);
    u8 buf[8];
    EXPECT_EQ(COMM_Get_String(2, buf, sizeof buf), 0);
    // Each call arrives as one write, the formatted text included, and not character by character.
    EXPECT_EQ(cap.writes, (std::vector<std::string>{"z", "hello", "n=42"}));
    ASSERT_FALSE(cap.privs.empty());
    // Each operation must be handed the pointer held in the line's own table.
    for (void *p : cap.privs)
        EXPECT_EQ(p, ops->priv);

    COMM_Close_Line_IF(2);
    EXPECT_TRUE(cap.closed);
    EXPECT_EQ(COMM_Get_Line_Free(), 2);
}

TEST_F(Comm, FreeUserLineAnswersWithoutOperations)
{
    u8 c;
    u8 buf[4];
    // A free line has no operations to call, and the fallback codes differ: -1, -51 or 0 depending
    // on the call. A 0 from the string calls thus looks the same as nothing transferred.
    EXPECT_EQ(COMM_Get_Char(3, &c), -1);
    EXPECT_EQ(COMM_Put_Char(3, 'x'), -51);
    EXPECT_EQ(COMM_Get_String(3, buf, 4), 0);
    EXPECT_EQ(COMM_Put_String(3, buf, 4), 0);
    EXPECT_EQ(COMM_Recv_Bytes(3), -1);
    EXPECT_EQ(COMM_Get_Char(9, &c), -1);
    EXPECT_EQ(COMM_Reset_Line_IF(3), 1);
    EXPECT_EQ(COMM_Reset_Line_IF(0), 0);
    EXPECT_EQ(COMM_Get_Parity(0), 0);
    EXPECT_EQ(COMM_Get_Parity(2), -51);
}

TEST_F(Comm, SerialConsoleSettings)
{
    termios t{};
    ASSERT_EQ(tcgetattr(comm_serial_fd(), &t), 0);
    // Compared whole and not by mask, so an extra flag fails too. ICRNL turns a received CR into
    // LF, ONLCR sends LF as CR LF, and the empty local flags mean no echo and no waiting for a
    // full line.
    EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(ICRNL | IXOFF));
    EXPECT_EQ(t.c_oflag, static_cast<tcflag_t>(OPOST | ONLCR));
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST_F(Comm, SerialOutputAndInput)
{
    EXPECT_EQ(COMM_Put_String(0, reinterpret_cast<const u8 *>("ab\n"), 3), 3);
    // Only the low 8 bits are sent: 0x143 becomes 0x43, 'C'. With the LF expanded to two bytes, 5
    // bytes come out in all.
    EXPECT_EQ(COMM_Put_Char(0, 0x143), 0);
    EXPECT_EQ(root.read_until([](const std::string &s) { return s.size() >= 5; }), "ab\r\nC");

    u8 c = 0;
    EXPECT_EQ(COMM_Get_Char(0, &c), -1);
    EXPECT_EQ(COMM_Recv_Bytes(0), -1);
    root.type("x\r");
    // Gives the typed bytes time to cross the pseudo-terminal before the line is asked for them.
    root.read_for(50);
    EXPECT_EQ(COMM_Recv_Bytes(0), 1);   // peeked, held for the next read
    EXPECT_EQ(COMM_Recv_Bytes(0), 1);
    EXPECT_EQ(COMM_Get_Char(0, &c), 1);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(COMM_Get_Char(0, &c), 1);
    EXPECT_EQ(c, '\n');                 // CR arrives as LF
    EXPECT_EQ(COMM_Get_Char(0, &c), -1);
}

TEST_F(Comm, SwitchedOffConsoleLeavesTheLineToThePsu)
{
    COMM_Uart_OnOff(0, 0);
    root.type("p");
    root.read_for(50);
    // The output is dropped, yet the full length is reported, so a caller does not notice that the
    // console is off.
    EXPECT_EQ(COMM_Put_String(0, reinterpret_cast<const u8 *>("0123456789"), 10), 10);
    EXPECT_EQ(COMM_Put_Char(0, 'y'), 0);
    u8 c = 0;
    EXPECT_EQ(COMM_Get_Char(0, &c), -1);
    // 0 here, where a switched-on console without input answers -1.
    EXPECT_EQ(COMM_Recv_Bytes(0), 0);
    u8 buf[4];
    EXPECT_EQ(COMM_Get_String(0, buf, 4), 0);
    EXPECT_EQ(root.read_for(100), "");

    // The byte typed while the console was off was left alone by the console reads above and is
    // still there.
    EXPECT_EQ(COMM_Get_PsuChar(&c), 1);
    EXPECT_EQ(c, 'p');
    EXPECT_EQ(COMM_Get_PsuChar(&c), -1);
    EXPECT_EQ(COMM_Put_PsuChar('k'), 0);
    EXPECT_EQ(root.read_until([](const std::string &s) { return !s.empty(); }), "k");

    COMM_Uart_OnOff(5, 1);   // ignored
    COMM_Uart_OnOff(0, 1);
    COMM_Put_Char(0, 'o');
    EXPECT_EQ(root.read_until([](const std::string &s) { return !s.empty(); }), "o");
}

// The PSU's wait sleeps on the line until a byte comes, its limit passes or
// its wake descriptor turns readable, whichever is first.
TEST_F(Comm, PsuWaitEndsAtAByteTheLimitOrTheWake)
{
    COMM_Uart_OnOff(0, 0);
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    u8 c = 0;
    auto t0 = std::chrono::steady_clock::now();
    // Nothing is typed and the wake is silent, so only the 60 ms limit can end this wait.
    EXPECT_EQ(COMM_Wait_PsuChar(&c, 60, wake), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(60));

    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        root.type("q");
    });
    t0 = std::chrono::steady_clock::now();
    // A limit of -1 waits without end, so the byte typed after 30 ms has to wake it.
    EXPECT_EQ(COMM_Wait_PsuChar(&c, -1, wake), 1);
    EXPECT_EQ(c, 'q');
    typist.join();

    std::thread ringer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // An eventfd takes its increment as exactly 8 bytes.
        u64 one = 1;
        EXPECT_EQ(write(wake, &one, sizeof one), 8);
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(COMM_Wait_PsuChar(&c, 10000, wake), -1);
    // Well below the 10 s limit, which proves that the wake and not the limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // The thread must be done before the descriptor it writes to is closed.
    ringer.join();
    close(wake);
    COMM_Uart_OnOff(0, 1);
}

// Both ends of a loopback TCP connection.
struct TcpPair {
    int server = -1, client = -1, peer = -1;
    TcpPair()
    {
        server = vm_DataSocket();
        // Port 0 lets the system choose a free one, which getsockname reads back for the client.
        // vm_DataBind answers with the socket itself, not 0.
        vm_sockaddr a{AF_INET, 0, INADDR_LOOPBACK};
        EXPECT_EQ(vm_DataBind(server, &a), server);
        vm_DataListen(server, 1);
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(server, reinterpret_cast<sockaddr *>(&sa), &len);
        client = socket(AF_INET, SOCK_STREAM, 0);
        // The listen queue completes the connection before anyone accepts it, so one thread can
        // play both ends.
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        peer = vm_DataAccept(server, nullptr, nullptr);
        vm_DataFcntl(peer, F_SETFL, O_NONBLOCK);
    }
    ~TcpPair()
    {
        for (int fd : {server, client, peer})
            if (fd >= 0)
                close(fd);
    }
};

TEST(Sockets, ReceiveWithoutDataAnswersZero)
{
    TcpPair p;
    char b[8];
    // No data gives 0 and not an error. A closed peer also gives 0, so only vm_DataIsConnected can
    // tell the two apart.
    EXPECT_EQ(vm_DataRecv(p.peer, b, sizeof b, 0), 0);
    ASSERT_EQ(send(p.client, "hi", 2, 0), 2);
    vm_DataSleep(20);
    EXPECT_EQ(vm_DataRecv(p.peer, b, sizeof b, 0), 2);
    EXPECT_EQ(vm_DataSend(p.peer, "ok", 2, 0), 2);
}

TEST(Sockets, ClosedPeerIsNotConnected)
{
    TcpPair p;
    EXPECT_EQ(vm_DataIsConnected(p.peer), 1);
    close(p.client);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another file.
    p.client = -1;
    vm_DataSleep(20);
    char b[8];
    EXPECT_EQ(vm_DataRecv(p.peer, b, sizeof b, 0), 0);
    EXPECT_EQ(vm_DataIsConnected(p.peer), 0);
    EXPECT_EQ(vm_DataIsConnected(p.server), 0);
    EXPECT_GE(vm_DataSend(p.peer, "x", 1, 0), -1);   // no SIGPIPE
}

TEST(Sockets, SelectWaitsInTensOfMilliseconds)
{
    TcpPair p;
    fd_set rd;
    auto wait = [&](u32 ticks) {
        // select rewrites the set and leaves it empty after a timeout, so it is filled anew for
        // each wait.
        FD_ZERO(&rd);
        FD_SET(p.peer, &rd);
        auto t0 = std::chrono::steady_clock::now();
        int r = vm_DataSelect(p.peer + 1, &rd, nullptr, nullptr, ticks);
        EXPECT_EQ(r, 0);
        return std::chrono::steady_clock::now() - t0;
    };
    EXPECT_LT(wait(0), std::chrono::milliseconds(50));
    // 15 ticks are 150 ms; the bound of 140 leaves some room for rounding.
    EXPECT_GE(wait(15), std::chrono::milliseconds(140));
}

} // namespace

// The transfer client's readers of the peer's control connection: whole
// replies out of arbitrary reads (multi-line replies as one) and the data
// port of a 227 reply; and the slot search of the transfer order.
#include "channel/spbackup.h"
#include "mail/transfer.h"
#include "mail_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

using namespace mail_test;

namespace {

// The expected port is -1 where the reply has no valid address group.
struct PasvCase {
    const char *name;
    const char *reply;
    i32 port;
};

class Pasv : public ::testing::TestWithParam<PasvCase> {};

TEST_P(Pasv, DataPort)
{
    EXPECT_EQ(GetParam().port, SpBackup_GetPasvDataPort(GetParam().reply));
}

// The port is the fifth number times 256 plus the sixth: 19 * 256 + 137 = 5001, and 255 * 256 +
// 255 = 65535 is the highest. The row with 1370 guards against reading only three digits, which
// would give 5001 again, and 256 in the fifth place would lead beyond 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Replies, Pasv,
    ::testing::Values(PasvCase{"part_example", "227 Entering Passive Mode (10,0,0,1,19,137)\r\n", 5001},
                      PasvCase{"highest", "227 (255,255,255,255,255,255)", 65535},
                      PasvCase{"no_parenthesis", "227 Entering Passive Mode 10,0,0,1,19,137\r\n", -1},
                      PasvCase{"five_numbers", "227 (10,0,0,1,19)", -1},
                      PasvCase{"trailing_digits", "227 (10,0,0,1,19,1370)", -1},
                      PasvCase{"above_255", "227 (10,0,0,1,256,1)", -1},
                      PasvCase{"not_closed", "227 (10,0,0,1,19,137", -1},
                      PasvCase{"letters", "227 (10,0,0,1,a,137)", -1},
                      PasvCase{"empty_number", "227 (10,,0,1,19,137)", -1}),
    [](const auto &i) { return std::string(i.param.name); });

// Feeds text in reads of `cut` bytes and collects the replies taken.
std::vector<std::string> replies(const std::string &text, size_t cut, std::vector<int> *codes)
{
    // Holds the bytes not yet taken. Nothing here checks the room, so the unfinished rest, the
    // next piece and the closing zero must fit into 1024 bytes.
    char buf[1024];
    u32 len = 0;
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); i += cut) {
        const std::string piece = text.substr(i, cut);
        std::memcpy(buf + len, piece.data(), piece.size());
        len += u32(piece.size());
        buf[len] = 0;
        char one[1024];
        int code;
        // One read can complete several replies, so they are taken until 0 says that no whole one
        // is left; len goes down with each. A negative code ends the collecting.
        while ((code = spbackup_take_reply(buf, &len, one, sizeof one)) != 0) {
            codes->push_back(code);
            if (code < 0)
                return out;
            out.emplace_back(one);
        }
    }
    return out;
}

TEST(Reply, WholeRepliesWhateverTheReads)
{
    // 65 bytes with four replies: one of a single line, one of three lines, one closed by a bare
    // LF and one more. With reads of 64 bytes the first read brings three whole replies and all
    // but the last byte of the fourth; with reads of 1 byte each line end arrives in two parts.
    const std::string text = "220 ready\r\n230-Welcome,\r\n230-board board\r\n230 \r\n226 done\n150 go\r\n";
    for (size_t cut : {1, 2, 5, 11, 64}) {
        std::vector<int> codes;
        const std::vector<std::string> r = replies(text, cut, &codes);
        ASSERT_EQ(4u, r.size()) << cut;
        EXPECT_EQ((std::vector<int> {220, 230, 226, 150}), codes) << cut;
        EXPECT_EQ("230-Welcome,\r\n230-board board\r\n230 \r\n", r[1]) << cut;
        EXPECT_EQ("226 done\n", r[2]) << cut;
    }
    std::vector<int> codes;
    replies("garbage\r\n", 3, &codes);
    EXPECT_EQ((std::vector<int> {-1}), codes);
    codes.clear();
    // The line with "230 " that would close the reply is missing, so it stays pending: neither a
    // reply nor an error is reported.
    EXPECT_TRUE(replies("230-first\r\n230-second", 4, &codes).empty());
    EXPECT_TRUE(codes.empty());
}

// The slots outlive a test, so they are reset before and after each one.
class Slots : public MailFixture {
protected:
    void SetUp() override
    {
        MailFixture::SetUp();
        Initialize_SpBackup_FtpCli();
    }
    void TearDown() override
    {
        Initialize_SpBackup_FtpCli();
        MailFixture::TearDown();
    }
};

TEST_F(Slots, FreeSlotPerServer)
{
    EXPECT_EQ(0, FindEmptyPlace(0x0A0A0A02));
    spbackup_slot(0).dwServerIp = 0x0A0A0A02;
    spbackup_slot(0).cState = FTPCLI_C_CONTROL;
    // Slot 1 is free, but a server that already has a transfer under way gets no second one;
    // another server does get slot 1.
    EXPECT_EQ(-1, FindEmptyPlace(0x0A0A0A02));
    EXPECT_EQ(1, FindEmptyPlace(0x0A0A0A03));
    // The addresses start at 0x0A0A0A11 and none is 0x0A0A0A03, so the -1 that follows can only
    // mean that all slots are taken.
    for (int i = 1; i < SPBACKUP_SLOTS; i++) {
        spbackup_slot(i).dwServerIp = u32(0x0A0A0A10 + i);
        spbackup_slot(i).cState = FTPCLI_C_CONNECT;
    }
    EXPECT_EQ(-1, FindEmptyPlace(0x0A0A0A03));
    Clear_SpBackup_FtpCli(2);
    EXPECT_EQ(2, FindEmptyPlace(0x0A0A0A03));
    // Cleared handles are -1 because 0 would be a valid descriptor.
    EXPECT_EQ(-1, spbackup_slot(2).iCtrlSocket);
    EXPECT_EQ(-1, spbackup_slot(2).iStep);
}

namespace {

sockaddr_in listening(int fd, int backlog)
{
    // The port stays 0, so the kernel picks a free one; getsockname reads it back for the callers
    // that connect.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(fd, backlog);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    return a;
}

// A connect to to that is still in progress after ms.
bool connect_hangs(const sockaddr_in &to, int ms, int *fd_out)
{
    // The socket does not block, so connect returns at once and poll does the waiting. A result of
    // 0 means neither connected nor refused within ms. The caller gets the descriptor in either
    // case and has to close it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    pollfd p{fd, POLLOUT, 0};
    *fd_out = fd;
    return poll(&p, 1, ms) == 0;
}

} // namespace

// A server that never completes the connect holds its own slot only: the
// other slot connects and begins its dialogue at once.
TEST_F(Slots, ConnectThatHangsHoldsOnlyItsOwnSlot)
{
    // A server whose accept queue is full drops further connection requests.
    const int full = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), open = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = listening(full, 0), b = listening(open, 8);
    std::vector<int> fillers;
    bool hangs = false;
    // Nobody accepts on this socket, so finished connections stay in its queue. The first attempt
    // still open after 200 ms shows that the queue is full. The fillers must stay open until the
    // end of the test, or room could appear.
    for (int i = 0; i < 8 && !hangs; i++) {
        int fd;
        hangs = connect_hangs(a, 200, &fd);
        fillers.push_back(fd);
    }
    if (!hangs) GTEST_SKIP() << "this kernel answers every connection request";
    spbackup_slot(0).xServerAddr = a;
    spbackup_slot(1).xServerAddr = b;
    spbackup_slot(0).cState = FTPCLI_C_CONNECT;
    spbackup_slot(1).cState = FTPCLI_C_CONNECT;
    const auto t0 = std::chrono::steady_clock::now();
    // One pass moves the slots on without waiting for slot 0, then the wait sleeps until there is
    // work. The five seconds only keep a failing test from running for ever.
    for (;;) {
        spbackup_pass();
        if (spbackup_slot(1).cState == FTPCLI_C_CONTROL || std::chrono::steady_clock::now() - t0 > std::chrono::seconds(5))
            break;
        spbackup_wait_for_work();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(FTPCLI_C_CONTROL, spbackup_slot(1).cState.load());
    EXPECT_GE(spbackup_slot(1).iCtrlSocket, 0);
    EXPECT_LT(took, 5000);
    // The other attempt is still under way, on its own.
    EXPECT_EQ(FTPCLI_C_CONNECT, spbackup_slot(0).cState.load());
    // A connect under way is held in iConnSocket, an established control connection in
    // iCtrlSocket. Slot 0 has the first and no retry counted, so the passes left its attempt
    // alone.
    EXPECT_GE(spbackup_slot(0).iConnSocket, 0);
    EXPECT_EQ(0, spbackup_slot(0).ucRetry);
    // Clearing the slot ends the attempt.
    Clear_SpBackup_FtpCli(0);
    EXPECT_EQ(-1, spbackup_slot(0).iConnSocket);
    for (int fd : fillers) close(fd);
    close(full);
    close(open);
}

TEST_F(Slots, ListsTheStationsMessagesOnly)
{
    // Box 2001 begins with 200 but is another box, and file 31 is a greeting, so neither may be
    // listed. Messages 7 and 30 on the first volume and 9 on the second remain.
    write_msg(7, voice(10, 1), "empty", "200");
    write_msg(12, voice(10, 1), "empty", "2001");
    write_msg(9, voice(10, 1), "empty", "200", "/mnt/nand2");
    write_msg(30, voice(10, 1), "empty", "200");
    std::string g = usr_header("200", "empty", 1) + voice(10, 1);   // a user greeting
    spill(path("/mnt/nand1/msg/31.usr"), g);
    ASSERT_EQ(3, rumo_get_usr_file_list(0, "200"));
    // Names compare as text: "7" comes before "30" in descending order because '7' is greater than
    // '3'. The second volume follows after the first, so "9" is last.
    EXPECT_STREQ("7", spbackup_slot(0).acFileList[0]);   // descending by name on the first volume
    EXPECT_STREQ("30", spbackup_slot(0).acFileList[1]);
    EXPECT_STREQ("9", spbackup_slot(0).acFileList[2]);
}

} // namespace

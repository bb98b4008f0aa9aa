// The SMTP dialogue against a scripted peer: replies split into single
// bytes, a refused connect, the reply codes and drops at chosen steps, the
// end of a mail the server has taken, AUTH PLAIN bytes, a mail without
// login, and order texts that try to put a command on the line.
#include "mail/compose.h"
#include "mail_fixture.h"
#include "runtime/base64.h"
#include "runtime/lineif.h"
#include "runtime/monotime.h"
#include "runtime/trace.h"
#include "runtime/wavhdr.h"

#include <sys/stat.h>
#include "tests/unit/printed.h"

using namespace mail_test;

namespace {
// The scripted peer listens here and entry(PORT) aims the queued mail at the same number, so the
// two have to change together. A port above 1023 can be bound without root rights.
constexpr u16 PORT = 2525;


// Tests of this fixture may alter command_list, a table shared by the whole process. The copy
// taken in SetUp is written back in TearDown, so a shortened time-out in one test does not reach
// the next.
class Dialogue : public MailFixture {
protected:
    smtp_command saved[SMTP_COMMANDS];
    void SetUp() override
    {
        MailFixture::SetUp();
        std::memcpy(saved, command_list, sizeof saved);
        // Message 17 is the one the entries made by entry() send. Its 20,000 voice bytes come back
        // as the traced length in TracesOfTheMessageFile, so the two numbers belong together.
        write_msg(17, voice(20000, 5));
    }
    void TearDown() override
    {
        std::memcpy(command_list, saved, sizeof saved);
        MailFixture::TearDown();
    }
};

TEST_F(Dialogue, RepliesOneBytePerSegmentAndAuthInALaterChunk)
{
    ScriptedPeer peer(PORT);
    // With one byte per segment no read of the client holds a whole reply. It has to join reads
    // until a line is complete, and go on until the line whose code is followed by a space.
    peer.bytewise = true;
    // AUTH stands only in the last of four lines. A client that judged the server by the first
    // line or the first read would miss it and go on without a login.
    peer.replies["EHLO"] = "250-peer greets board.test\r\n250-SIZE 1000000\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n";
    peer.start();
    vm_q_msg &m = entry(PORT);
    std::strcpy(m.addr.usr_id, "bob");
    std::strcpy(m.addr.passwd, "s^cr^t");
    EXPECT_EQ(0, email_send(0));
    peer.stop();
    const std::vector<std::string> l = peer.lines();
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ("EHLO board.test", l[0]);
    // NUL user NUL password: the '^' of the password stays a '^'.
    EXPECT_EQ("AUTH PLAIN AGJvYgBzXmNyXnQ=", l[1]);
    EXPECT_EQ("MAIL FROM:<vm@board.test>", l[2]);
    EXPECT_EQ("RCPT TO:<box200@bench.test>", l[3]);
    EXPECT_EQ("DATA", l[4]);
    EXPECT_EQ("QUIT", l.back());
    const std::string d = peer.data();
    EXPECT_EQ(0u, d.find("Date: Sun, 27 Dec 2026 01:02:03 +0930\r\n"));
    // The searched text is 30 characters long: 4 for the two line ends, 19 for the closing
    // boundary, 4 for two more line ends and 3 for the dot line. Found at size - 30, it is the
    // very end of the data, with nothing after the dot.
    EXPECT_EQ(d.size() - 30, d.rfind("\r\n\r\n--=Tovra_RUMO_QXE--\r\n\r\n.\r\n"));
    // A finished mail leaves no open socket behind in the entry: the handle is back at -1 and the
    // connected flag at 0.
    EXPECT_EQ(-1, m.hSocket);
    EXPECT_EQ(0, m_bConnected);
}

// The peer finds its reply by how the client's line begins, so the encoded user id and password
// serve as keys of their own. Each 334 asks for the next item and 235 ends the login. The offer is
// written AUTH=LOGIN, with an equals sign, and has to be recognised in that form too.
TEST_F(Dialogue, AuthLoginSendsBothInBase64)
{
    ScriptedPeer peer(PORT);
    peer.replies["EHLO"] = "250-peer\r\n250 AUTH=LOGIN\r\n";
    peer.replies["AUTH"] = "334 VXNlcm5hbWU6\r\n";
    peer.replies["Ym9i"] = "334 UGFzc3dvcmQ6\r\n";
    peer.replies["czNjcmV0"] = "235 ok\r\n";
    peer.start();
    vm_q_msg &m = entry(PORT);
    std::strcpy(m.addr.usr_id, "bob");
    std::strcpy(m.addr.passwd, "s3cret");
    EXPECT_EQ(0, email_send(0));
    peer.stop();
    const std::vector<std::string> l = peer.lines();
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ("AUTH LOGIN", l[1]);
    EXPECT_EQ("Ym9i", l[2]);
    EXPECT_EQ("czNjcmV0", l[3]);
}

// Without a user id or without a password the mail goes without AUTH,
// though the server offers it.
TEST_F(Dialogue, MissingLoginGoesWithoutAuth)
{
    struct Case {
        const char *name, *user, *pass;
    };
    // Each row leaves out one half of the login and keeps the other, so a check of only one of the
    // two fields would let one row through to AUTH.
    const Case cases[] = {{"no_user", "", "s3cret"}, {"no_password", "bob", ""}};
    for (const Case &c : cases) {
        ScriptedPeer peer(PORT);
        peer.replies["EHLO"] = "250-peer\r\n250 AUTH LOGIN PLAIN\r\n";
        peer.start();
        vm_q_msg &m = entry(PORT);
        std::strcpy(m.addr.usr_id, c.user);
        std::strcpy(m.addr.passwd, c.pass);
        EXPECT_EQ(0, email_send(0)) << c.name;
        peer.stop();
        const std::vector<std::string> l = peer.lines();
        ASSERT_GE(l.size(), 2u) << c.name;
        // MAIL directly after EHLO shows that no AUTH line was sent in between.
        EXPECT_EQ("MAIL FROM:<vm@board.test>", l[1]) << c.name;
    }
}

// On the loopback a port without a listener refuses at once. The limit of one second tells that
// refusal from a client that sits out a connect time-out before it returns -1.
TEST_F(Dialogue, RefusedConnectFailsAtOnce)
{
    entry(PORT);   // nobody listens
    const i64 t0 = mono_ms();
    EXPECT_EQ(-1, email_send(0));
    EXPECT_LT(mono_ms() - t0, 1000);
    EXPECT_EQ(-1, vm_q.msg[0].hSocket);
}

struct EndCase {
    const char *name;
    // What the peer does on QUIT: a reply line, or the word DROP, which makes it close the
    // connection without answering.
    std::string quit_reply;
};

class AfterTheMail : public Dialogue, public ::testing::WithParamInterface<EndCase> {};

// Once the server has accepted the end of the data, the mail is delivered, and no outcome of QUIT
// may turn the result into a failure. The count of exactly one also shows that a refused or
// unanswered QUIT is not repeated.
TEST_P(AfterTheMail, TakenMailCountsAsSent)
{
    ScriptedPeer peer(PORT);
    peer.replies["QUIT"] = GetParam().quit_reply;
    peer.start();
    entry(PORT);
    EXPECT_EQ(0, email_send(0));
    peer.stop();
    EXPECT_TRUE(peer.saw("QUIT"));
    const std::vector<std::string> l = peer.lines();
    EXPECT_EQ(1, std::count(l.begin(), l.end(), "QUIT"));
}

INSTANTIATE_TEST_SUITE_P(Quit, AfterTheMail,
                         ::testing::Values(EndCase{"bye", "221 bye\r\n"}, EndCase{"dropped", "DROP"},
                                           EndCase{"refused", "500 no\r\n"}),
                         [](const auto &i) { return std::string(i.param.name); });

// The peer answers the line that begins with verb by reply. The expected outcome is the result of
// email_send and whether the client still says QUIT before it closes.
struct FailCase {
    const char *name;
    const char *verb;
    const char *reply;
    int result;
    bool quit_follows;
};

class StepFails : public Dialogue, public ::testing::WithParamInterface<FailCase> {};

TEST_P(StepFails, MailFailsAtThatStep)
{
    const FailCase &c = GetParam();
    ScriptedPeer peer(PORT);
    peer.replies[c.verb] = c.reply;
    peer.start();
    entry(PORT);
    EXPECT_EQ(c.result, email_send(0));
    peer.stop();
    // Checked both ways: a QUIT that is missing fails the row, and so does one sent where none is
    // expected.
    EXPECT_EQ(c.quit_follows, peer.saw("QUIT"));
    EXPECT_EQ(-1, vm_q.msg[0].hSocket);
}

// A refused EHLO ends without QUIT, while a refusal at MAIL, RCPT or DATA is followed by one.
// After a drop there is no connection left to say it on. The 251 row is a positive code in SMTP,
// yet this client fails the mail on it, so a change that accepts the whole 2xx class would show up
// here.
INSTANTIATE_TEST_SUITE_P(
    Codes, StepFails,
    ::testing::Values(FailCase{"ehlo_refused", "EHLO", "554 go away\r\n", -1, false},
                      FailCase{"sender_refused", "MAIL", "550 no\r\n", -1, true},
                      FailCase{"rcpt_251", "RCPT", "251 forwarded\r\n", -1, true},
                      FailCase{"data_refused", "DATA", "451 later\r\n", -1, true},
                      FailCase{"drop_at_rcpt", "RCPT", "DROP", -1, false}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Dialogue, DropDuringDataIsABrokenConnection)
{
    // Replaces the 20,000 bytes written by SetUp. In base64 480,000 bytes become 640,000
    // characters, so when the peer drops at 4,000 nearly the whole attachment is still to come.
    write_msg(17, voice(480000, 2));
    ScriptedPeer peer(PORT);
    peer.drop_after_data_bytes = 4000;
    peer.start();
    entry(PORT);
    // A connection lost during the data gives -2, whereas the drop at RCPT in the StepFails rows
    // gives -1. The message file is open at this point and has to be closed on this path as well.
    EXPECT_EQ(-2, email_send(0));
    peer.stop();
    EXPECT_EQ(-1, vm_q.msg[0].mfile.usr.fd);
    EXPECT_FALSE(peer.saw("QUIT"));
}

TEST_F(Dialogue, NoQuitAfterATimeOut)
{
    // The limit counts in seconds: 1 here is checked as at least 1000 ms below. It must be set
    // before email_send, and TearDown puts the old value back.
    command_list[SMTP_DATA_END].recv_timeout = 1;
    ScriptedPeer peer(PORT);
    peer.silent_end = true;
    peer.start();
    entry(PORT);
    const i64 t0 = mono_ms();
    EXPECT_EQ(-1, email_send(0));
    // The lower bound shows that the client really waited for the missing reply and did not fail
    // earlier for some other reason.
    EXPECT_GE(mono_ms() - t0, 1000);
    peer.stop();
    EXPECT_FALSE(peer.saw("QUIT"));
}

struct PlantCase {
    const char *name;
    const char *to;
    const char *sender;
};

class PlantedText : public Dialogue, public ::testing::WithParamInterface<PlantCase> {};

// An address that could end its own command line has to fail the mail before a connection is
// opened. Besides the result -1, the lines the peer received are searched for the planted
// commands.
TEST_P(PlantedText, NeverReachesThePeer)
{
    const PlantCase &c = GetParam();
    ScriptedPeer peer(PORT);
    peer.start();
    vm_q_msg &m = entry(PORT);
    std::strcpy(m.addr.to, c.to);
    std::strcpy(m.snd.addr, c.sender);
    EXPECT_EQ(-1, email_send(0));
    // Nothing was said: the peer is still waiting for its one connection.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The peer still waits in its accept, so the test itself connects and closes at once. That
    // gives the peer its one connection, and stop() can come to an end.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
    close(fd);
    peer.stop();
    for (const std::string &l : peer.lines()) {
        EXPECT_EQ(std::string::npos, l.find("RSET")) << l;
        EXPECT_EQ(std::string::npos, l.find("RCPT")) << l;
    }
}

// The rows try CR LF, a bare LF, and a '>' that closes the address early without any line break,
// in the recipient or the sender. The empty recipient plants nothing, but must be turned down just
// as early.
INSTANTIATE_TEST_SUITE_P(
    Orders, PlantedText,
    ::testing::Values(PlantCase{"recipient_crlf", "box@bench.test>\r\nRSET\r\nRCPT TO:<x@evil.test", "vm@board.test"},
                      PlantCase{"recipient_lf", "box@bench.test\nRSET", "vm@board.test"},
                      PlantCase{"sender_crlf", "box@bench.test", "vm@board.test>\r\nRSET"},
                      PlantCase{"recipient_angle", "box@bench.test> RSET", "vm@board.test"},
                      PlantCase{"recipient_empty", "", "vm@board.test"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Dialogue, DefaultSenderWhenTheEntryHasNone)
{
    ScriptedPeer peer(PORT);
    peer.start();
    vm_q_msg &m = entry(PORT);
    // A zero first byte makes both strings empty. The client then takes the sender from g_sndemail
    // and the EHLO name from g_domain_name, which hold other names than the fixture entry so that
    // the source can be told.
    m.snd.addr[0] = 0;
    m.snd.domain[0] = 0;
    std::snprintf(g_sndemail, sizeof g_sndemail, "mailer@pbx.test");
    std::snprintf(g_domain_name, sizeof g_domain_name, "pbx.test");
    EXPECT_EQ(0, email_send(0));
    peer.stop();
    ASSERT_GE(peer.lines().size(), 2u);
    EXPECT_EQ("EHLO pbx.test", peer.lines()[0]);
    EXPECT_EQ("MAIL FROM:<mailer@pbx.test>", peer.lines()[1]);
}

// With the mail trace on, the opened message file is traced on the console;
// a missing one is told on standard output, and the mail goes on without
// its data.
TEST_F(Dialogue, TracesOfTheMessageFile)
{
    struct Case {
        const char *name;
        bool file;
        const char *console, *out;
    };
    // The order of the rows matters: the second one removes the message file, which the first one
    // needs. A null text means that this output must not carry the message.
    const Case cases[] = {
        {"opened", true, "vm_q.msg[0].mfile.usr.len = 20000\r\n", nullptr},
        {"missing", false, nullptr, " 00> no file to be sent.. \r\n"},
    };
    LI_PrnInitialize(0);
    ASSERT_EQ(0, LI_OpenPrint(0, 0, 1 << 20, 0));
    set_trace_switch(TR_MAIL, 1);
    auto console = printed_text;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file)
            std::filesystem::remove(path("/mnt/nand1/msg/17.usr"));
        ScriptedPeer peer(PORT);
        peer.start();
        entry(PORT);
        // Takes away what has been printed so far. Otherwise the file trace of the first row would
        // still be found in the second, where it must be absent.
        console();
        ::testing::internal::CaptureStdout();
        const int r = email_send(0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        peer.stop();
        EXPECT_EQ(0, r);
        const std::string con = console();
        EXPECT_EQ(c.console != nullptr, con.find("smtp-h00> usr.fd = ") != std::string::npos) << con;
        if (c.console) {
            EXPECT_NE(std::string::npos, con.find(c.console)) << con;
        }
        EXPECT_EQ(std::string::npos, con.find("no file to be sent")) << con;
        if (c.out) {
            EXPECT_NE(std::string::npos, out.find(c.out)) << out;
        } else {
            EXPECT_EQ(std::string::npos, out.find("no file to be sent")) << out;
        }
        if (!c.file) {
            // Without a file the part has an empty body, so the blank lines run straight into the
            // closing boundary; the mail is still complete and is accepted.
            EXPECT_NE(std::string::npos, peer.data().find("\r\n\r\n\r\n\r\n--=Tovra_RUMO_QXE--")) << peer.data();
        }
    }
    set_trace_switch(TR_MAIL, 0);
    LI_ClosePrint(0);
}

// The attachment is sent over a local pair; its far end is drained.
class Attachment : public MailFixture {
protected:
    int sv[2] = {-1, -1};
    std::thread drain;
    std::string got;
    void connect_pair()
    {
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
        vm_q.msg[0].hSocket = sv[0];
        // Somebody has to read while smtp_SendFileData writes, or the writer could block once the
        // socket buffer is full. The thread ends when read returns 0, that is, when sv[0] is
        // closed. Only after the join may the test look at got.
        drain = std::thread([this] {
            char b[65536];
            ssize_t r;
            while ((r = read(sv[1], b, sizeof b)) > 0)
                got.append(b, size_t(r));
        });
    }
    void TearDown() override
    {
        // This order is needed: closing sv[0] ends the read loop, which lets the join return, and
        // only then is sv[1] closed. A join before the close would wait for ever.
        if (sv[0] >= 0)
            close(sv[0]);
        if (drain.joinable())
            drain.join();
        if (sv[1] >= 0)
            close(sv[1]);
        MailFixture::TearDown();
    }
};

TEST_F(Attachment, AFileCutShortUnderTheReaderFailsTheMail)
{
    write_msg(17, voice(40000, 4), "/mnt/nand1/msg/17.pre");
    spill(path("/mnt/nand1/msg/17.pre"), voice(10000, 8));
    entry(PORT);
    connect_pair();
    ASSERT_EQ(0, smtp_CheckFileData(0));
    // The total is fixed here from the files as they are now: 58 bytes of WAV header, 10,000 of
    // preamble and 40,000 of message make 50,058.
    ASSERT_EQ(10000 + 40000 + 58, vm_q.msg[0].total_len);
    // The cut must come after smtp_CheckFileData, so that the file is already open and counted.
    // Only 20,000 of the 40,000 message bytes remain, and the reader meets the end of the file
    // before the promised total. That has to fail, with both files closed.
    ASSERT_EQ(0, truncate(path("/mnt/nand1/msg/17.usr").c_str(), 132 + 20000));
    EXPECT_EQ(-1, smtp_SendFileData(0, 5));
    EXPECT_EQ(-1, vm_q.msg[0].mfile.usr.fd);
    EXPECT_EQ(-1, vm_q.msg[0].mfile.pre.fd);
}

TEST_F(Attachment, BlocksOfTheWholeStream)
{
    // Preamble 10,000 and message 30,000 bytes: blocks of 15,960 (header,
    // preamble and 5,902 message bytes), 15,960 and 8,138; only the last
    // one carries fill characters.
    const std::string pre = voice(10000, 8), msg = voice(30000, 4);
    write_msg(17, msg, "/mnt/nand1/msg/17.pre");
    spill(path("/mnt/nand1/msg/17.pre"), pre);
    entry(PORT);
    connect_pair();
    ASSERT_EQ(0, smtp_CheckFileData(0));
    ASSERT_EQ(0, smtp_SendFileData(0, 5));
    // The drain thread sees the end of the stream only now. The handle is set to -1 so that
    // TearDown does not close it a second time.
    close(sv[0]);
    sv[0] = -1;
    drain.join();
    u8 h[58];
    rumo_web_make_wav_header(h, 40000);
    const std::string stream = std::string(reinterpret_cast<char *>(h), 58) + pre + msg;
    auto enc = [](const std::string &s) {
        std::string o(base64_encoded_size(u32(s.size())), '\0');
        o.resize(base64_encode(reinterpret_cast<const u8 *>(s.data()), o.data(), u32(s.size())));
        return o;
    };
    // 15,960 divides by 3, so the first two blocks encode to 21,280 characters each without fill.
    // The last 8,138 bytes leave a remainder of 2 and give 10,852 characters with one '=', in all
    // 53,412.
    const std::string expect = enc(stream.substr(0, 15960)) + enc(stream.substr(15960, 15960)) +
                               enc(stream.substr(31920));
    EXPECT_EQ(expect.size(), got.size());
    // Compared as a plain truth value so that a difference does not print two texts of more than
    // 50,000 characters; the sizes are compared separately above.
    EXPECT_TRUE(expect == got);
    // The first '=' is also the last character, so no block before the end was filled up.
    EXPECT_EQ(got.size() - 1, got.find('='));
}

} // namespace

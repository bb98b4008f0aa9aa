// Mails delivered to a real mail server (aiosmtpd), each peer set-up first
// checked by swaks: the fixture entry byte for byte, its text forms, the
// WAV attachment as a sound tool reads it, and the TLS modes with their
// certificate checks.
#include "mail/compose.h"
#include "mail_fixture.h"
#include "runtime/monotime.h"
#include "runtime/wavhdr.h"

using namespace mail_test;

namespace {
// Used for the server's command line, the swaks check and the queued entry alike.
constexpr u16 PORT = 2587;

// Returns what the command writes to its standard output, binary bytes included. The exit status
// is dropped and a pipe that cannot be opened gives an empty string, so callers must check the
// text itself.
std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0)
        out.append(b, n);
    pclose(p);
    return out;
}

class Delivery : public MailFixture {
protected:
    std::string out() { return path("/peer"); }
    // Has a script take apart the n-th mail the server stored, counted from 1, and returns its
    // description as JSON text. The same call writes the attachment to /peer/att.wav, so it must
    // run before that file is read, and the next call may replace it.
    std::string parts(int n)
    {
        return run("/usr/bin/python3 " + std::string(VMB_SOURCE_DIR) + "/tests/unit/mail/mail_parts.py " + out() +
                   "/mail-" + std::to_string(n) + ".eml " + path("/peer/att.wav"));
    }
};

TEST_F(Delivery, FixtureEntryAsTheServerGotIt)
{
    // The two lengths add up to the 56,000 samples expected from soxi at the end, as u-law takes
    // one byte per sample.
    const std::string pre = voice(8000, 11), msg = voice(48000, 3);
    write_msg(17, msg, "/mnt/nand1/msg/17.pre");
    spill(path("/mnt/nand1/msg/17.pre"), pre);
    Smtpd peer(PORT, out(), {});
    ASSERT_TRUE(peer.ready());
    // Shows that the server answers before the client is tried. Since swaks leaves after RCPT, no
    // mail is stored, and the one from email_send is still number 1.
    ASSERT_EQ(0, sh("swaks -s 127.0.0.1 -p " + std::to_string(PORT) +
                    " --to box200@bench.test --from vm@board.test --quit-after RCPT >/dev/null 2>&1"));
    entry(PORT);
    ASSERT_EQ(0, email_send(0));
    const std::string eml = peer.mail(1);
    // Position 0 is demanded, so nothing may precede the Date line. The text fixes the order of
    // the header lines as well as details such as the two spaces after "From:" and the tab before
    // the boundary.
    EXPECT_EQ(0u, eml.find("Date: Sun, 27 Dec 2026 01:02:03 +0930\r\n"
                           "From:  <vm@board.test>\r\n"
                           "To: box200@bench.test\r\n"
                           "Subject: Tovra Msg: From 119 To 200\r\n"
                           "Content-Type: Multipart/Mixed;\r\n"
                           "\tboundary=\"=Tovra_RUMO_QXE\"\r\n"
                           "MIME-Version: 1.0\r\n\r\n"
                           "\r\n--=Tovra_RUMO_QXE\r\n"))
        << eml.substr(0, 400);
    const std::string env = peer.envelope(1);
    EXPECT_NE(std::string::npos, env.find("\"mail_from\": \"vm@board.test\"")) << env;
    EXPECT_NE(std::string::npos, env.find("\"rcpt_tos\": [\"box200@bench.test\"]")) << env;
    EXPECT_NE(std::string::npos, env.find("\"helo\": \"board.test\"")) << env;

    const std::string js = parts(1);
    EXPECT_NE(std::string::npos, js.find("\"content_type\": \"multipart/mixed\"")) << js;
    // The name is built from the date and time to the minute and the two numbers: 27 Dec 2026
    // 01:02, from 119 to 200.
    EXPECT_NE(std::string::npos, js.find("\"filename\": \"202612270102_from_119_to_200.wav\"")) << js;
    EXPECT_NE(std::string::npos, js.find("\"type\": \"audio/x-wav\"")) << js;
    u8 h[58];
    rumo_web_make_wav_header(h, u32(pre.size() + msg.size()));
    // The decoded file has to be header, preamble and message without a gap, which also shows that
    // the server got the base64 blocks in an unbroken row.
    EXPECT_TRUE(std::string(reinterpret_cast<char *>(h), 58) + pre + msg == slurp(path("/peer/att.wav")));
    // Error output is joined in so that a complaint of soxi appears in the failure message.
    const std::string soxi = run("soxi " + path("/peer/att.wav") + " 2>&1");
    EXPECT_NE(std::string::npos, soxi.find("Channels       : 1")) << soxi;
    EXPECT_NE(std::string::npos, soxi.find("Sample Rate    : 8000")) << soxi;
    EXPECT_NE(std::string::npos, soxi.find("u-law")) << soxi;
    EXPECT_NE(std::string::npos, soxi.find("= 56000 samples")) << soxi;
}

TEST_F(Delivery, TextFormsAndAMailWithoutAttachment)
{
    write_msg(17, voice(3000, 3));
    Smtpd peer(PORT, out(), {});
    ASSERT_TRUE(peer.ready());
    // Caller 0x119 is shown as station 119, its hex digits read as they stand, while 0xFFFFFFFF
    // and 0 give the outside line with the number from cli. Inbound 0 swaps the two sides. The cli
    // is set in all four rows, so the first two also show that a station caller takes precedence
    // over it.
    struct Form {
        u32 caller;
        u8 inbound;
        u8 attach;
        const char *line;
    } forms[] = {{0x119, 1, 1, " From [STA 119] To [STA 200]"},
                 {0x119, 0, 1, " From [STA 200] To [STA 119]"},
                 {0xFFFFFFFF, 1, 1, " From [CO 0301234] To [STA 200]"},
                 {0, 0, 0, " From [STA 200] To [CO 0301234]"}};
    int n = 0;
    for (const Form &f : forms) {
        vm_q_msg &m = entry(PORT);
        m.sta.caller = f.caller;
        m.minfo.inbound = f.inbound;
        m.minfo.attach = f.attach;
        std::strcpy(m.sta.cli, "0301234");
        ASSERT_EQ(0, email_send(0)) << n;
        // One server takes all four mails, so the count goes up once per round: the first form is
        // mail 1, the last mail 4.
        const std::string js = parts(++n);
        // The script's JSON writes a line end as a backslash and an n, hence the doubled
        // backslashes in the expected text.
        EXPECT_NE(std::string::npos,
                  js.find(" System: Bench PBX, Domain: board.test  \\n\\n Date DEC/27/2026, Time 01:02:03 \\n" +
                          std::string(f.line))) << js;
        EXPECT_EQ(f.attach == 1, js.find("audio/x-wav") != std::string::npos) << js;
    }
}

// One row describes the server, the swaks options that prove it works, the settings of the mail
// client and the result. An empty tls_min or cafile leaves that setting alone, so the row tests
// the default.
struct PeerCase {
    const char *name;
    std::vector<std::string> peer;   // arguments of the server
    std::string swaks;               // how swaks checks it
    u8 security;
    bool login;                      // the peer wants the test user
    const char *password;
    const char *tls_min;
    const char *cafile;              // board path of the trusted authorities, "" none
    int result;
};

// googletest finds this overload by the type of its argument and prints the row's name where it
// would otherwise dump the bytes of the struct.
void PrintTo(const PeerCase &c, std::ostream *os)
{
    *os << c.name;
}

class Peers : public MailFixture, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(Peers, DeliverOrFail)
{
    const PeerCase &c = GetParam();
    Certs certs(path("/certs"));
    ASSERT_TRUE(certs.ok);
    std::vector<std::string> args;
    for (const std::string &a : c.peer) {
        // The certificate paths are known only at run time, so a row names just the certificate:
        // "cert:peer" becomes --cert and --key with the two files of "peer". Other arguments pass
        // unchanged.
        if (a.compare(0, 5, "cert:") == 0) {
            args.insert(args.end(), {"--cert", certs.cert(a.substr(5)), "--key", certs.key(a.substr(5))});
        } else {
            args.push_back(a);
        }
    }
    if (c.login)
        args.insert(args.end(), {"--user", "bob", "--password", c.password});
    Smtpd peer(PORT, path("/peer"), args);
    ASSERT_TRUE(peer.ready());
    // swaks must get through with the same TLS mode and login first. A row that expects -1 then
    // fails because of the client's own checks and not because the server is broken.
    std::string sw = "swaks -s 127.0.0.1 -p " + std::to_string(PORT) + " " + c.swaks +
                     " --to box200@bench.test --from vm@board.test --quit-after RCPT";
    // The single quotes hand the password to swaks unchanged by the shell.
    if (c.login)
        sw += std::string(" --auth-user bob --auth-password '") + c.password + "'";
    ASSERT_EQ(0, sh(sw + " >/dev/null 2>&1")) << sw;

    write_msg(17, voice(5000, 6));
    // The security values follow from the rows: 0 is plain text, 1 is TLS from the first byte and
    // 2 is STARTTLS. Login and settings have to be in place before email_send.
    vm_q_msg &m = entry(PORT, c.security);
    if (c.login) {
        std::strcpy(m.addr.usr_id, "bob");
        std::strcpy(m.addr.passwd, c.password);
    }
    if (c.tls_min[0])
        ConfigSetParam("SMTP_TLS_MIN", c.tls_min);
    if (c.cafile[0])
        ConfigSetParam("SMTP_CAFILE", c.cafile);
    const i64 t0 = mono_ms();
    const int r = email_send(0);
    // The limit holds for the failing rows too: a handshake that cannot succeed must give up and
    // not hang.
    EXPECT_LT(mono_ms() - t0, 30000);
    if (c.result == 0) {
        EXPECT_EQ(0, r);
        const std::string env = peer.envelope(1);
        EXPECT_NE(std::string::npos, env.find("\"rcpt_tos\": [\"box200@bench.test\"]")) << env;
        // The result 0 alone would not reveal a mail sent in the clear, so the server's own record
        // has to confirm TLS.
        if (c.security) {
            EXPECT_NE(std::string::npos, env.find("\"tls\": true")) << env;
        }
        if (c.login) {
            EXPECT_NE(std::string::npos, env.find(std::string("\"login\": [\"bob\", \"") + c.password + "\"]"))
                << env;
        }
    } else {
        EXPECT_EQ(c.result, r);
        EXPECT_TRUE(peer.mail(1).empty());
    }
    // Checked after success and failure alike, since every way out has to release the socket and
    // both TLS objects.
    EXPECT_EQ(-1, vm_q.msg[0].hSocket);
    EXPECT_EQ(nullptr, vm_q.msg[0].m_ssl);
    EXPECT_EQ(nullptr, vm_q.msg[0].m_ctx);
}

const char *CA = "/certs/ca.pem";
// For swaks only: TLS 1.0 needs OpenSSL's security level lowered to 0 on its side, or the check of
// the server would fail before the client is tried.
const std::string TLS10 = "--tls-protocol tlsv1 --tls-cipher 'AES128-SHA:@SECLEVEL=0'";

// Several rows differ in one point only. The two tls10 rows differ in SMTP_TLS_MIN, so the old
// protocol works only when allowed. no_ca_file is implicit_tls without the authorities: a
// certificate that cannot be checked fails the mail. starttls_not_offered must fail rather than
// fall back to plain text.
INSTANTIATE_TEST_SUITE_P(
    Table, Peers,
    ::testing::Values(
        PeerCase{"plain", {}, "", 0, false, "", "", "", 0},
        PeerCase{"implicit_tls", {"--implicit", "cert:peer"}, "--tlsc", 1, false, "", "", CA, 0},
        PeerCase{"starttls_login", {"--starttls", "cert:peer"}, "--tls --auth LOGIN", 2, true, "s3cret", "", CA, 0},
        PeerCase{"starttls_plain_caret", {"--starttls", "cert:peer"}, "--tls --auth PLAIN", 2, true, "pa^ss^", "",
                 CA, 0},
        PeerCase{"tls10_allowed", {"--implicit", "--tls10", "cert:peer"}, "--tlsc " + TLS10, 1, false, "", "1.0", CA,
                 0},
        PeerCase{"starttls_not_offered", {}, "", 2, false, "", "", CA, -1},
        PeerCase{"other_address", {"--implicit", "cert:elsewhere"}, "--tlsc", 1, false, "", "", CA, -1},
        PeerCase{"unknown_ca", {"--starttls", "cert:unknown"}, "--tls", 2, false, "", "", CA, -1},
        PeerCase{"tls10_by_default", {"--implicit", "--tls10", "cert:peer"}, "--tlsc " + TLS10, 1, false, "", "", CA,
                 -1},
        PeerCase{"no_ca_file", {"--implicit", "cert:peer"}, "--tlsc", 1, false, "", "", "", -1},
        PeerCase{"tls_against_plain", {}, "", 1, false, "", "", CA, -1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Delivery, HostNameSettingNamesTheCertificate)
{
    Certs certs(path("/certs"));
    ASSERT_TRUE(certs.ok);
    // A certificate that names the host, not the address.
    spill(path("/certs/named.ext"), "subjectAltName=DNS:mail.bench.test\n");
    // Signs the request of "peer" again with the test authority, this time with a DNS name only.
    // The key pair stays the same, which is why the server below runs with the key of "peer".
    ASSERT_EQ(0, sh("openssl x509 -req -in " + path("/certs/peer.csr") + " -CA " + certs.cert("ca") + " -CAkey " +
                    certs.key("ca") + " -CAcreateserial -days 2 -out " + path("/certs/named.pem") + " -extfile " +
                    path("/certs/named.ext") + " >/dev/null 2>&1"));
    Smtpd peer(PORT, out(), {"--implicit", "--cert", path("/certs/named.pem"), "--key", certs.key("peer")});
    ASSERT_TRUE(peer.ready());
    write_msg(17, voice(2000, 6));
    ConfigSetParam("SMTP_CAFILE", "/certs/ca.pem");
    entry(PORT, 1);
    EXPECT_EQ(-1, email_send(0));   // the address is not in it
    // The authority is trusted in all three tries, so only the name decides. The right name makes
    // the mail pass, and the wrong one afterwards shows that the setting replaces the name to
    // compare and does not switch the comparison off.
    ConfigSetParam("SMTP_TLS_HOST", "mail.bench.test");
    entry(PORT, 1);
    EXPECT_EQ(0, email_send(0));
    ConfigSetParam("SMTP_TLS_HOST", "other.bench.test");
    entry(PORT, 1);
    EXPECT_EQ(-1, email_send(0));
}

TEST_F(Delivery, NoUsableCipherFailsATlsMail)
{
    Certs certs(path("/certs"));
    ASSERT_TRUE(certs.ok);
    Smtpd peer(PORT, out(), {"--implicit", "--cert", certs.cert("peer"), "--key", certs.key("peer")});
    ASSERT_TRUE(peer.ready());
    write_msg(17, voice(2000, 6));
    ConfigSetParam("SMTP_CAFILE", "/certs/ca.pem");
    // The first list leaves nothing to work with and has to fail the mail. The second keeps the
    // same two names and adds AES128-SHA, which shows that unusable names are passed over as long
    // as one usable cipher remains.
    ConfigSetParam("SMTP_TLS_CIPHERS", "ARIA128-SHA:SEED-SHA");
    entry(PORT, 1);
    EXPECT_EQ(-1, email_send(0));
    ConfigSetParam("SMTP_TLS_CIPHERS", "ARIA128-SHA:AES128-SHA:SEED-SHA");
    entry(PORT, 1);
    EXPECT_EQ(0, email_send(0));
    EXPECT_EQ(nullptr, vm_q.msg[0].m_ctx);
}

} // namespace

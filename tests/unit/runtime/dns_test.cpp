// DNS A queries against dnsmasq on the peer, and answers made by hand.
#include "netbench.h"
#include "runtime/dns.h"
#include "runtime/rawframe.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace net_test;

namespace {

using Bytes = std::vector<u8>;
using Clock = std::chrono::steady_clock;

// dnsmasq on the peer's 10.0.0.2 with names of its own.
class Dnsmasq : public ::testing::Test {
protected:
    // One server is shared by the whole suite. The value -1 means no child is running, which both
    // SetUp and TearDownTestSuite test for.
    static pid_t pid;
    static std::string dir;

    // Runs once before the first test. An early return leaves pid at -1, so the tests stop in
    // SetUp instead of querying a server that was never started.
    static void SetUpTestSuite()
    {
        if (!isolated() || !setup() || access("/usr/sbin/dnsmasq", X_OK) != 0)
            return;
        dir = test_tmp::make("vmb-dns-");
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before the fork. multi.test is listed twice to get two A records for one name.
        std::ofstream(dir + "/hosts") << "10.9.8.7 host1.test\n10.9.8.8 multi.test\n10.9.8.9 multi.test\n";
        pid = fork();
        if (pid == 0) {
            std::string hosts = "--addn-hosts=" + dir + "/hosts";
            std::string log = dir + "/log";
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Both output streams go to the log file, which keeps the server's messages out of the
            // test output.
            dup2(fd, 1);
            dup2(fd, 2);
            // The tests depend on these options: alias2.test leads to alias.test and then
            // host1.test, --local-ttl sets the 300 seconds checked later, and --local=/test/ makes
            // the server answer unknown .test names itself instead of forwarding them. --no-daemon
            // keeps it in the foreground, so it can be stopped through pid.
            execlp("ip", "ip", "netns", "exec", "peer", "dnsmasq", "--no-daemon", "--conf-file=/dev/null",
                   "--no-resolv", "--no-hosts", hosts.c_str(), "--cname=alias.test,host1.test",
                   "--cname=alias2.test,alias.test", "--local-ttl=300", "--local=/test/",
                   "--listen-address=10.0.0.2", "--bind-interfaces", "--user=root", "--group=root",
                   "--pid-file=", (char *)nullptr);
            // Reached only if exec fails. _exit ends the child without running the test program's
            // exit handlers a second time.
            _exit(127);
        }
        // Ready once it answers.
        for (int i = 0; i < 100; ++i) {
            // The server needs time to bind its socket, so early queries may fail and are
            // repeated. If none of the 100 tries succeeds, the loop just ends and the tests report
            // the failure.
            dns_record r[1];
            if (dnsquery(ip("10.0.0.2"), "host1.test", 0, 100, r, 1) == 1)
                break;
        }
    }
    static void TearDownTestSuite()
    {
        // The guard matters because kill with -1 would signal every process this one may signal.
        // waitpid then reaps the child, so no zombie stays behind.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        test_tmp::remove(dir);
        dir.clear();
    }
    void SetUp() override
    {
        NET_SETUP();
        // A fatal assertion in SetUp makes the test framework skip the test body, so no test runs
        // without its server.
        ASSERT_EQ(access("/usr/sbin/dnsmasq", X_OK), 0) << "dnsmasq is not installed (scripts/setup)";
        ASSERT_GT(pid, 0);
    }
};
pid_t Dnsmasq::pid = -1;
std::string Dnsmasq::dir;

} // namespace

TEST_F(Dnsmasq, ARecordsAliasesAndMissingNames)
{
    const u32 server = ip("10.0.0.2");
    dns_record r[3] = {};
    ASSERT_EQ(dnsquery(server, "host1.test", 0, 2000, r, 3), 1);
    EXPECT_EQ(r[0].ip, ip("10.9.8.7"));
    EXPECT_EQ(r[0].ttl, 300u);

    // The order of the two records is not fixed, so they are compared as a set. With room for one
    // record, the same query returns 1 instead of 2.
    std::set<u32> got;
    ASSERT_EQ(dnsquery(server, "multi.test", 0, 2000, r, 3), 2);
    got = {r[0].ip, r[1].ip};
    EXPECT_EQ(got, (std::set<u32>{ip("10.9.8.8"), ip("10.9.8.9")}));
    EXPECT_EQ(dnsquery(server, "multi.test", 0, 2000, r, 1), 1);

    // Through one and through two aliases.
    for (const char *alias : {"alias.test", "ALIAS2.test"}) {
        SCOPED_TRACE(alias);
        // Cleared in each round, because the previous alias resolves to the same address and a
        // leftover value would pass the check. The result is 1 since the CNAME records on the way
        // are not counted, and the upper-case name shows that case is ignored.
        r[0] = {};
        ASSERT_EQ(dnsquery(server, alias, 0, 2000, r, 3), 1);
        EXPECT_EQ(r[0].ip, ip("10.9.8.7"));
    }
    // -6 is the result for a name the server reports as nonexistent, distinct from the -100 of a
    // timeout.
    EXPECT_EQ(dnsquery(server, "missing.test", 0, 2000, r, 3), -6);
    EXPECT_EQ(dnsquery(server, "host1.test", 0, 2000, nullptr, 3), 1);  // counted only
}

TEST_F(Dnsmasq, NoWaitAndTimeOut)
{
    auto t0 = Clock::now();
    // With the third argument set to 1 the call returns 0 although the name exists. The bounds
    // require it to last at least one second, yet end clearly before the 2000 ms timeout.
    EXPECT_EQ(dnsquery(ip("10.0.0.2"), "host1.test", 1, 2000, nullptr, 0), 0);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(took, 1000);
    EXPECT_LT(took, 1900);
    // Nothing listens on the peer's wan side.
    t0 = Clock::now();
    dns_record r[1];
    // The lower bound proves that the full 200 ms were waited. The upper one leaves slack for a
    // busy machine.
    EXPECT_EQ(dnsquery(ip("10.1.0.2"), "host1.test", 0, 200, r, 1), -100);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(took, 200);
    EXPECT_LT(took, 1500);
}

TEST(DnsQuery, RefusedNames)
{
    dns_record r[1];
    // A label may have at most 63 bytes, so 64 is the first length refused. The long name has
    // valid labels of 60 bytes and fails on its total length alone.
    std::string label64(64, 'a');
    std::string long_name;
    for (int i = 0; i < 5; ++i)
        long_name += std::string(60, 'b') + ".";  // 305 bytes
    for (const char *name : {"", ".", "a..b", ".a", label64.c_str(), long_name.c_str()}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dnsquery(ip("127.0.0.1"), name, 0, 10, r, 1), -3);
    }
    EXPECT_EQ(dnsquery(ip("127.0.0.1"), nullptr, 0, 10, r, 1), -3);
    // Room for zero records is refused when a buffer is given, while NoWaitAndTimeOut passes a
    // null buffer with 0 and is accepted.
    EXPECT_EQ(dnsquery(ip("127.0.0.1"), "a.b", 0, 10, r, 0), -3);
}

TEST(DnsQuery, QueryBytes)
{
    u8 b[512];
    int n = dns_makequery(b, sizeof b, 0xBEEF, "www.ab.c.");
    // The 12-byte header holds the id, the recursion-desired flag and a count of one question.
    // Then come the labels, the closing zero, type A and class IN: 12 + 10 + 4 = 26 bytes. The
    // trailing dot of the name adds no label, and 20 bytes of room are too few.
    const Bytes want = {0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'w', 'w', 'w', 2, 'a', 'b',
                        1, 'c', 0, 0, 1, 0, 1};
    ASSERT_EQ(n, int(want.size()));
    EXPECT_EQ(Bytes(b, b + n), want);
    EXPECT_EQ(dns_makequery(b, 20, 1, "www.ab.c"), -3);  // does not fit
}

TEST(DnsQuery, IdsAreNotASequence)
{
    std::vector<u16> ids;
    for (int i = 0; i < 16; ++i)
        ids.push_back(dns_gettid(1));
    int steps = 0;
    // Counts neighbours that differ by exactly one. The cast makes 0xFFFF followed by 0 count as a
    // step too.
    for (size_t i = 1; i < ids.size(); ++i)
        steps += ids[i] == u16(ids[i - 1] + 1);
    // Random ids can follow or repeat each other by chance, so up to two steps among 15 pairs and
    // a few duplicates among 16 ids are tolerated.
    EXPECT_LT(steps, 3);
    for (u16 id : ids)
        EXPECT_NE(id, 0);
    EXPECT_GT(std::set<u16>(ids.begin(), ids.end()).size(), 12u);
}

namespace {

// A message: header with the given id, flags, counts, then raw bytes.
Bytes msg(u16 id, u16 flags, u16 qd, u16 an, const Bytes &body)
{
    // Fields are big-endian, and the last four bytes set the authority and additional counts to
    // zero. The counts are not checked against the body, which lets the table below build messages
    // that contradict themselves.
    Bytes m = {u8(id >> 8), u8(id), u8(flags >> 8), u8(flags), u8(qd >> 8), u8(qd), u8(an >> 8), u8(an), 0, 0, 0, 0};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// Turns dotted text into length-prefixed labels with a closing zero: "h.test" becomes 1 h 4 t e s
// t 0, which is 8 bytes. Lengths are not checked, so callers must pass labels of at most 63 bytes.
Bytes name(const char *dotted)
{
    Bytes b;
    const char *p = dotted;
    while (*p) {
        const char *d = std::strchr(p, '.');
        size_t n = d ? size_t(d - p) : std::strlen(p);
        b.push_back(u8(n));
        b.insert(b.end(), p, p + n);
        p += n;
        if (*p)
            ++p;
    }
    b.push_back(0);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 8 bytes of name plus type and class make 12, so behind the 12-byte header the first answer
// starts at offset 24. The pointers in the table are built on that.
const Bytes question = cat({name("h.test"), {0, 1, 0, 1}});
Bytes a_rr(const Bytes &owner, u32 ttl, u8 a, u8 b, u8 c, u8 d)
{
    return cat({owner, {0, 1, 0, 1, u8(ttl >> 24), u8(ttl >> 16), u8(ttl >> 8), u8(ttl), 0, 4, a, b, c, d}});
}
// The data length is written as a zero and one byte, so the encoded target must stay below 256
// bytes.
Bytes cname_rr(const Bytes &owner, const Bytes &target)
{
    return cat({owner, {0, 5, 0, 1, 0, 0, 0, 60, 0, u8(target.size())}, target});
}
const Bytes ptr_q = {0xC0, 12};  // the question's name

// stored is compared only when rc is 0, and first_ip only when something was stored.
struct ParseCase {
    const char *what;
    Bytes m;
    int rc;
    i32 stored;
    u32 first_ip;
};

} // namespace

TEST(DnsAnswer, ParsingTable)
{
    const u16 id = 0x1234;
    // A response with error code 0. The rows with 0x8183 carry code 3, no such name, and 0x0100
    // lacks the response bit.
    const u16 ok = 0x8180;
    // Result 1 marks a message that does not belong to this query, -5 a broken question and -7 a
    // broken answer section. In the compressed row the CNAME data starts at 24 + 2 + 10 = 36, so
    // 0xC0 36 names x.test. In the loop row, 0xC0 24 sits at offset 24 and points to itself. 0xC1
    // 0 means offset 256, beyond the message.
    ParseCase cases[] = {
        {"plain A", msg(id, ok, 1, 1, cat({question, a_rr(ptr_q, 7, 1, 2, 3, 4)})), 0, 1, 0x01020304},
        {"CNAME then its A, compressed",
         msg(id, ok, 1, 2, cat({question, cname_rr(ptr_q, name("x.test")), a_rr({0xC0, 36}, 9, 5, 6, 7, 8)})),
         0, 1, 0x05060708},
        {"A of another name is skipped",
         msg(id, ok, 1, 2, cat({question, a_rr(name("o.test"), 1, 9, 9, 9, 9), a_rr(ptr_q, 1, 4, 3, 2, 1)})),
         0, 1, 0x04030201},
        {"no records", msg(id, ok, 1, 0, question), 0, 0, 0},
        {"other id", msg(id + 1, ok, 1, 1, cat({question, a_rr(ptr_q, 7, 1, 2, 3, 4)})), 1, 0, 0},
        {"not a response", msg(id, 0x0100, 1, 0, question), 1, 0, 0},
        {"short header", Bytes{0x12, 0x34, 0x81}, 1, 0, 0},
        {"error for the name", msg(id, 0x8183, 1, 0, question), -6, 0, 0},
        {"error for another name", msg(id, 0x8183, 1, 0, cat({name("z.test"), {0, 1, 0, 1}})), 1, 0, 0},
        {"question runs out", msg(id, ok, 1, 0, name("h.test")), -5, 0, 0},
        {"question label 64", msg(id, ok, 1, 0, Bytes{64, 'a', 0}), -5, 0, 0},
        {"answer name runs out", msg(id, ok, 1, 1, cat({question, {3, 'a'}})), -7, 0, 0},
        {"answer data past the end", msg(id, ok, 1, 1, cat({question, ptr_q, {0, 1, 0, 1, 0, 0, 0, 1, 0, 40, 1}})),
         -7, 0, 0},
        {"pointer loop", msg(id, ok, 1, 1, cat({question, {0xC0, 24}, {0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4}})),
         -7, 0, 0},
        {"pointer past the end", msg(id, ok, 1, 1, cat({question, {0xC1, 0}, {0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4}})),
         -7, 0, 0},
        {"CNAME target broken",
         msg(id, ok, 1, 1, cat({question, ptr_q, {0, 5, 0, 1, 0, 0, 0, 1, 0, 2, 0xC0, 200}})), -7, 0, 0},
        {"counts larger than the message", msg(id, ok, 1, 9, cat({question, a_rr(ptr_q, 7, 1, 2, 3, 4)})), -7, 1, 0},
        {"A with a 6-byte address is no A",
         msg(id, ok, 1, 1, cat({question, ptr_q, {0, 1, 0, 1, 0, 0, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6}})), 0, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        dns_record r[2] = {};
        // Starts at -1 so that a successful parse which never sets the count is noticed.
        i32 stored = -1;
        int rc = dns_parse_answer(c.m.data(), u32(c.m.size()), id, "h.test", r, 2, &stored);
        EXPECT_EQ(rc, c.rc);
        if (rc == 0) {
            EXPECT_EQ(stored, c.stored);
            if (c.stored) {
                EXPECT_EQ(r[0].ip, c.first_ip);
            }
        }
    }
}

TEST(DnsAnswer, NameDecoding)
{
    // "a.bc" at 0, then "x" + pointer to it at 6: "x.a.bc" in 4 bytes.
    Bytes m = {1, 'a', 2, 'b', 'c', 0, 1, 'x', 0xC0, 0};
    char text[256];
    u32 len = 0;
    // The result is the number of bytes the name takes up where it starts, not what is read after
    // following a pointer. So the name at 6 gives 4, and the bare pointer at 8 gives 2.
    EXPECT_EQ(dns_copy_name(m.data(), u32(m.size()), 0, text, &len), 6);
    EXPECT_STREQ(text, "a.bc");
    EXPECT_EQ(dns_copy_name(m.data(), u32(m.size()), 6, text, &len), 4);
    EXPECT_STREQ(text, "x.a.bc");
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(dns_copy_name(m.data(), u32(m.size()), 8, text, &len), 2);

    // 128 one-byte labels make 255 characters, the most a name may have.
    Bytes big;
    for (int i = 0; i < 128; ++i)
        big.insert(big.end(), {1, 'q'});
    big.push_back(0);
    EXPECT_EQ(dns_copy_name(big.data(), u32(big.size()), 0, text, &len), 257);
    EXPECT_EQ(len, 255u);
    // One more label makes 129 letters and 128 dots, 257 characters, which is over the limit.
    big.insert(big.begin(), {1, 'q'});
    EXPECT_LT(dns_copy_name(big.data(), u32(big.size()), 0, text, &len), 1);
    // In order: two reserved label types, a label that runs out, a pointer to itself, a dot and a
    // zero byte inside a label, and no bytes at all.
    const Bytes bad[] = {{0x40, 'a', 0}, {0xBF, 0}, {3, 'a', 'b'}, {0xC0, 0}, {1, '.', 0}, {1, 0, 0}, {}};
    for (auto &b : bad)
        EXPECT_LT(dns_copy_name(b.data(), u32(b.size()), 0, text, &len), 1);
}

TEST(DnsAnswer, OverTheWireFromAForgingServer)
{
    NET_SETUP();
    // A server on the peer's wan side that first sends rubbish: an answer
    // with another id, one from another port, then the real one.
    int srv = peer_socket(AF_INET, SOCK_DGRAM, 0);
    // Never bound to port 53, so its answers leave from a different source port than the one
    // queried.
    int other = peer_socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(ip("10.1.0.2"));
    ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    std::thread server([&] {
        u8 q[512];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        // The wait is bounded, so the join below returns even if no query arrives.
        pollfd p{srv, POLLIN, 0};
        if (poll(&p, 1, 3000) != 1)
            return;
        ssize_t n = recvfrom(srv, q, sizeof q, 0, reinterpret_cast<sockaddr *>(&from), &fl);
        if (n < 12)
            return;
        u16 id = xxx_get16(q, 0);
        // Everything behind the header is echoed as the question, which keeps the name at offset
        // 12 where ptr_q points.
        Bytes qn(q + 12, q + n);
        auto send = [&](int s, const Bytes &m) {
            sendto(s, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
        };
        send(srv, msg(u16(id ^ 0x5555), 0x8180, 1, 1, cat({qn, a_rr(ptr_q, 1, 6, 6, 6, 6)})));
        send(other, msg(id, 0x8180, 1, 1, cat({qn, a_rr(ptr_q, 1, 7, 7, 7, 7)})));
        send(srv, msg(id, 0x8180, 1, 1, cat({qn, a_rr(ptr_q, 1, 1, 2, 3, 4)})));
    });
    dns_record r[1] = {};
    EXPECT_EQ(dnsquery(ip("10.1.0.2"), "h.test", 0, 2000, r, 1), 1);
    EXPECT_EQ(r[0].ip, 0x01020304u);
    // The thread uses the sockets by reference, so it has to end before they are closed.
    server.join();
    close(srv);
    close(other);
}

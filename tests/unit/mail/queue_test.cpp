// The mail orders and the e-mail worker: order 0xAD element by element
// (bytes worked out by hand), the sender order 0xAE, the reachability
// drop, the worker's gates, retries, skips and the deletion after mailing,
// and the deletion handshake with a mail under way.
#include "channel/chanrec.h"
#include "channel/ctlhooks.h"
#include "control/boardorders.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "control/startup.h"
#include "control/upper.h"
#include "mail/worker.h"
#include "mail/mdq.h"
#include "mail_fixture.h"
#include "web/web.h"

#include <atomic>
#include <functional>

using namespace mail_test;

namespace {
// Builds orders as raw bytes, hands them to the parser or the order handlers, and compares the
// resulting entry, ring or sender with values from a table. The worker tests put entries into the
// ring vm_q themselves and mostly call process_email_send() on the test thread, so the ring, the
// files and the peer can be checked after each step. A peer has to listen on this port before a
// step that is to reach it, and is stopped before its sessions are counted. Ring, registration,
// channel states and settings are global, so the fixtures set the ones they need before each test.
constexpr u16 PORT = 2526;

// An order 0xAD from its code byte: length, one unread byte, message
// number, the elements.
Bytes order_ad(u16 num, const Bytes &ies)
{
    // Counts the unread byte, the two number bytes and the elements, but not the code or the
    // length itself. One element of 4 bytes gives 3 + 4 = 7, sent high byte first as 00 07.
    const u16 len = u16(3 + ies.size());
    Bytes o = {0xAD, u8(len >> 8), u8(len), 0x00, u8(num >> 8), u8(num)};
    o.insert(o.end(), ies.begin(), ies.end());
    return o;
}

// The length is a single byte and covers the value only, so a value may have at most 255 bytes.
Bytes ie(u8 id, const Bytes &v)
{
    Bytes b = {id, u8(v.size())};
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

// The closing NUL counts in the length: "bob" has length 4 with it and 3 without it. Both forms
// are needed, as the parser has to accept either.
Bytes iet(u8 id, const char *text, bool nul = true)
{
    Bytes v(text, text + std::strlen(text));
    if (nul)
        v.push_back(0);
    return ie(id, v);
}

// Keeps the order of the parts, so a table row decides which element the parser meets first.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// One row of the parser table: the elements to send, the nation set while they are parsed, and the
// checks on the entry that comes out.
struct ParseCase {
    const char *name;
    Bytes ies;
    u16 nation;
    std::function<void(const vm_q_msg &)> check;
};

// GoogleTest finds this overload through the argument's namespace and shows a failed row by its
// name instead of dumping the struct's bytes.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class OrderAD : public MailFixture, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(OrderAD, Elements)
{
    const ParseCase &c = GetParam();
    // The nation is global and selects the system name, so it is put back after the parse for the
    // rows that follow.
    const u16 saved = nation();
    note_nation(c.nation);
    Bytes o = order_ad(0x0123, c.ies);
    vm_q_msg e;
    ASSERT_EQ(0, mail_parse_order(5, o.data(), &e));
    note_nation(saved);
    EXPECT_EQ(0x0123, e.minfo.msg_no);
    EXPECT_EQ(5, e.minfo.ch);
    // 0 is a valid descriptor, so a socket or file that isn't open has to read -1.
    EXPECT_EQ(-1, e.hSocket);
    EXPECT_EQ(-1, e.mfile.usr.fd);
    EXPECT_EQ(-1, e.mfile.pre.fd);
    EXPECT_EQ(AF_INET, e.server.sin_family);
    c.check(e);
}

// Stations come twice, as a number and in packed digits: 0x00C8 is 200 with 0x2AA, 0x0077 is 119
// with 0x119. The ports are 0x024B = 587 in element 0x18 and 0x0A1B = 2587 in 0x1E. "bob" goes
// without a NUL and the password has one in its middle, so both must be taken by length.
const Bytes FULL = cat({ie(1, {0x00, 0xC8, 0x00, 0x00, 0x02, 0xAA}), ie(2, {0x00, 0x77, 0x00, 0x00, 0x01, 0x19}),
                        iet(3, "0301234"), iet(9, "box@bench.test"), ie(0x0A, {2}), ie(0x0B, {27, 12, 26, 6}),
                        ie(0x0C, {1, 2, 3}), iet(0x12, "bob", false), ie(0x13, {'p', 0, 'w'}), ie(0x14, {1}),
                        ie(0x1A, {1}), ie(0x17, {0, 9, 30}), ie(0x1C, {0}), ie(8, {10, 10, 10, 2}),
                        ie(0x18, {0x02, 0x4B}), ie(0x1E, {0x0A, 0x1B}), ie(0x1D, {2}), iet(0x1F, "vm@board.test"),
                        ie(0x20, {1})});

INSTANTIATE_TEST_SUITE_P(
    Table, OrderAD,
    ::testing::Values(
        ParseCase{"every_element", FULL, 0,
                  [](const vm_q_msg &e) {
                      EXPECT_EQ(200, e.sta.pcallee);
                      EXPECT_EQ(0x2AAu, e.sta.callee);
                      EXPECT_EQ(0x119u, e.sta.caller);
                      EXPECT_STREQ("0301234", e.sta.cli);
                      EXPECT_STREQ("box@bench.test", e.addr.to);
                      EXPECT_STREQ("Tovra IPX-100", e.addr.system);
                      // The four bytes of element 0x0B are day, month, year and weekday, in that
                      // order.
                      EXPECT_EQ(27, e.date.day);
                      EXPECT_EQ(12, e.date.month);
                      EXPECT_EQ(26, e.date.year);
                      EXPECT_EQ(6, e.date.wday);
                      EXPECT_EQ(1, e.time.hour);
                      EXPECT_EQ(2, e.time.min);
                      EXPECT_EQ(3, e.time.sec);
                      EXPECT_STREQ("bob", e.addr.usr_id);
                      // A string comparison would stop after the "p"; comparing 4 bytes also
                      // checks the "w" and the zero behind it.
                      EXPECT_EQ(0, std::memcmp(e.addr.passwd, "p\0w\0", 4));   // as sent, NUL and all
                      EXPECT_EQ(1, e.minfo.attach);
                      EXPECT_EQ(1, e.minfo.del);
                      // The first byte of element 0x17 is the sign, 0 for minus and otherwise
                      // hours and minutes follow as numbers, written with two digits: 9 becomes
                      // "09".
                      EXPECT_STREQ("-", e.gmt.sign);
                      EXPECT_STREQ("09", e.gmt.hh);
                      EXPECT_STREQ("30", e.gmt.mm);
                      EXPECT_EQ(0, e.minfo.inbound);
                      // The address bytes 10, 10, 10, 2 are kept in network order, as a socket
                      // address needs them.
                      EXPECT_EQ(htonl(0x0A0A0A02), e.server.sin_addr.s_addr);
                      EXPECT_EQ(htons(2587), e.server.sin_port);   // 0x1E wins over 0x18
                      EXPECT_EQ(2, e.security);
                      EXPECT_STREQ("vm@board.test", e.snd.addr);
                      // The domain is the part of the sender's address after the "@".
                      EXPECT_STREQ("board.test", e.snd.domain);
                      EXPECT_EQ(1, e.minfo.urgent);
                  }},
        ParseCase{"no_elements", {}, 0,
                  [](const vm_q_msg &e) {
                      EXPECT_EQ(0u, e.sta.callee);
                      EXPECT_EQ(0u, e.sta.caller);
                      EXPECT_STREQ("", e.addr.to);
                      EXPECT_STREQ("Tovra", e.addr.system);
                      // Without elements 0x0B and 0x0C the entry gets a fixed date and time, not
                      // those of the clock.
                      EXPECT_EQ(1, e.date.day);
                      EXPECT_EQ(6, e.date.month);
                      EXPECT_EQ(6, e.date.year);
                      EXPECT_EQ(4, e.date.wday);
                      EXPECT_EQ(1, e.time.hour);
                      EXPECT_EQ(6, e.time.min);
                      EXPECT_EQ(6, e.time.sec);
                      EXPECT_STREQ("+", e.gmt.sign);
                      EXPECT_STREQ("00", e.gmt.hh);
                      EXPECT_STREQ("00", e.gmt.mm);
                      // Attaching and inbound default to 1 while deleting defaults to 0, so an
                      // order that says nothing keeps the message on the board.
                      EXPECT_EQ(1, e.minfo.attach);
                      EXPECT_EQ(0, e.minfo.del);
                      EXPECT_EQ(1, e.minfo.inbound);
                      EXPECT_EQ(0u, e.server.sin_addr.s_addr);
                      EXPECT_EQ(htons(25), e.server.sin_port);
                      EXPECT_EQ(0, e.security);
                      EXPECT_EQ(0, e.minfo.urgent);
                  }},
        ParseCase{"short_values_count_as_absent",
                  cat({ie(1, {0, 0xC8, 0, 0, 2}), ie(2, {0, 0, 0, 1, 0x19}), ie(0x0B, {27, 12, 26}),
                       ie(0x0C, {1, 2}), ie(0x17, {1, 9}), ie(8, {10, 10, 10}), ie(0x18, {0x02}),
                       ie(0x1E, {0x0A}), ie(0x14, Bytes{}), ie(0x1C, Bytes{})}),
                  0,
                  [](const vm_q_msg &e) {
                      // Element 1 has 5 of its 6 bytes. Though the first two already spell 200,
                      // nothing of it is used: an element is taken whole or not at all.
                      EXPECT_EQ(0, e.sta.pcallee);
                      EXPECT_EQ(0u, e.sta.callee);
                      EXPECT_EQ(0u, e.sta.caller);
                      // The day 27 was sent, but with three bytes instead of four, so the default
                      // day stays.
                      EXPECT_EQ(1, e.date.day);
                      EXPECT_EQ(1, e.time.hour);
                      EXPECT_STREQ("00", e.gmt.hh);
                      EXPECT_EQ(0u, e.server.sin_addr.s_addr);
                      EXPECT_EQ(htons(25), e.server.sin_port);
                      // An empty element isn't a 0: elements 0x14 and 0x1C without a value leave
                      // the defaults of 1.
                      EXPECT_EQ(1, e.minfo.attach);
                      EXPECT_EQ(1, e.minfo.inbound);
                  }},
        ParseCase{"port_of_0x18_alone", ie(0x18, {0x02, 0x4B}), 0,
                  [](const vm_q_msg &e) { EXPECT_EQ(htons(587), e.server.sin_port); }},
        ParseCase{"delete_needs_attach", cat({ie(0x14, {0}), ie(0x1A, {1})}), 0,
                  [](const vm_q_msg &e) {
                      // Element 0x1A asks for deletion, but the mail carries no voice, so the
                      // request is dropped.
                      EXPECT_EQ(0, e.minfo.attach);
                      EXPECT_EQ(0, e.minfo.del);
                  }},
        ParseCase{"urgent_of_length_two", ie(0x20, {1, 0}), 0,
                  [](const vm_q_msg &e) { EXPECT_EQ(0, e.minfo.urgent); }},
        ParseCase{"urgent_value_two", ie(0x20, {2}), 0, [](const vm_q_msg &e) { EXPECT_EQ(0, e.minfo.urgent); }},
        ParseCase{"sender_without_at", iet(0x1F, "voicemail"), 0,
                  [](const vm_q_msg &e) {
                      // Text without an "@" isn't taken as an address, and address and domain stay
                      // empty together.
                      EXPECT_STREQ("", e.snd.addr);
                      EXPECT_STREQ("", e.snd.domain);
                  }},
        ParseCase{"texts_without_nul", cat({iet(9, "to@x.test", false), iet(3, "555", false)}), 0,
                  [](const vm_q_msg &e) {
                      // The byte right behind this text is the id of the next element, so the
                      // parser has to stop by the length and add the NUL itself.
                      EXPECT_STREQ("to@x.test", e.addr.to);
                      EXPECT_STREQ("555", e.sta.cli);
                  }},
        ParseCase{"text_cut_at_63", iet(9, std::string(70, 'a').c_str()), 0,
                  [](const vm_q_msg &e) { EXPECT_EQ(63u, std::strlen(e.addr.to)); }},
        ParseCase{"element_running_past_the_order", Bytes{9, 40, 'a', '@', 'b'}, 0,
                  [](const vm_q_msg &e) { EXPECT_STREQ("a@b", e.addr.to); }},
        ParseCase{"system_name_first_column", ie(0x0A, {1}), 0xFF46,
                  [](const vm_q_msg &e) { EXPECT_STREQ("Tovra iKS-50", e.addr.system); }},
        ParseCase{"system_name_second_column", ie(0x0A, {5}), 0x0052,
                  [](const vm_q_msg &e) { EXPECT_STREQ("Tovra IPX-1200", e.addr.system); }},
        ParseCase{"system_name_unknown_type", ie(0x0A, {6}), 0,
                  [](const vm_q_msg &e) { EXPECT_STREQ("Tovra", e.addr.system); }},
        ParseCase{"system_name_of_nation_1fff", ie(0x0A, {1}), 0x1FFF,
                  [](const vm_q_msg &e) { EXPECT_STREQ("Tovra IPX Series", e.addr.system); }}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(MailFixture, OrderWithoutRoomForItsNumberQueuesNothing)
{
    // The unread byte and the message number need a length of 3. The 17 is there in memory, but
    // outside the length the order declares, so it must not be used.
    for (u16 len : {0, 1, 2}) {
        Bytes o = {0xAD, 0, u8(len), 0, 0, 17};
        vm_q_msg e;
        EXPECT_EQ(-1, mail_parse_order(0, o.data(), &e));
        // The handler gets the same bytes as the parser, to show that a refused order doesn't
        // reach the ring.
        rumo_ums_send_msg(0, o.data());
    }
    EXPECT_EQ(0, vm_q_is_running());
}

// One row of the routing table. A router of 0 means that none is set.
struct RouteCase {
    const char *name;
    u32 server;   // host order
    // In network order, unlike server: it goes to set_router_ip() unchanged, so the rows apply
    // htonl() themselves.
    u32 router;
    bool queued;
};

class Reachability : public MailFixture, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Reachability, OtherSubnetNeedsARouter)
{
    const RouteCase &c = GetParam();
    set_own_ip(htonl(0x0A0A0AF6));
    set_own_netmask(htonl(0xFFFFFF00));
    set_router_ip(c.router);
    // The element carries the server's address high byte first, so the host-order value is taken
    // apart from the top.
    const Bytes o = order_ad(17, cat({ie(8, {u8(c.server >> 24), u8(c.server >> 16), u8(c.server >> 8), u8(c.server)}),
                                      iet(9, "a@b.test")}));
    rumo_ums_send_msg(0, const_cast<u8 *>(o.data()));
    EXPECT_EQ(c.queued ? 1 : 0, vm_q_is_running());
}

INSTANTIATE_TEST_SUITE_P(Table, Reachability,
                         ::testing::Values(RouteCase{"same_subnet", 0x0A0A0A02, 0, true},
                                           RouteCase{"other_subnet_no_router", 0x0A0A0B02, 0, false},
                                           RouteCase{"other_subnet_router", 0x0A0A0B02, htonl(0x0A0A0A01), true},
                                           RouteCase{"no_server_no_router", 0, 0, false}),
                         [](const auto &i) { return std::string(i.param.name); });

struct SenderCase {
    const char *name;
    Bytes order;       // from the code byte
    // Null leaves SMTP_SENDER as the fixture's configuration has it.
    const char *setting;
    const char *address;
    const char *domain;
};

void PrintTo(const SenderCase &c, std::ostream *os)
{
    *os << c.name;
}

Bytes order_ae(const Bytes &ies)
{
    // Two more than the elements, which is the size of the length field itself; order 0xAD doesn't
    // count that field. An order without elements is therefore AE 00 02.
    const u16 len = u16(ies.size() + 2);
    Bytes o = {0xAE, u8(len >> 8), u8(len)};
    o.insert(o.end(), ies.begin(), ies.end());
    return o;
}

class OrderAE : public MailFixture, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(OrderAE, SenderAddress)
{
    const SenderCase &c = GetParam();
    if (c.setting)
        ConfigSetParam("SMTP_SENDER", c.setting);
    // An address from before the order shows whether the handler replaces it: an order without a
    // usable address must not leave the old one standing.
    std::strcpy(g_sndemail, "old@old.test");
    Bytes o = c.order;
    rumo_ums_change_sender_addr(0, o.data());
    EXPECT_STREQ(c.address, g_sndemail);
    EXPECT_STREQ(c.domain, g_domain_name);
}

// The order's address comes first, then the setting, then the built-in default. In the last row 27
// characters up to the "@" and 12 behind it make 39; the domain is taken from the cut text, so it
// is cut as well.
INSTANTIATE_TEST_SUITE_P(
    Table, OrderAE,
    ::testing::Values(
        SenderCase{"with_nul", order_ae(iet(0x11, "vm@corp.test")), nullptr, "vm@corp.test", "corp.test"},
        SenderCase{"without_nul_keeps_last", order_ae(iet(0x11, "vm@corp.test", false)), nullptr, "vm@corp.test",
                   "corp.test"},
        SenderCase{"no_at_sign", order_ae(iet(0x11, "voicemail")), nullptr, MAIL_DEFAULT_SENDER, MAIL_DEFAULT_DOMAIN},
        SenderCase{"first_byte_nul", order_ae(ie(0x11, {0, 'a', '@', 'b'})), nullptr, MAIL_DEFAULT_SENDER,
                   MAIL_DEFAULT_DOMAIN},
        SenderCase{"absent", order_ae(iet(0x12, "x@y.test")), nullptr, MAIL_DEFAULT_SENDER, MAIL_DEFAULT_DOMAIN},
        SenderCase{"absent_with_setting", order_ae({}), "mailer@pbx.test", "mailer@pbx.test", "pbx.test"},
        SenderCase{"cut_at_39", order_ae(iet(0x11, "abcdefghijklmnopqrstuvwxyz@0123456789abcdefghij")), nullptr,
                   "abcdefghijklmnopqrstuvwxyz@0123456789ab", "0123456789ab"}),
    [](const auto &i) { return std::string(i.param.name); });

// The worker's step against a scripted peer, with the board registered and
// its channels idle.
class Worker : public MailFixture {
protected:
    void SetUp() override
    {
        // Comes first, as it makes the board root, loads the configuration and empties the ring.
        MailFixture::SetUp();
        // The worker counts idle channels through board control, as on the board.
        g_ctlUpper.idle_channels = ch_IdleCount;
        // Both flags are set to make the board count as registered; clearing one of them is enough
        // to lose that.
        reg_state().callid_set = 1;
        reg_state().cadence_set = 1;
        g_bDownloading = 0;
        unset_delete_status();
        for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) {
            chan_rec(k).state = CH_IDLE;
            chan_rec(k).msg_num = 0;
        }
    }

    // entry() fills slot 0 of the ring anew on each call, and the copy e is what gets queued. Slot
    // 0 then carries number 17 again, so tests with several mails waiting queue 17 first.
    void queue(u16 num, u8 del = 0, u16 port = PORT)
    {
        vm_q_msg e = entry(port);
        e.minfo.msg_no = num;
        e.minfo.del = del;
        ASSERT_EQ(0, voice_message_queue(e));
    }

    bool exists(const std::string &abs) { return access(path(abs).c_str(), F_OK) == 0; }
};

TEST_F(Worker, GatesHoldTheQueue)
{
    write_msg(17, voice(500, 1));
    ScriptedPeer peer(PORT);
    peer.start();
    queue(17);
    // Each gate is closed and opened on its own, so a step that does nothing can be put down to
    // that one gate. The first opens only channel 2 again; channels 0 and 1 keep recording, and
    // the later gates run with just enough idle channels.
    struct Gate {
        const char *name;
        std::function<void()> close, open;
    } gates[] = {
        {"five_idle_channels", [] { for (int i = 0; i < 3; i++) chan_rec(i).state = CH_RECORDING; },
         [] { chan_rec(2).state = CH_IDLE; }},
        {"download", [] { g_bDownloading = 1; }, [] { g_bDownloading = 0; }},
        {"deletion", [] { set_delete_status(); }, [] { unset_delete_status(); }},
    };
    for (Gate &g : gates) {
        g.close();
        // A closed gate gives 0 and leaves head where it was, so the entry waits and isn't lost.
        EXPECT_EQ(0, process_email_send()) << g.name;
        EXPECT_EQ(0u, vm_q.head.load()) << g.name;
        g.open();
    }
    // Six idle channels are enough.
    EXPECT_EQ(6, how_many_idle_ch());
    EXPECT_EQ(1, process_email_send());
    EXPECT_EQ(0, vm_q_is_running());
    peer.stop();
    // The three held steps didn't connect; the one session is the step after the last gate opened.
    EXPECT_EQ(1, peer.sessions());
}

TEST_F(Worker, DeletionAfterAGoodMailOnly)
{
    write_msg(17, voice(500, 1), "/mnt/nand1/msg/17.pre");
    spill(path("/mnt/nand1/msg/17.pre"), voice(100, 2));
    write_msg(18, voice(500, 1), "/mnt/nand1/msg/18.pre");
    spill(path("/mnt/nand1/msg/18.pre"), voice(100, 2));
    // The preamble field names a file outside the message folder, to see whether deletion follows
    // that path.
    write_msg(19, voice(500, 1), "/etc/autoload");
    spill(path("/etc/autoload"), "slot-1");
    ScriptedPeer peer(PORT);
    peer.end_of_data = "452 full\r\n";
    peer.start();
    queue(18, 1);   // its mail fails: the files stay
    // A refusal by the peer finishes the entry: the step returns 1 as after a good mail, and there
    // is no second try.
    EXPECT_EQ(1, process_email_send());
    peer.stop();
    EXPECT_TRUE(exists("/mnt/nand1/msg/18.usr"));
    EXPECT_TRUE(exists("/mnt/nand1/msg/18.pre"));

    // Uses the same port, which works only because the first peer has been stopped.
    ScriptedPeer good(PORT);
    good.start();
    queue(17, 1);
    queue(19, 1);
    // A step handles one entry, so 17 goes now and 19 with the next call.
    EXPECT_EQ(1, process_email_send());
    EXPECT_FALSE(exists("/mnt/nand1/msg/17.usr"));
    EXPECT_FALSE(exists("/mnt/nand1/msg/17.pre"));
    EXPECT_EQ(1, process_email_send());
    EXPECT_FALSE(exists("/mnt/nand1/msg/19.usr"));
    EXPECT_TRUE(exists("/etc/autoload"));   // a path the attachment refused is never removed
    good.stop();
}

TEST_F(Worker, BrokenConnectionIsTriedThreeTimes)
{
    // Far more than the 100 bytes after which the peer hangs up, so the connection breaks inside
    // the data.
    write_msg(17, voice(60000, 1));
    ScriptedPeer peer(PORT);
    peer.drop_after_data_bytes = 100;
    peer.start();
    queue(17);
    // 2 means that the entry stays at the head for another try; retry counts the failed ones. The
    // third failure gives 1 and moves head on, so one bad connection can't block the ring.
    EXPECT_EQ(2, process_email_send());
    EXPECT_EQ(0u, vm_q.head.load());
    EXPECT_EQ(1, vm_q.msg[0].retry);
    EXPECT_EQ(2, process_email_send());
    EXPECT_EQ(0u, vm_q.head.load());
    EXPECT_EQ(1, process_email_send());
    EXPECT_EQ(1u, vm_q.head.load());
    peer.stop();
    EXPECT_EQ(3, peer.sessions());
}

TEST_F(Worker, LostRegistrationEmptiesTheRing)
{
    write_msg(17, voice(500, 1));
    ScriptedPeer peer(PORT);
    peer.start();
    for (int i = 0; i < 4; i++)
        queue(17);
    // One missing flag is enough to end the registration while four mails wait.
    reg_state().cadence_set = 0;
    EXPECT_EQ(1, process_email_send());
    EXPECT_EQ(0, vm_q_is_running());
    peer.stop();
    // One session for four entries: a single mail still reached the peer, and the rest left the
    // ring without a connection.
    EXPECT_EQ(1, peer.sessions());
}

TEST_F(Worker, DeleteOptionAgainstTheQueue)
{
    write_msg(17, voice(500, 1));
    write_msg(18, voice(500, 1));
    ScriptedPeer peer(PORT);
    peer.start();
    queue(17);
    queue(18);
    queue(17);
    // The head mail attaches 17: it deletes it; the later mail of 17 is skipped.
    EXPECT_EQ(1, smtp_set_delete_option(17));
    // The head entry takes over the deletion, so the call returned 1 and the caller leaves the
    // file alone.
    EXPECT_EQ(1, vm_q.msg[0].minfo.del);
    EXPECT_EQ(0, vm_q.msg[2].minfo.cancel);
    // 18 waits behind the head, so its mail is cancelled and the 0 tells the caller to delete the
    // file.
    EXPECT_EQ(0, smtp_set_delete_option(18));
    EXPECT_EQ(1, vm_q.msg[1].minfo.cancel);
    EXPECT_EQ(1, process_email_send());
    EXPECT_FALSE(access(path("/mnt/nand1/msg/17.usr").c_str(), F_OK) == 0);
    EXPECT_EQ(1, process_email_send());   // 18: skipped
    // A head mail without attachment leaves the deletion to the caller.
    vm_q_msg e = entry(PORT);
    e.minfo.attach = 0;
    e.minfo.msg_no = 30;
    ASSERT_EQ(0, voice_message_queue(e));
    EXPECT_EQ(0, smtp_set_delete_option(30));
    peer.stop();
    // Only the first mail connected; the cancelled 18 was passed over without reaching the peer.
    EXPECT_EQ(1, peer.sessions());
}

TEST_F(Worker, DeletionDuringTheMailIsDoneByOneSide)
{
    // Whenever a deletion of message 17 comes while its mail runs, either
    // the caller was told to delete (0) or the worker deletes it (1).
    for (int round = 0; round < 12; round++) {
        // Written anew in each round, as the round before may have deleted it.
        write_msg(17, voice(30000, 1));
        ScriptedPeer peer(PORT);
        peer.start();
        queue(17);
        std::atomic<int> told {-1};
        std::thread other([&] {
            // Moves the call in steps of 1.5 ms, from 0 to 16.5 ms after the thread starts, to hit
            // different moments of the mail.
            usleep(useconds_t(round * 1500));
            told = smtp_set_delete_option(17);
        });
        EXPECT_EQ(1, process_email_send());
        // The answer is complete only after the join. After 1 the worker must have removed the
        // file; after 0 it must still be there, because the caller doesn't delete it in this test.
        other.join();
        peer.stop();
        if (told == 1)
            EXPECT_FALSE(access(path("/mnt/nand1/msg/17.usr").c_str(), F_OK) == 0) << round;
        else
            EXPECT_TRUE(access(path("/mnt/nand1/msg/17.usr").c_str(), F_OK) == 0) << round;
    }
}

TEST_F(Worker, WorkerThreadMailsWhatIsQueuedAndStopsOnRequest)
{
    write_msg(17, voice(500, 1));
    ScriptedPeer peer(PORT);
    peer.start();
    ASSERT_EQ(0, create_thread_for_vmsg_q(nullptr));
    // A second worker is refused while the first one runs, so the ring has one reader.
    EXPECT_EQ(-1, create_thread_for_vmsg_q(nullptr));
    queue(17);
    queue(17);
    // Waits up to 500 times 10 ms, 5 s, and leaves early once the ring is empty.
    for (int i = 0; i < 500 && vm_q_is_running(); i++)
        usleep(10000);
    EXPECT_EQ(0, vm_q_is_running());
    clear_vmsg_q_thread();
    // Checked right after the request, so clear_vmsg_q_thread() may return only when the worker
    // has ended.
    EXPECT_EQ(0, vm_worker_active());
    peer.stop();
    EXPECT_EQ(2, peer.sessions());
}

} // namespace

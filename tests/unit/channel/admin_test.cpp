// Message administration: the call server's transfer and message orders,
// the console's commands on the voice store, the web's greeting pages and
// removals, and the USB backup onto the bench's stick.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/channel/store_env.h"

#include "board/gpio.h"
#include "board/paths.h"
#include "channel/admin/monitor.h"
#include "channel/admin/prompthooks.h"
#include "channel/admin/storage.h"
#include "channel/admin/usbbackup.h"
#include "channel/admin/webpages.h"
#include "channel/chanrec.h"
#include "channel/mailq.h"
#include "channel/spbackup.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "runtime/config.h"
#include "runtime/lineif.h"
#include "runtime/netident.h"
#include "runtime/trace.h"

namespace {

using Bytes = std::vector<u8>;

// One captured message to the call server: the call id it was sent under, its code and its data.
struct Event {
    u32 callid;
    u8 code;
    Bytes data;
};

class Admin : public ChanStore {
protected:
    void SetUp() override
    {
        SetUpStore("vmb-adm-", {"/var", "/var/bench", "/dev", "/etc", "/tmp", "/proc", "/mnt", "/mnt/nand1",
                                "/mnt/nand1/msg", "/mnt/nand1/ppt", "/mnt/nand1/ppt/2", "/mnt/nand1/msg/4", "/mnt/nand2",
                                "/mnt/usb", "/home", "/home/http", "/home/config"},
                   1 << 20);
        // A fatal assertion inside SetUpStore returns from that function alone, so the failure has
        // to be checked here before the rest of the setup uses the store.
        if (HasFatalFailure())
            return;
        // The directory listing test expects this 50000 back as the free space.
        space(50000, 50000);
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
            init_channel(ch);
            // Each channel gets its own call id, so a captured message shows which channel it was
            // sent for: 0x102 is channel 2.
            callid_state().call_id[ch] = 0x100u + ch;
        }
        const u8 mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        set_own_mac(mac);
        // Many tests compare the console text whole, and call trace lines would mix into it.
        set_trace_switch(TR_CALLS, 0);
    }
    void TearDown() override
    {
        // Clears a mount that a failed backup test may have left, before the base class finishes
        // with the directory tree. The check for an empty root matters: without it the command
        // would name the machine's own /mnt/usb.
        if (!root.empty())
            (void)!system(("umount -l '" + root + "/mnt/usb' 2>/dev/null").c_str());
        ChanStore::TearDown();
    }

    bool exists(const std::string &p)
    {
        // lstat looks at the name itself, so a symbolic link counts as present wherever it points.
        // The removal test needs this to see that a refused link is still there.
        struct stat st;
        return lstat((root + p).c_str(), &st) == 0;
    }
    // A stored user message: its header (callee text, callee id, caller id,
    // CLI, preamble path, date, time, flag), then `voice` bytes.
    struct Msg {
        std::string callee = "4321";
        u32 callee_id = 0, caller_id = 0;
        // The word "empty" in the preamble field stands for no preamble; otherwise the field holds
        // a path.
        std::string cli, preamble = "empty";
        // Day, month, two-digit year and weekday: printed as 2013/11/30 (6). The time below is
        // hour, minute, second.
        u8 date[4] = {30, 11, 13, 6};
        u8 time[3] = {8, 5, 1};
        // A message with flag 1 is left out of a transfer but is still deleted by a deletion
        // order.
        u8 flag = 0;
        u32 voice = 16;
    };
    // The fields sit at fixed offsets in 132 bytes: callee text 0, callee id 6, caller id 16, CLI
    // 20, preamble 44, date 124, time 128, flag 131. Numbers go low byte first. A text as long as
    // its field fills it without a NUL, and bytes not written here stay zero, among them the
    // caller text at 10.
    std::string header(const Msg &m)
    {
        std::string h(132, '\0');
        std::memcpy(&h[0], m.callee.data(), std::min<size_t>(m.callee.size(), 6));
        for (int i = 0; i < 4; i++) h[6 + i] = char(m.callee_id >> (8 * i));
        for (int i = 0; i < 4; i++) h[16 + i] = char(m.caller_id >> (8 * i));
        std::memcpy(&h[20], m.cli.data(), std::min<size_t>(m.cli.size(), 24));
        std::memcpy(&h[44], m.preamble.data(), std::min<size_t>(m.preamble.size(), 40));
        std::memcpy(&h[124], m.date, 4);
        std::memcpy(&h[128], m.time, 3);
        h[131] = char(m.flag);
        return h;
    }
    void message(const std::string &path, const Msg &m)
    {
        std::string voice(m.voice, '\0');
        // The values run from 0x80 to 0xBC and repeat after 61 bytes, so voice is never mistaken
        // for a zeroed header, and a copy shifted by a few bytes doesn't match.
        for (u32 i = 0; i < m.voice; i++) voice[i] = char(0x80 + i % 61);
        put(path, header(m) + voice);
    }
    // Takes the messages out of the queue, so each call returns what was sent since the one
    // before. Some tests call it just to drop earlier messages.
    std::vector<Event> sent()
    {
        std::vector<Event> out;
        take_sent([&](u32 id, u8 code, Bytes data) { out.push_back({id, code, std::move(data)}); });
        return out;
    }
    // An order's code byte, its big-endian length and its data.
    static Bytes order(const Bytes &data)
    {
        // The handlers are called directly, so the code byte can stay 0. Eight data bytes give the
        // prefix 00 00 08; the length has 16 bits.
        Bytes o = {0, u8(data.size() >> 8), u8(data.size())};
        o.insert(o.end(), data.begin(), data.end());
        return o;
    }
};

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// ---- transfer and message orders --------------------------------------------

TEST_F(Admin, TransferListsTheStationsMessagesAndArmsOneSlot)
{
    Msg m;
    message("/mnt/nand1/msg/3.usr", m);
    message("/mnt/nand1/msg/30.usr", m);
    message("/mnt/nand2/8.usr", m);
    // The same Msg is reused for several files, so the flag is put back to 0 once the one message
    // that must be skipped has been written.
    m.flag = 1;
    message("/mnt/nand1/msg/31.usr", m);   // not transferable
    m.flag = 0;
    // Names the board never writes are no messages, whoever they name.
    for (const char *odd : {"/mnt/nand1/msg/030.usr", "/mnt/nand1/msg/2001.usr", "/mnt/nand1/msg/0.usr",
                            "/mnt/nand2/x.usr", "/mnt/nand2/12.usr.usr"})
        message(odd, m);
    // The text field has six bytes, so "43210" fits whole, and a comparison of just the first four
    // digits would wrongly take it for station 4321.
    m.callee = "43210";
    message("/mnt/nand2/9.usr", m);   // another station with the same digits first

    // IE 6 {1, cc}, IE 1 4321, IE 4 10.1.2.3, IE 5 port 2121, IE 15 0xBEEF.
    Bytes o = order({6, 2, 1, 0xCC, 1, 2, 0x10, 0xE1, 4, 4, 10, 1, 2, 3, 5, 2, 0x08, 0x49, 15, 2, 0xBE, 0xEF});
    rumo_send_msg_to_vp(2, o.data());
    const SpBackupSlot &s = spbackup_slot(0);
    ASSERT_EQ(s.cState.load(), u32(FTPCLI_C_CONNECT));
    // Of all the files, 3, 30 and 8 remain. The first volume comes before the second, and within a
    // volume the names run downward as text, so "30" precedes "3".
    EXPECT_EQ(s.iFileCount, 3);
    EXPECT_STREQ(s.acFileList[0], "30");
    EXPECT_STREQ(s.acFileList[1], "3");
    EXPECT_STREQ(s.acFileList[2], "8");
    // The slot keeps address and port as plain numbers and also in the socket address, where the
    // bytes are in network order: port 2121 is 0x0849 and lies there as 08 49.
    EXPECT_EQ(s.dwServerIp, 0x0A010203u);
    EXPECT_EQ(s.wPort, 2121);
    EXPECT_EQ(s.xServerAddr.sin_family, AF_INET);
    EXPECT_EQ(Bytes((const u8 *)&s.xServerAddr.sin_port, (const u8 *)&s.xServerAddr.sin_port + 2), (Bytes{0x08, 0x49}));
    EXPECT_EQ(Bytes((const u8 *)&s.xServerAddr.sin_addr, (const u8 *)&s.xServerAddr.sin_addr + 4), (Bytes{10, 1, 2, 3}));
    EXPECT_EQ(spbackup_slot(1).cState.load(), u32(FTPCLI_C_IDLE));

    // The answer repeats the order's IE 6, IE 1 and IE 15, puts the board's own MAC in IE 14 and
    // ends with the result in IE 7. The address and port are not repeated.
    const Bytes answer = {6, 2, 1, 0xCC, 1, 2, 0x10, 0xE1, 14, 6, 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F,
                          15, 2, 0xBE, 0xEF, 7, 1, 1};
    auto e = sent();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, 0xA8);
    EXPECT_EQ(e[0].callid, 0x102u);
    EXPECT_EQ(e[0].data, answer);
    EXPECT_TRUE(has(console(), "EmptyPlace[0]\r\n"));

    // The same server again while its slot is busy: nothing armed, result 2.
    rumo_send_msg_to_vp(2, o.data());
    e = sent();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].data.back(), 2);
    EXPECT_TRUE(has(console(), " **** Server Duplicated ****\r\n"));
    EXPECT_EQ(spbackup_slot(1).cState.load(), u32(FTPCLI_C_IDLE));
}

TEST_F(Admin, TransferWithNothingToSendLeavesTheSlotFree)
{
    Msg m;
    m.flag = 1;
    message("/mnt/nand1/msg/5.usr", m);
    struct Case {
        const char *what;
        // Each order names a different server address, so a refusal can't come from one server
        // being asked twice.
        Bytes data;
    } const cases[] = {
        {"only message flagged", {6, 2, 1, 0, 1, 2, 0x10, 0xE1, 4, 4, 10, 1, 2, 3}},
        {"another kind", {6, 2, 2, 0, 1, 2, 0x10, 0xE1, 4, 4, 10, 1, 2, 4}},
        {"no station", {6, 2, 1, 0, 4, 4, 10, 1, 2, 5}},
    };
    for (const Case &c : cases) {
        Bytes o = order(c.data);
        rumo_send_msg_to_vp(0, o.data());
        auto e = sent();
        ASSERT_EQ(e.size(), 1u) << c.what;
        EXPECT_EQ(e[0].data.back(), 2) << c.what;
        // The answer keeps its full 23 bytes although these orders carry no IE 15 and the last one
        // no station: 4 + 4 + 8 + 4 + 3.
        EXPECT_EQ(e[0].data.size(), 23u) << c.what;
        for (int k = 0; k < SPBACKUP_SLOTS; k++) EXPECT_EQ(spbackup_slot(k).cState.load(), u32(FTPCLI_C_IDLE)) << c.what;
    }
}

TEST_F(Admin, DeletionAfterHandOverKeepsOneAndTheVoiceStoreOnly)
{
    Msg m;
    // Each header names its own preamble file, and the deletion has to take that file along with
    // the message.
    m.preamble = "/mnt/nand1/msg/3.pre";
    message("/mnt/nand1/msg/3.usr", m);
    put("/mnt/nand1/msg/3.pre");
    m.preamble = "/mnt/nand2/8.pre";
    message("/mnt/nand2/8.usr", m);
    put("/mnt/nand2/8.pre");
    m.preamble = "/mnt/nand1/msg/30.pre";
    message("/mnt/nand1/msg/30.usr", m);
    put("/mnt/nand1/msg/30.pre");
    m.flag = 1;
    // Deleting this message must leave the named file alone, since it lies outside the voice
    // store. The check further down reads its content back.
    m.preamble = "/home/config1";   // a header naming another file
    message("/mnt/nand1/msg/31.usr", m);
    put("/home/config1", "settings");
    m.flag = 0;
    m.preamble = "empty";
    message("/mnt/nand2/40.usr", m);   // held by a channel
    // The channel is playing user message 40, so the file is in use and has to survive the order.
    chan_rec(6).msg_type = MSG_TYPE_USER;
    chan_rec(6).msg_num = 40;
    chan_rec(6).state = CH_PLAYING;
    m.callee = "1234";
    message("/mnt/nand1/msg/5.usr", m);
    put("/mnt/nand1/msg/5.pre");

    // First IE: station 4321; IE 25: keep 30.
    Bytes o = order({1, 2, 0x10, 0xE1, 25, 2, 0, 30});
    // The length passed is that of the data alone, without the three bytes of code and length in
    // front: 8 here.
    rumo_delete_vp_msg(1, o.data(), u16(o.size() - 3));
    for (const char *gone : {"/mnt/nand1/msg/3.usr", "/mnt/nand1/msg/3.pre", "/mnt/nand2/8.usr", "/mnt/nand2/8.pre",
                             "/mnt/nand1/msg/31.usr"})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const char *kept : {"/mnt/nand1/msg/30.usr", "/mnt/nand1/msg/30.pre", "/mnt/nand2/40.usr",
                             "/mnt/nand1/msg/5.usr", "/mnt/nand1/msg/5.pre"})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_EQ(file("/home/config1"), "settings");
    const std::string out = console();
    EXPECT_TRUE(has(out, "ug fname from keste: 30.usr\r\n")) << out;
    EXPECT_TRUE(has(out, "ug: 30.usr, msg: 30.usr\r\n")) << out;
    EXPECT_TRUE(sent().empty());   // no answer

    // Without IE 25 nothing is kept.
    Bytes all = order({1, 2, 0x10, 0xE1});
    rumo_delete_vp_msg(1, all.data(), u16(all.size() - 3));
    EXPECT_FALSE(exists("/mnt/nand1/msg/30.usr"));
    EXPECT_FALSE(exists("/mnt/nand1/msg/30.pre"));
    // Without IE 25 the number to keep reads as 65535, which no stored message can have, so
    // nothing matches it. Message 30, kept by the first order, now goes too.
    EXPECT_TRUE(has(console(), "ug fname from keste: 65535.usr\r\n"));
}

TEST_F(Admin, HeaderRewriteTouchesTheTextsAndTheDateOnly)
{
    Msg m;
    m.voice = 40;
    message("/mnt/nand2/8.usr", m);
    std::string before = file("/mnt/nand2/8.usr");
    // Each byte from 44 to 123 holds its own offset, so a single changed or shifted byte in the
    // preamble area shows up in the comparison.
    for (int i = 44; i < 124; i++) before[size_t(i)] = char(i);   // marks in the middle of the header
    put("/mnt/nand2/8.usr", before);

    Bytes data = {0, 0, 8};                                    // message 8
    // Each of these IEs holds a number in two bytes and an id in four, high byte first: 0x04D2 is
    // 1234 and 0x162E is 5678.
    Bytes ies = {1, 6, 0x04, 0xD2, 0x11, 0x22, 0x33, 0x44,     // callee 1234, id
                 2, 6, 0x16, 0x2E, 0xA1, 0xB2, 0xC3, 0xD4};    // caller 5678, id
    // 30 characters and a NUL are more than the 24-byte CLI field takes, which forces the cut
    // checked below.
    Bytes cli = {3, 31};
    for (int i = 0; i < 30; i++) cli.push_back(u8('a' + i % 26));
    cli.push_back(0);
    ies.insert(ies.end(), cli.begin(), cli.end());
    // IE 11 is the date, IE 12 the time and IE 16 the flag. They end up side by side in the
    // header's last eight bytes.
    for (u8 b : {11, 4, 1, 2, 14, 3, 12, 3, 9, 10, 11, 16, 1, 1}) ies.push_back(b);
    data.insert(data.end(), ies.begin(), ies.end());
    Bytes o = order(data);
    rumo_change_msg_info(4, o.data());

    const std::string after = file("/mnt/nand2/8.usr");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(44, 80), before.substr(44, 80));
    EXPECT_EQ(after.substr(132), before.substr(132));
    // Starts zeroed, so the comparison also demands that the rest of each text field is cleared.
    // The numbers become decimal text, and the ids, sent high byte first, are stored low byte
    // first.
    std::string want(44, '\0');
    std::memcpy(&want[0], "1234", 4);
    for (int i = 0; i < 4; i++) want[6 + i] = char(0x11223344u >> (8 * i));
    std::memcpy(&want[10], "5678", 4);
    for (int i = 0; i < 4; i++) want[16 + i] = char(0xA1B2C3D4u >> (8 * i));
    std::memcpy(&want[20], "abcdefghijklmnopqrstuvw", 23);   // 23 characters and the NUL
    EXPECT_EQ(after.substr(0, 44), want);
    EXPECT_EQ(after.substr(124, 8), std::string("\x01\x02\x0E\x03\x09\x0A\x0B\x01", 8));

    // A message on neither volume: nothing is created.
    Bytes none = order({0, 0, 9, 16, 1, 1});
    rumo_change_msg_info(4, none.data());
    EXPECT_FALSE(exists("/mnt/nand1/msg/9.usr"));
    EXPECT_FALSE(exists("/mnt/nand2/9.usr"));
}

TEST_F(Admin, AllGreetingsGoAndTheBitmapsGoOnChannelZero)
{
    put("/mnt/nand1/msg/1_1.sys");
    // The same greeting lies on both volumes, and both copies have to go.
    put("/mnt/nand2/1_1.sys");
    put("/mnt/nand2/6_100.sys");
    put("/mnt/nand1/msg/7.usr");
    // Set beforehand to show that the deletion frees the store and clears the memory-full mark.
    store_set_mem_full(1);
    rumo_delete_all_sg();
    EXPECT_FALSE(exists("/mnt/nand1/msg/1_1.sys"));
    EXPECT_FALSE(exists("/mnt/nand2/1_1.sys"));
    EXPECT_FALSE(exists("/mnt/nand2/6_100.sys"));
    EXPECT_TRUE(exists("/mnt/nand1/msg/7.usr"));
    EXPECT_EQ(store_mem_full(), 0);
    auto e = sent();
    ASSERT_EQ(e.size(), 6u);
    // One message for each of the six types, on channel 0's call id. It holds the type and 32 zero
    // bytes, a bitmap with no greeting left in it.
    for (u8 t = 1; t <= 6; t++) {
        EXPECT_EQ(e[t - 1].code, 0x21);
        EXPECT_EQ(e[t - 1].callid, 0x100u);
        Bytes want(33, 0);
        want[0] = t;
        EXPECT_EQ(e[t - 1].data, want);
    }
    EXPECT_TRUE(has(console(), "remove -> /mnt/nand2/6_100.sys\r\n"));
}

TEST_F(Admin, AllUserMessagesAreQueuedForTheDeletionWorker)
{
    // Static because the hook below is a lambda without captures, which can reach only statics. It
    // is cleared first, since a static outlives a single run of the test.
    static std::vector<std::vector<int>> queued;
    queued.clear();
    ChannelMailHooks h{};
    h.delete_operation_maint = [](u8 ch, u16 a, u16 b, u8 type) {
        queued.push_back({ch, a, b, type});
        return 0;
    };
    bind_channel_mail(h);
    Bytes o = order({});
    rumo_delete_all_usr(3, o.data());
    // Unbound before the check, so that no later test ends up in this hook. The one expected call
    // has channel 3, both numbers 0 and type 1.
    bind_channel_mail({});
    EXPECT_EQ(queued, (std::vector<std::vector<int>>{{3, 0, 0, 1}}));
}

// ---- console commands ---------------------------------------------------------

TEST_F(Admin, ShowListsOnlyForItsOneLetter)
{
    message("/mnt/nand1/msg/3.usr", Msg{});
    message("/mnt/nand2/7.usr", Msg{});
    // 2000 is the highest message number, so this covers the end of the range.
    message("/mnt/nand1/msg/2000.usr", Msg{});
    put("/mnt/nand2/2_5.sys");
    rumo_show_params("u");
    const std::string u = console();
    // The list goes by number across both volumes: 3 from the first, 7 from the second, then 2000
    // from the first again.
    EXPECT_TRUE(has(u, "\r\n[USER MESSAGE LISTS : MAX 2000]\r\n/mnt/nand1/msg/3.usr\r\n/mnt/nand2/7.usr\r\n"
                       "/mnt/nand1/msg/2000.usr\r\n\r\n[TOTAL MESSAGES : 3]\r\n\r\n[Free Memory]\r\n")) << u;
    rumo_show_params("s");
    const std::string s = console();
    // A type without greetings still gets its heading, here #3 directly after #2.
    EXPECT_TRUE(has(s, "\r\n[S/G TYPE #2]\r\n/mnt/nand2/2_5.sys\r\n\r\n[S/G TYPE #3]\r\n")) << s;
    // A longer selector, an empty one or a capital letter prints nothing at all, not even a line
    // end.
    for (const char *other : {"s1", "sx", "", "U"}) {
        rumo_show_params(other);
        EXPECT_EQ(console(), "") << other;
    }
}

TEST_F(Admin, ShowConfigurationHidesSecrets)
{
    ASSERT_EQ(ConfigParamInit(), 0);
    ConfigSetParam("IF0IPADDRESS", "10.0.0.5");
    // This and the next parameter are set to recognizable values, so that their absence can be
    // looked for in the printed table. The address shows that ordinary parameters still appear.
    ConfigSetParam("$PWVAL", "hash-of-the-password");
    ConfigSetParam("SPBACKUP_PASSWD", "peer-secret");
    rumo_show_params("c");
    const std::string out = console();
    EXPECT_TRUE(has(out, "\r\n #### ConfigPara Table List ###\r\n")) << out;
    EXPECT_TRUE(has(out, "IF0IPADDRESS = 10.0.0.5\r\n")) << out;
    EXPECT_FALSE(has(out, "hash-of-the-password"));
    EXPECT_FALSE(has(out, "peer-secret"));
}

TEST_F(Admin, CatOfTheHeaderGivesDateLineAndSummary)
{
    struct Case {
        u8 year;
        // The header keeps two year digits: 13 and 5 print as 2013 and 2005, but 95 prints as
        // 1995.
        const char *line;
    } const cases[] = {{13, "2013/11/30 (6), 08:05:01\r\n"}, {5, "2005/11/30 (6), 08:05:01\r\n"},
                       {95, "1995/11/30 (6), 08:05:01\r\n"}};
    for (const Case &c : cases) {
        Msg m;
        m.callee = "5678";
        m.callee_id = 0x5678;
        m.caller_id = 0x1234ABCD;
        // With 24 characters there is no terminator in the field, so the print must stop at the
        // field's end and not run on into the preamble path.
        m.cli = "012345678901234567890123";   // fills its field: no NUL
        m.preamble = "/mnt/nand2/8.pre";
        m.date[2] = c.year;
        message("/mnt/nand2/8.usr", m);
        rumo_cat_file("ui", 8);
        const std::string out = console();
        const std::string size = std::to_string(132 + m.voice);
        // In both brackets the id comes first, in hex, with the text in parentheses. The header
        // built here has no caller text, hence the empty pair after 1234ABCD.
        EXPECT_EQ(out.substr(0, out.find("====")),
                  "\r\n/mnt/nand2/8.usr  " + size + "\r\n" + c.line +
                      "[callee:5678(5678)], [caller:1234ABCD()], [cli_info:012345678901234567890123], "
                      "[preamble memo:/mnt/nand2/8.pre]\r\n")
            << out;
        // The dump begins with the text "5678" as 35 36 37 38, two zero bytes of padding, then the
        // id 0x5678 low byte first.
        EXPECT_TRUE(has(out, std::string(80, '=') + "\r\n35363738000078560000")) << out;
        // 132 bytes: three lines of 40, one of 12, then two line ends.
        char tail[32];
        // The last line holds bytes 120 to 131: four zero bytes, the date 1E 0B yy 06, the time 08
        // 05 01 and the flag 00. That is 24 digits, and with the two line ends 28 characters.
        snprintf(tail, sizeof tail, "000000001E0B%02X0608050100\r\n\r\n", c.year);
        EXPECT_EQ(out.substr(out.size() - 28), tail) << out;
    }
}

TEST_F(Admin, CatDumpsInLinesOfFortyBytes)
{
    std::string pre(100, '\0');
    for (int i = 0; i < 100; i++) pre[size_t(i)] = char(i);
    put("/mnt/nand2/17.pre", pre);
    rumo_cat_file("up", 17);
    std::string want = "\r\n/mnt/nand2/17.pre  100\r\n";
    for (int i = 0; i < 100; i++) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", i);
        want += hex;
        // A break follows every fortieth byte, so 100 bytes make lines of 40, 40 and 20, and the
        // final line end closes the short one.
        if (i % 40 == 39) want += "\r\n";
    }
    want += "\r\n";
    EXPECT_EQ(console(), want);

    // The whole message: on the first volume paced and without the last line end.
    put("/mnt/nand1/msg/5.usr", std::string(45, '\x5A'));
    rumo_cat_file("um", 5);
    std::string line;
    for (int i = 0; i < 40; i++) line += "5A";
    EXPECT_EQ(console(), "\r\n/mnt/nand1/msg/5.usr  45\r\n" + line + "\r\n5A5A5A5A5A");
    put("/mnt/nand2/6.usr", std::string(2, '\x5A'));
    rumo_cat_file("um", 6);
    EXPECT_EQ(console(), "\r\n/mnt/nand2/6.usr  2\r\n5A5A\r\n");

    put("/mnt/nand1/ppt/2/prompt.ver", "US-0102");
    // For a prompt set, number 0 selects the version file and other numbers a prompt. Set 2 is
    // found under ppt and set 4 under msg.
    rumo_cat_file("p2", 0);
    EXPECT_EQ(console(), "\r\n/mnt/nand1/ppt/2/prompt.ver  7\r\n55532D30313032\r\n");
    put("/mnt/nand1/msg/4/12.ppt", std::string(1, '\xAB'));
    rumo_cat_file("p4", 12);
    EXPECT_EQ(console(), "\r\n/mnt/nand1/msg/4/12.ppt  1\r\nAB\r\n");
    // An empty file still gets its name and size line, which tells it from a file that doesn't
    // exist and prints nothing.
    put("/mnt/nand1/msg/3_9.sys", "");
    rumo_cat_file("s3", 9);
    EXPECT_EQ(console(), "\r\n/mnt/nand1/msg/3_9.sys  0\r\n");
    for (const char *none : {"ui", "up", "um", "p7", "s0", "u"}) {
        rumo_cat_file(none, 99);
        EXPECT_EQ(console(), "") << none;
    }
}

TEST_F(Admin, CatByPathStaysInsideTheVoiceStoreAndTheWebPages)
{
    // Style sheets and scripts come out as text; the .usr file further down comes out as hex
    // digits.
    put("/home/http/style.css", "a{b}");
    rumo_cat_file_path("/home/http/style.css");
    EXPECT_EQ(console(), "\r\n/home/http/style.css  4\r\na{b}\r\n");
    put("/mnt/nand1/msg/app.js", "x=1");
    rumo_cat_file_path("/mnt/nand1/msg/app.js");
    EXPECT_EQ(console(), "\r\n/mnt/nand1/msg/app.js  3\r\nx=1\r\n");
    put("/mnt/nand2/3.usr", "\x01\xFE");
    rumo_cat_file_path("/mnt/nand2/3.usr");
    EXPECT_EQ(console(), "\r\n/mnt/nand2/3.usr  2\r\n01FE\r\n");

    put("/home/config/secret.txt", "password");
    put("/home/config1", "settings");
    // One link stands in for a file and the other for a directory, so both the last part of a path
    // and a middle part lead out of the permitted directories. Comparing the start of the path
    // alone would let both through.
    symlink((root + "/home/config1").c_str(), (root + "/mnt/nand1/msg/link.txt").c_str());
    symlink((root + "/home/config").c_str(), (root + "/mnt/nand2/cfg").c_str());
    // Also covers a path with "..", one without its leading slash, a directory in place of a file,
    // and a name that merely begins like a directory.
    for (const char *outside : {"/home/config/secret.txt", "/mnt/nand1/msg/../../../home/config/secret.txt",
                                "/mnt/nand1/msg/link.txt", "/mnt/nand2/cfg/secret.txt", "/home/config1",
                                "mnt/nand2/3.usr", "/mnt/nand1/msg", "/etc/passwd"}) {
        rumo_cat_file_path(outside);
        EXPECT_EQ(console(), "") << outside;
    }
}

TEST_F(Admin, RemovalsBySelector)
{
    put("/mnt/nand1/msg/12.pre");
    put("/mnt/nand2/12.usr");
    // A user message has up to three files, .inf, .pre and .usr, and each is looked for on both
    // volumes. The one found on neither is reported under its second-volume path.
    rumo_mon_remove_file("u", 12);
    EXPECT_EQ(console(), "/mnt/nand2/12.inf does not exist\r\n/mnt/nand1/msg/12.pre deleted\r\n"
                         "/mnt/nand2/12.usr deleted\r\n\r\n");
    EXPECT_FALSE(exists("/mnt/nand2/12.usr"));

    put("/mnt/nand1/msg/2_5.sys");
    store_set_mem_full(1);
    // Drops whatever is already queued, so that the count below covers this removal alone.
    sent();
    rumo_mon_remove_file("s2", 5);
    EXPECT_EQ(console(), "/mnt/nand1/msg/2_5.sys deleted\r\n\r\n");
    // Removing a greeting sends its type's new bitmap and clears the memory-full mark. Removing it
    // again finds no file and sends nothing.
    auto e = sent();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, 0x21);
    EXPECT_EQ(e[0].data[0], 2);
    EXPECT_EQ(store_mem_full(), 0);
    rumo_mon_remove_file("s2", 5);
    EXPECT_EQ(console(), "/mnt/nand2/2_5.sys does not exist\r\n\r\n");
    EXPECT_TRUE(sent().empty());

    put("/mnt/nand1/msg/4/7.ppt");
    rumo_mon_remove_file("p4", 7);
    EXPECT_EQ(console(), "/mnt/nand1/msg/4/7.ppt deleted\r\n\r\n");
    put("/home/http/calldiff.htm");
    rumo_mon_remove_file("h", 1);
    EXPECT_EQ(console(), "/home/http/calldiff.htm deleted\r\n\r\n");

    struct Case {
        const char *sel;
        // All run with number 0. A known selector that needs a number answers with an error; an
        // unknown or incomplete one gives just the line end.
        const char *out;
    } const cases[] = {{"p3", "parameter error\r\n\r\n"}, {"h", "parameter error\r\n\r\n"}, {"x", "\r\n"},
                       {"p7", "\r\n"}, {"s", "\r\n"}};
    for (const Case &c : cases) {
        rumo_mon_remove_file(c.sel, 0);
        EXPECT_EQ(console(), c.out) << c.sel;
    }

    put("/mnt/nand1/msg/3_1.sys");
    put("/mnt/nand2/3_100.sys");
    put("/mnt/nand2/4_1.sys");
    // For greetings, number 0 means the whole type, up to 100 and on both volumes. The type 4 file
    // shows that it stops there; "sall" then takes that one as well.
    rumo_mon_remove_file("s3", 0);
    EXPECT_TRUE(has(console(), "SG TYPE #3 : all system greeting deleted\r\n\r\n"));
    EXPECT_FALSE(exists("/mnt/nand2/3_100.sys"));
    EXPECT_TRUE(exists("/mnt/nand2/4_1.sys"));
    rumo_mon_remove_file("sall", 0);
    EXPECT_TRUE(has(console(), "all system greeting deleted!!\r\n\r\n"));
    EXPECT_FALSE(exists("/mnt/nand2/4_1.sys"));
}

TEST_F(Admin, RemovalByPathStaysInsideTheVoiceStoreAndTheWebPages)
{
    put("/mnt/nand1/msg/9.usr");
    rumo_mon_remove_file_path("/mnt/nand1/msg/9.usr");
    EXPECT_EQ(console(), "\r\n/mnt/nand1/msg/9.usr deleted\r\n\r\n");
    rumo_mon_remove_file_path("/mnt/nand1/msg/9.usr");
    EXPECT_EQ(console(), "\r\n/mnt/nand1/msg/9.usr does not exist\r\n\r\n");

    put("/home/config/x.usr");
    put("/etc/passwd", "root");
    put("/home/config1.htm");
    symlink((root + "/home/config1.htm").c_str(), (root + "/home/http/old.htm").c_str());
    symlink((root + "/home/config").c_str(), (root + "/mnt/nand2/cfg").c_str());
    // Refused paths get a message of their own, different from the one for a missing file. The
    // last two show that a name without a directory is refused as well.
    for (const char *p : {"/mnt/nand1/msg/../../../home/config/x.usr", "/home/config/x.usr", "/etc/passwd",
                          "/mnt/nand2/cfg/x.usr", "/home/http/old.htm", "/home/config1.htm", "a.u", "x.wav"}) {
        rumo_mon_remove_file_path(p);
        EXPECT_EQ(console(), "\r\n" + std::string(p) + " can not be deleted\r\n\r\n") << p;
    }
    // The link old.htm must survive along with the file it points to.
    for (const char *kept : {"/home/config/x.usr", "/etc/passwd", "/home/config1.htm", "/home/http/old.htm"})
        EXPECT_TRUE(exists(kept)) << kept;
}

TEST_F(Admin, DirectoryListing)
{
    put("/mnt/nand2/10.usr", std::string(300, 'x'));
    put("/mnt/nand2/9.usr", "12");
    rumo_list_dir("/mnt/nand2");
    const std::string out = console();
    // The two leading spaces keep the search for "9.usr" from matching inside a longer name. Names
    // are sorted as text, so "9" stands above "10".
    const size_t nine = out.find("  9.usr\r\n"), ten = out.find("  10.usr\r\n");
    ASSERT_NE(nine, std::string::npos) << out;
    EXPECT_LT(nine, ten);   // descending name order
    EXPECT_TRUE(has(out, "        2                  9.usr\r\n")) << out;
    EXPECT_TRUE(has(out, "      300                 10.usr\r\n")) << out;
    EXPECT_TRUE(has(out, "\r\n/mnt/nand2   free disk [50000]\r\n\r\n")) << out;
    // /dev and /proc are not listed, and neither is a path that merely ends in /dev. A directory
    // that doesn't exist, by contrast, prints two line ends.
    for (const char *quiet : {"/dev", "/proc", "/x/dev"}) {
        rumo_list_dir(quiet);
        EXPECT_EQ(console(), "") << quiet;
    }
    rumo_list_dir("/no/such");
    EXPECT_EQ(console(), "\r\n\r\n");
}

TEST_F(Admin, PromptVersionsOfTheSixSets)
{
    rumo_show_prompt_ver();
    EXPECT_EQ(console(), " 1st Prompt Version : NO PROMPT\r\n 2nd Prompt Version : NO PROMPT\r\n"
                         " 3rd Prompt Version : NO PROMPT\r\n 4th Prompt Version : NO PROMPT\r\n"
                         " 5th Prompt Version : NO PROMPT\r\n 6th Prompt Version : NO PROMPT\r\n\r\n");
    // The hook gets the set's index from 0, so the third line shows 0102. The text is 10
    // characters and its NUL, within the 12 bytes allowed. It is unbound again before the check.
    bind_admin_prompts({nullptr, [](u8 i, char *out) { snprintf(out, 12, "GMdeu-010%c", '0' + i); }});
    rumo_show_prompt_ver();
    bind_admin_prompts({});
    EXPECT_TRUE(has(console(), " 3rd Prompt Version : GMdeu-0102\r\n"));
}

// ---- web pages and removals ---------------------------------------------------

TEST_F(Admin, GreetingListPage)
{
    char page[20480];
    int len = make_sg_file_list("sg_ind_down.htm", page, sizeof page);
    std::string p(page, size_t(len));
    // The returned length leaves out the terminating NUL.
    EXPECT_EQ(len, int(strlen(page)));
    // The search below moves on by one after each hit, since find would otherwise return the same
    // place for ever. One placeholder is expected for each of the six types.
    size_t at = 0;
    int empties = 0;
    while ((at = p.find("NO SYSTEM GREETINGS", at)) != std::string::npos) empties++, at++;
    EXPECT_EQ(empties, 6);
    // With nothing to delete, the page must not offer the delete button.
    EXPECT_FALSE(has(p, "DeleteSG()\"></TD>"));
    EXPECT_EQ(p.substr(p.size() - 27), "</TR></TABLE></BODY></HTML>");
    const std::string head = "<HTML><HEAD><LINK rel=stylesheet href=\"style.css\" type=\"text/css\"><TITLE></TITLE>";
    EXPECT_EQ(p.substr(0, head.size()), head);

    put("/mnt/nand2/2_5.sys");
    len = make_sg_file_list("sg_ind_down.htm", page, sizeof page);
    p.assign(page, size_t(len));
    // The checkbox carries the type in its name and the greeting's number in its value. The link
    // names type and number, and its .wav ending stands in for the stored .sys.
    EXPECT_TRUE(has(p, "<TD align=center><BR><BR><strong>[Type #2]</strong><BR><BR><TABLE><TR><TD width=80 "
                       "align=right><input type=\"checkbox\" name=SGLIST2 value=5></TD><TD width=120 align=left><A "
                       "href=\"2_5.wav\">5.wav</A></TD></TR></TABLE></TD><TD></TD><TD></TD><TD></TD>"))
        << p;
    EXPECT_TRUE(has(p, "onclick=\"return DeleteSG()\"></TD></TR></TABLE></TD></TR></TABLE></FORM></BODY></HTML>"));
}

TEST_F(Admin, GreetingListPageNeverPassesItsBuffer)
{
    // 200 greetings make more rows than the page can hold.
    for (int t = 1; t <= 2; t++)
        for (int n = 1; n <= 100; n++) put("/mnt/nand1/msg/" + std::to_string(t) + "_" + std::to_string(n) + ".sys");
    // The 64 extra bytes behind the stated size are filled with a marker; any write past the limit
    // would change one of them.
    std::vector<char> buf(20480 + 64, '#');
    const int len = make_sg_file_list("sg_ind_down.htm", buf.data(), 20480);
    ASSERT_LT(len, 20480);
    EXPECT_EQ(buf[size_t(len)], '\0');
    EXPECT_EQ(std::string(buf.data() + 20480, 64), std::string(64, '#'));
    const std::string p(buf.data(), size_t(len));
    EXPECT_EQ(p.substr(p.size() - 7), "</HTML>");
    // Whole rows only, and the page closes the column it cut.
    const size_t last = p.rfind("</A></TD></TR>");
    ASSERT_NE(last, std::string::npos);
    // The text searched for is 14 characters long, so this reads what follows the last complete
    // row: the end of the open table and cell, then three empty cells, 13 + 3 * 9 = 40 characters.
    EXPECT_EQ(p.substr(last + 14, 40), "</TABLE></TD><TD></TD><TD></TD><TD></TD>");
    EXPECT_TRUE(has(p, "value=\" Delete \""));
    EXPECT_GT(20480 - len, 0);
    // Too little may be left over: less than 386 bytes. A page that stopped early, with space for
    // further rows, would fail here.
    EXPECT_LT(20480 - len, 146 + 40 + 200);   // no room was left for one more row
}

TEST_F(Admin, FailurePages)
{
    const std::string head = "<HTML><HEAD><LINK rel=stylesheet href=\"style.css\" type=\"text/css\"><TITLE></TITLE>"
                             "</HEAD><BODY>";
    const std::string cell = "<TABLE align=center><TR><TD align=middle valign=center><P><FONT color=red size=2><BR>"
                             "<BR><strong>";
    const std::string end = "</TR></TD></TABLE></BODY></HTML>";
    char page[1024];
    struct Merge {
        const char *name;
        int result;
        std::string text;
    } const merges[] = {
        {"SGTYPE3.rom", 2, cell + "TYPE 3] No System Greetings!! </strong></FONT></P>"},
        {"other.rom", 2, cell + "TYPE 0] No System Greetings!! </strong></FONT></P>"},
        {"SGTYPE7.rom", 2, cell + "TYPE 0] No System Greetings!! </strong></FONT></P>"},
        {"SGTYPE1.rom", 3, cell + "Not Enough Space!! </strong></FONT></P>"},
        {"SGTYPE1.rom", 5, cell + "File Download Fail!! </strong></FONT></P>"},
    };
    for (const Merge &m : merges) {
        const int len = make_sg_merge_err(m.name, page, m.result, sizeof page);
        EXPECT_EQ(std::string(page, size_t(len)), head + m.text + end) << m.name << " " << m.result;
    }
    struct Upload {
        // These makers allocate the page themselves and hand it over through the pointer. The
        // caller owns it and releases it with free.
        int (*make)(u8 **);
        std::string text;
    } const uploads[] = {
        {make_upload_fail_msg, "<HTML><HEAD><LINK rel=stylesheet href=\"style.css\" type=\"text/css\"><TITLE>Upload "
                               "Fail</TITLE></HEAD><BODY><TABLE align=center><TR><TD align=middle valign=center><FONT "
                               "color=red size=4><BR><BR><strong>File Upload Fail !!</strong></FONT></TD></TR></TABLE>"
                               "</BODY></HTML>"},
        {make_pt_sg_up_filename_fail, head + cell + "Wrong File Name!!</strong></FONT></P>" + end},
        {make_ind_pt_up_filename_fail, head + cell + "Wrong File Name!!</strong></FONT></P><P><FONT color=blue "
                                       "size=2><strong> (Valid Range : 1-999) </P><BR>" + end},
        {make_ind_sg_up_filename_fail, head + cell + "Wrong File Name!!</strong></FONT></P><P><FONT color=blue "
                                       "size=2><strong> (Valid Range : 1-72) </P><BR>" + end},
        {make_mem_fail_msg, head + cell + "Not Enough Space!!</strong></FONT></P>" + end},
        {make_wrong_filfmt_msg, head + cell + "Invalid File Format!!</strong></FONT></P><P><FONT color=red size=2>"
                                "<strong> (Valid File Format : G.711 u-law wave file) </P><BR>" + end},
    };
    for (const Upload &u : uploads) {
        // Starts null, so a maker that hands nothing over is caught by the assertion before the
        // page is read.
        u8 *p = nullptr;
        const int len = u.make(&p);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(p), size_t(len)), u.text);
        free(p);
    }
}

TEST_F(Admin, GreetingCountsSizesAndReplacement)
{
    put("/mnt/nand1/msg/4_12.sys", std::string(10, 'a'));
    put("/mnt/nand2/4_12.sys", std::string(99, 'b'));   // the first volume's copy counts
    put("/mnt/nand2/4_100.sys", std::string(5, 'c'));
    put("/mnt/nand2/4_101.sys", std::string(7, 'd'));
    // 12 counts once although it lies on both volumes, 100 counts, and 101 is past the range. The
    // sizes follow the same rule: 10 from the first volume's copy plus 5 is 15.
    EXPECT_EQ(rumo_count_sg_msgs(4), 2);
    EXPECT_EQ(rumo_calculate_sg_total_filesize(4), 15u);
    EXPECT_EQ(rumo_count_sg_msgs(5), 0);

    struct Case {
        const char *name;
        // The name may carry the type or leave it out, and may have leading zeros, but it needs
        // the .wav ending and a number from 1 to 100.
        int removed;
    } const cases[] = {{"4_12.wav", 1}, {"12.wav", 1}, {"012.wav", 1}, {"12", 0}, {"../4_12.wav", 0},
                       {"4_1x.wav", 0}, {"101.wav", 0}, {"0.wav", 0},   {"4_100.wav", 1}, {"", 0}};
    put("/mnt/nand1/msg/4_99.sys");
    for (const Case &c : cases) {
        // Written again for each case, so greeting 12 is there to be removed and a result of 0
        // means that the name was refused.
        put("/mnt/nand1/msg/4_12.sys");
        EXPECT_EQ(rumo_rm_ind_sg_msg(4, c.name), c.removed) << c.name;
    }
    EXPECT_TRUE(exists("/mnt/nand1/msg/4_99.sys"));
    EXPECT_FALSE(exists("/mnt/nand2/4_100.sys"));
    EXPECT_TRUE(exists("/mnt/nand2/4_101.sys"));
}

TEST_F(Admin, PromptSetRemovalTakesEveryNumberOfASet)
{
    mkdir((root + "/mnt/nand1/msg/5").c_str(), 0755);
    // 255 and 256 would expose a number kept in one byte; 999 is the last number of a set, and the
    // two above it lie outside.
    for (int n : {1, 255, 256, 999, 1000, 4095}) put("/mnt/nand1/msg/5/" + std::to_string(n) + ".ppt");
    put("/mnt/nand1/msg/5/prompt.ver", "KR-0100");
    put("/mnt/nand1/ppt/2/7.ppt");
    static int removed_set;
    removed_set = 0;
    // The first hook is told which set was removed, the second is the version text used elsewhere.
    // It can write to removed_set without a capture because that is static.
    bind_admin_prompts({[](u8 set) { removed_set = set; }, nullptr});
    // The removal lines belong to the web trace, so the first run must print nothing and the
    // second, with the switch on, one line.
    set_trace_switch(TR_WEB, 0);
    rumo_rm_pt_msgs(5);
    bind_admin_prompts({});
    for (int n : {1, 255, 256, 999}) EXPECT_FALSE(exists("/mnt/nand1/msg/5/" + std::to_string(n) + ".ppt")) << n;
    EXPECT_TRUE(exists("/mnt/nand1/msg/5/1000.ppt"));
    EXPECT_FALSE(exists("/mnt/nand1/msg/5/prompt.ver"));
    EXPECT_TRUE(exists("/mnt/nand1/ppt/2/7.ppt"));
    EXPECT_EQ(removed_set, 5);
    EXPECT_EQ(console(), "");
    set_trace_switch(TR_WEB, 1);
    rumo_rm_pt_msgs(2);
    set_trace_switch(TR_WEB, 0);
    EXPECT_EQ(console(), "remove -> /mnt/nand1/ppt/2/7.ppt\r\n");
}

// ---- USB backup -----------------------------------------------------------

// The 58-byte header worked out by hand for D data bytes.
Bytes wav_head(u32 d)
{
    auto le = [](Bytes &b, u32 v, int n) {
        for (int i = 0; i < n; i++) b.push_back(u8(v >> (8 * i)));
    };
    Bytes h = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out the first 8 bytes of the file: 58 - 8 = 50 header bytes plus the
    // data, so 8050 for 8000.
    le(h, d + 50, 4);
    for (char c : std::string("WAVEfmt ")) h.push_back(u8(c));
    // 18 is the size of the seven fields that follow: format 7 (G.711 u-law), one channel, 8000
    // samples and 8000 bytes a second, one byte per sample, 8 bits, and no extension.
    le(h, 18, 4);
    le(h, 7, 2);
    le(h, 1, 2);
    le(h, 8000, 4);
    le(h, 8000, 4);
    le(h, 1, 2);
    le(h, 8, 2);
    le(h, 0, 2);
    for (char c : std::string("fact")) h.push_back(u8(c));
    le(h, 4, 4);
    // At one byte per sample, the sample count in the fact chunk equals the data length.
    le(h, d, 4);
    for (char c : std::string("data")) h.push_back(u8(c));
    le(h, d, 4);
    return h;
}

TEST_F(Admin, BackupWritesOneWaveFilePerMessage)
{
    // This directory is the bench's stick: the mount succeeds only while it exists.
    mkdir((root + "/var/bench/usb").c_str(), 0755);
    Msg m;
    m.callee_id = 0x5678;
    m.cli = "0/1*2";
    m.voice = 8000;
    message("/mnt/nand2/9.usr", m);
    Msg p;
    // With no CLI in the message, the caller's id takes its place in the file name: 5678.
    p.callee_id = 0x1234;
    p.caller_id = 0x5678;
    p.date[0] = 5, p.date[1] = 3, p.date[2] = 99;
    p.time[0] = 14, p.time[1] = 7, p.time[2] = 9;
    p.voice = 1000;
    message("/mnt/nand1/msg/7.usr", p);
    // The message's own header says "empty", so the backup has to find this preamble by its file.
    put("/mnt/nand1/msg/7.pre", std::string(600, '\x11'));
    p.cli = "*21#\x01:?";
    // Year 0 must become 2000, while the 99 of the message before becomes 1999.
    p.date[2] = 0;
    message("/mnt/nand1/msg/8.usr", p);
    Msg wide = p;
    // Date and time values of three digits, together with a CLI of 24 characters, stretch the name
    // beyond its room. The message is skipped and the others are still written.
    wide.date[1] = 200, wide.date[0] = 201, wide.time[0] = 202, wide.time[1] = 203, wide.time[2] = 204;
    wide.callee_id = 0x12345678;
    wide.cli = "123456789012345678901234";
    message("/mnt/nand2/10.usr", wide);   // a name that cannot fit
    char cwd[256];
    // Kept to check that the backup returns to the directory it started from; a process standing
    // inside the mount would also block the unmount.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    EXPECT_EQ(rumo_usb_backup(), 3);
    char now[256];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, cwd);
    const std::string out = console();
    EXPECT_TRUE(has(out, "\r\n\r\nStart voice message backup to USB memory\r\n")) << out;
    EXPECT_TRUE(has(out, "7.usr message has 7.pre wave size(640).... !!\r\n")) << out;
    EXPECT_TRUE(has(out, "10.usr message skipped")) << out;
    EXPECT_TRUE(has(out, "3 files were copyed to USB memory\r\n\r\numount start !!!\r\n")) << out;
    EXPECT_TRUE(has(out, "\n\nFinished voice message backup to USB memory\r\n\r\n\r\n")) << out;

    // Unmounted again: the files are on the stick, not on the board.
    EXPECT_FALSE(exists("/mnt/usb/5678"));
    // The directory is the callee's id in hex; the name is the date, the time and the CLI, with
    // characters that a FAT name can't hold turned into "-".
    const std::string nine = file("/var/bench/usb/5678/20131130_080501_0-1-2.wav");
    ASSERT_EQ(nine.size(), 58u + 8000u);
    EXPECT_EQ(Bytes(nine.begin(), nine.begin() + 58), wav_head(8000));
    EXPECT_EQ(nine.substr(58), file("/mnt/nand2/9.usr").substr(132));

    const std::string seven = file("/var/bench/usb/1234/19990305_140709_5678.wav");
    // One file takes both parts: 600 bytes of preamble and 1000 of voice behind the 58-byte
    // header, so the voice begins at 658.
    ASSERT_EQ(seven.size(), 58u + 1600u);
    EXPECT_EQ(Bytes(seven.begin(), seven.begin() + 58), wav_head(1600));
    EXPECT_EQ(seven.substr(58, 600), std::string(600, '\x11'));   // the preamble first
    EXPECT_EQ(seven.substr(658), file("/mnt/nand1/msg/7.usr").substr(132));

    // Whether a message has a preamble is decided for each message.
    const std::string eight = file("/var/bench/usb/1234/20000305_140709_-21#---.wav");
    // Message 8 comes after one with a preamble and has none itself, so its data must be the 1000
    // voice bytes alone.
    ASSERT_EQ(eight.size(), 58u + 1000u);
    EXPECT_EQ(eight.substr(58), file("/mnt/nand1/msg/8.usr").substr(132));
}

TEST_F(Admin, BackupWithoutAStick)
{
    message("/mnt/nand1/msg/1.usr", Msg{});
    // The stick's directory is not created here, so the mount fails and the backup returns before
    // it looks at the current directory.
    EXPECT_EQ(rumo_usb_backup(), -1);
    const std::string out = console();
    EXPECT_TRUE(has(out, "\n\nUSB mount fail :: insert USB memory to the USB port or check USB memory with FAT "
                         "filesystem\r\n"))
        << out;
    EXPECT_FALSE(has(out, "current Directory"));
}

TEST_F(Admin, NamesOnTheStick)
{
    struct Case {
        // Each forbidden or control character becomes one "-", so the length stays the same: x,
        // 0x1F, 0x7F, y gives "x--y". Dots and "#" stay as they are.
        std::string in, out;
    } const cases[] = {{"0/1*2", "0-1-2"}, {"*21#", "-21#"}, {"a\\b:c?d\"e<f>g|h", "a-b-c-d-e-f-g-h"},
                       {std::string("x\x1f\x7fy", 4), "x--y"}, {"..", ".."}, {"", ""}};
    for (const Case &c : cases) {
        char out[32];
        usb_name_text(c.in.c_str(), u32(c.in.size()), out, sizeof out);
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    // The size given includes the NUL, so four bytes hold three characters.
    char small[4];
    usb_name_text("123456", 6, small, sizeof small);
    EXPECT_STREQ(small, "123");
}

} // namespace

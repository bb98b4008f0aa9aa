// The older console's store commands: "show" without the free-memory page,
// "cat" and "rm" of greeting types 1 to 3 only, and a greeting removal that
// refreshes the type's bitmap only when it came off the second volume.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/channel/store_env.h"

#include "board/gpio.h"
#include "board/paths.h"
#include "channel/admin/monitor.h"
#include "channel/chanrec.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "runtime/lineif.h"
#include "runtime/trace.h"

namespace {

// One message sent by the program: its code and payload. The first argument that take_sent
// delivers is not kept.
struct Event {
    u8 code;
    std::vector<u8> data;
};

class OlderStore : public ChanStore {
protected:
    void SetUp() override
    {
        SetUpStore("vmb-oldadm-", {"/var", "/var/bench", "/dev", "/etc", "/tmp", "/proc", "/mnt", "/mnt/nand1",
                                   "/mnt/nand1/msg", "/mnt/nand1/ppt", "/mnt/nand1/ppt/2", "/mnt/nand1/msg/5",
                                   "/mnt/nand2", "/home", "/home/http", "/home/config"},
                   1 << 20);
        // A fatal assertion inside SetUpStore leaves only that function, so the set-up has to stop
        // here itself.
        if (HasFatalFailure())
            return;
        space(50000, 50000);
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
            init_channel(ch);
            // Gives every channel a call id of its own, 0x100 plus its number.
            callid_state().call_id[ch] = 0x100u + ch;
        }
        set_trace_switch(TR_CALLS, 0);
    }

    // Looks below the test's root directory. With lstat a symbolic link counts as existing even
    // when its target is gone.
    bool exists(const std::string &p)
    {
        struct stat st;
        return lstat((root + p).c_str(), &st) == 0;
    }
    // Takes the messages out of the queue, so each call returns only those sent since the last
    // one. Tests also call it just to discard what set-up left behind.
    std::vector<Event> sent()
    {
        std::vector<Event> out;
        take_sent([&](u32, u8 code, std::vector<u8> data) { out.push_back({code, std::move(data)}); });
        return out;
    }
};

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(OlderStore, ShowHasNoFreeMemoryPage)
{
    put("/mnt/nand2/2_5.sys");
    put("/mnt/nand1/msg/3.usr");
    rumo_show_params("s");
    EXPECT_TRUE(has(console(), "\r\n[S/G TYPE #2]\r\n/mnt/nand2/2_5.sys\r\n"));
    rumo_show_params("u");
    EXPECT_TRUE(has(console(), "/mnt/nand1/msg/3.usr\r\n\r\n[TOTAL MESSAGES : 1]\r\n"));
    rumo_show_params("c");
    EXPECT_TRUE(has(console(), " #### ConfigPara Table List ###\r\n"));
    // Two bytes compared: a longer word is no selector.
    for (const char *none : {"f", "ff", "c1", "s ", "uu", ""}) {
        // The two bytes compared are the letter and its terminator. "s " and "uu" differ from a
        // valid selector in the second byte, the empty string already in the first.
        rumo_show_params(none);
        EXPECT_EQ(console(), "") << none;
    }
}

TEST_F(OlderStore, CatOfGreetingsTypesOneToThreeOnTheFirstVolume)
{
    struct Case {
        const char *file;
        const char *sel;
        u16 number;
        const char *out;
    } const cases[] = {
        {"/mnt/nand1/msg/1_4.sys", "s1", 4, "\r\n/mnt/nand1/msg/1_4.sys  2\r\n0102\r\n"},
        {"/mnt/nand1/msg/3_100.sys", "s3", 100, "\r\n/mnt/nand1/msg/3_100.sys  2\r\n0102\r\n"},
        {"/mnt/nand2/2_7.sys", "s2", 7, ""},          // the second volume is not looked at
        {"/mnt/nand1/msg/4_1.sys", "s4", 1, ""},      // types 4 to 6 match nothing
        {"/mnt/nand1/msg/6_1.sys", "s6", 1, ""},
    };
    // A match prints the path, two blanks, the size in bytes and the content in hex, so the two
    // bytes 01 02 give "2" and "0102". A selector without a match prints nothing at all.
    for (const Case &c : cases) {
        put(c.file, "\x01\x02");
        rumo_cat_file(c.sel, c.number);
        EXPECT_EQ(console(), c.out) << c.sel;
    }
}

TEST_F(OlderStore, CatOfAPromptDumpsEveryByteInLinesOfForty)
{
    std::string ppt(85, '\0');
    std::string want = "\r\n/mnt/nand1/msg/5/3.ppt  85\r\n";
    for (int i = 0; i < 85; i++) {
        // The values run from C0 to FF and, from i = 64 on, wrap to 00 up to 14. The zero byte in
        // the middle shows that the dump goes by file size and does not stop there.
        ppt[size_t(i)] = char(0xC0 + i);
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", u8(0xC0 + i));
        want += hex;
        // Breaks the line after bytes 40 and 80; the last line holds the remaining 5 and gets its
        // end in the comparison below.
        if (i % 40 == 39) want += "\r\n";
    }
    put("/mnt/nand1/msg/5/3.ppt", ppt);
    rumo_cat_file("p5", 3);
    EXPECT_EQ(console(), want + "\r\n");
    put("/mnt/nand1/ppt/2/prompt.ver", "US-0102");
    // Number 0 with a prompt selector shows the version file of that set, again as hex: "US" is
    // 5553.
    rumo_cat_file("p2", 0);
    EXPECT_EQ(console(), "\r\n/mnt/nand1/ppt/2/prompt.ver  7\r\n55532D30313032\r\n");
}

TEST_F(OlderStore, RemovalOfAGreetingBySelector)
{
    // Off the first volume: removed, no bitmap and the memory LED as it was.
    put("/mnt/nand1/msg/2_5.sys");
    // The same greeting lies on both volumes. One call removes one copy, the first volume's before
    // the second's.
    put("/mnt/nand2/2_5.sys");
    // Set to full so that a removal that clears the state can be told from one that leaves it
    // alone.
    store_set_mem_full(1);
    sent();
    rumo_mon_remove_file("s2", 5);
    EXPECT_EQ(console(), "/mnt/nand1/msg/2_5.sys deleted\r\n\r\n");
    EXPECT_TRUE(exists("/mnt/nand2/2_5.sys"));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(store_mem_full(), 1);

    // Off the second volume: the type's bitmap goes out, the LED off.
    rumo_mon_remove_file("s2", 5);
    EXPECT_EQ(console(), "/mnt/nand2/2_5.sys deleted\r\n\r\n");
    auto e = sent();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, 0x21);
    ASSERT_FALSE(e[0].data.empty());
    // The first payload byte is the greeting type whose bitmap is sent.
    EXPECT_EQ(e[0].data[0], 2);
    EXPECT_EQ(store_mem_full(), 0);

    rumo_mon_remove_file("s2", 5);
    // With both copies gone, the message names the path on the second volume, the last place
    // looked at.
    EXPECT_EQ(console(), "/mnt/nand2/2_5.sys does not exist\r\n\r\n");
    EXPECT_TRUE(sent().empty());

    // "s12" is refused for its length alone: its file is 1_1.sys, of a type that could be removed
    // with "s1".
    for (const char *sel : {"s4", "s5", "s6", "s0", "s12"}) {
        const std::string f = std::string("/mnt/nand1/msg/") + (sel[1] ? sel[1] : '0') + "_1.sys";
        put(f);
        rumo_mon_remove_file(sel, 1);
        EXPECT_EQ(console(), "\r\n") << sel;
        EXPECT_TRUE(exists(f)) << sel;
        // Number 0, which asks for all greetings of a type, must leave the files of these
        // selectors in place as well.
        rumo_mon_remove_file(sel, 0);
        EXPECT_EQ(console(), "\r\n") << sel;
        EXPECT_TRUE(exists(f)) << sel;
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(OlderStore, RemovalOfAllGreetingsOfAType)
{
    put("/mnt/nand1/msg/3_1.sys");
    put("/mnt/nand2/3_100.sys");
    // A greeting of another type on the second volume, which has to survive the removal.
    put("/mnt/nand2/1_1.sys");
    sent();
    // Number 0 takes every greeting of type 3, on both volumes.
    rumo_mon_remove_file("s3", 0);
    EXPECT_TRUE(has(console(), "SG TYPE #3 : all system greeting deleted\r\n\r\n"));
    EXPECT_FALSE(exists("/mnt/nand1/msg/3_1.sys"));
    EXPECT_FALSE(exists("/mnt/nand2/3_100.sys"));
    EXPECT_TRUE(exists("/mnt/nand2/1_1.sys"));
    auto e = sent();
    // One bitmap goes out for the type, not one for each file removed.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, 0x21);
    ASSERT_FALSE(e[0].data.empty());
    EXPECT_EQ(e[0].data[0], 3);

    // The other selectors are the main program's.
    put("/mnt/nand1/msg/5/7.ppt");
    rumo_mon_remove_file("p5", 7);
    EXPECT_EQ(console(), "/mnt/nand1/msg/5/7.ppt deleted\r\n\r\n");
    put("/mnt/nand2/12.usr");
    rumo_mon_remove_file("u", 12);
    EXPECT_TRUE(has(console(), "/mnt/nand2/12.usr deleted\r\n\r\n"));
}

} // namespace

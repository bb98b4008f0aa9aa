// The web server's GET side: request scan, names, file types, page
// variables with their reserve, greeting WAVs, greeting packs and slots.
#include "web_env.h"

#include "runtime/wavhdr.h"

#include <algorithm>

using namespace web_test;

namespace {

// One row of the request table. A row with answered false expects the connection to close without
// a single byte, so its body_has is not read.
struct RequestCase {
    const char *what;
    std::string request;
    bool answered;
    const char *body_has;      // when answered
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const RequestCase &c, std::ostream *os)
{
    *os << c.what;
}

class Requests : public WebServer, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, AreAnsweredOrClosedWithoutAnswer)
{
    const RequestCase &c = GetParam();
    // The index page is expected back as "index board", so the value must be in place before the
    // exchange.
    rec.vars["NAME"] = "board";
    write_file(path("/home/http/page.html"), "<p>html page</p>");
    // This file, the hidden one and the one in sub exist on disk, so a closed connection in those
    // cases shows that the name was refused and not that the file was missing.
    write_file(path("/home/http/x.jpeg"), "jpeg");
    write_file(path("/home/http/.hidden.htm"), "hidden");
    write_file(path("/home/http/sub/inner.htm"), "inner");
    const Answer a = exchange({c.request});
    if (!c.answered) {
        EXPECT_FALSE(a.any) << a.raw;
        // Nothing was received, so there is no header or body to check.
        return;
    }
    ASSERT_TRUE(a.any);
    // rfind with position 0 can match at the start only, which makes this a starts-with test.
    EXPECT_EQ(a.header.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << a.header;
    EXPECT_NE(a.body.find(c.body_has), std::string::npos) << a.body;
    EXPECT_EQ(a.content_length, long(a.body.size()));
}

// With ".htm" the name is 132 characters. The whole request stays far below the size served in the
// "header at the limit" row, so it is the name that gets it refused.
const std::string longname(128, 'a');

// The last row is 1732 bytes: 25 for the request line, 3 for "X: ", 1700 of filler and 4 for the
// line ends. It is still served, while the 1933 bytes of "header still coming" in the next test
// are refused, so the buffer limit lies between the two.
INSTANTIATE_TEST_SUITE_P(
    Web, Requests,
    ::testing::Values(
        RequestCase{"root", "GET / HTTP/1.0\r\n\r\n", true, "index board"},
        RequestCase{"query", "GET /index.htm?x=1 HTTP/1.0\r\n\r\n", true, "index board"},
        RequestCase{"html", "GET /page.html HTTP/1.0\r\n\r\n", true, "html page"},
        RequestCase{"lower method", "get /index.htm HTTP/1.0\r\n\r\n", true, "index"},
        RequestCase{"jpeg", "GET /x.jpeg HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"no type", "GET /index HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"missing", "GET /none.htm HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"dot dot", "GET /../etc/autoload HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"dot dot name", "GET /..index.htm HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"sub dir", "GET /sub/inner.htm HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"backslash", "GET /sub\\inner.htm HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"hidden", "GET /.hidden.htm HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"long", "GET /" + longname + ".htm HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"method", "PUT /index.htm HTTP/1.0\r\n\r\n", false, ""},
        RequestCase{"no name", "GET\r\n\r\n", false, ""},
        RequestCase{"header at the limit", "GET /index.htm HTTP/1.0\r\nX: " + std::string(1700, 'x') + "\r\n\r\n",
                    true, "index board"}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names:
        // "dot dot" becomes "dot_dot". Two labels that differ just in punctuation would collide.
        std::string n = info.param.what;
        for (auto &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// A request that does not fit the request buffer is refused with a status
// and a page that names it, also when the peer waits for the answer before
// it sends the rest.
TEST_F(WebServer, RequestsBeyondTheBufferAreRefusedWithAStatus)
{
    // The status depends on which part is too long: 400 when the request line itself does not fit,
    // 431 when the line fits but the headers after it do not. "header still coming" has no closing
    // blank line, so the server has to answer before the request is complete.
    struct {
        const char *what;
        std::string request;
        const char *status;
    } cases[] = {
        {"long header", "GET /index.htm HTTP/1.0\r\nX: " + std::string(2000, 'x') + "\r\n\r\n",
         "HTTP/1.0 431 Request Header Fields Too Large\r\n"},
        {"header still coming", "GET /index.htm HTTP/1.0\r\nCookie: " + std::string(1900, 'c'),
         "HTTP/1.0 431 Request Header Fields Too Large\r\n"},
        {"long post header", "POST /settings.htm HTTP/1.0\r\nX: " + std::string(2500, 'x') + "\r\n\r\n",
         "HTTP/1.0 431 Request Header Fields Too Large\r\n"},
        {"long request line", "GET /" + std::string(1900, 'a') + ".htm HTTP/1.0\r\n\r\n",
         "HTTP/1.0 400 Bad Request\r\n"},
    };
    for (const auto &c : cases) {
        const Answer a = exchange({c.request});
        EXPECT_EQ(a.header.rfind(c.status, 0), 0u) << c.what << ": " << a.raw;
        EXPECT_EQ(a.content_length, long(a.body.size())) << c.what;
        // Cuts the code and reason out of the status line: 9 skips "HTTP/1.0 ", and 11 is those 9
        // plus the final CR LF. For the 400 case that leaves 26 - 11 = 15 characters, "400 Bad
        // Request".
        EXPECT_NE(a.body.find(std::string(c.status + 9, strlen(c.status) - 11)), std::string::npos)
            << c.what << ": " << a.body;
    }
    // A normal request after the four refusals shows that they left the server able to serve.
    EXPECT_NE(get("/index.htm").body.find("index"), std::string::npos);
}

TEST_F(WebServer, RequestLineInSeveralReadsIsAnswered)
{
    rec.vars["NAME"] = "two";
    // The cuts fall inside the file name, inside "HTTP" and before the blank line, so the server
    // must join the reads before it scans them.
    const Answer a = exchange({"GET /ind", "ex.htm HTT", "P/1.0\r\n", "\r\n"}, 100);
    EXPECT_NE(a.body.find("index two"), std::string::npos) << a.raw;
    // Many more small pieces than nine reads hold: the size counts.
    std::vector<std::string> pieces = {"GET /index.htm HTTP/1.0\r\n"};
    // Together with the request line and the blank line this makes 14 pieces but just 113 bytes,
    // far below the buffer limit.
    for (int i = 0; i < 12; ++i)
        pieces.push_back("X" + std::to_string(i) + ": v\r\n");
    pieces.push_back("\r\n");
    EXPECT_NE(web_test::exchange(pieces, 20).body.find("index two"), std::string::npos);
}

TEST_F(WebServer, SubstitutedPageCarriesItsReserveAsFiller)
{
    // 100 bytes of page; the values shrink it by 20 bytes.
    std::string page = "<p>$$A$$ and $$B$$</p>";
    // The markup above is 22 bytes, so 78 dots bring the file to 100.
    page += std::string(100 - page.size(), '.');
    write_file(path("/home/http/vars.htm"), page);
    rec.vars["A"] = "";
    rec.vars["B"] = "xx";
    const Answer a = get("/vars.htm");
    // The announced length is the file size plus the 512-byte reserve, 100 + 512, whatever the
    // values turn out to be. These are assertions because the substr calls below throw on a body
    // shorter than the text.
    ASSERT_EQ(a.content_length, 612);
    ASSERT_EQ(a.body.size(), 612u);
    // The two markers take 10 bytes and their values 2, so the text is 14 + 78 = 92 bytes and 520
    // carriage returns must follow: the unused reserve plus the 8 bytes saved.
    const std::string text = "<p> and xx</p>" + std::string(100 - 22, '.');
    EXPECT_EQ(a.body.substr(0, text.size()), text);
    EXPECT_EQ(a.body.substr(text.size()), std::string(612 - text.size(), '\r'));
}

struct SubstCase {
    const char *what;
    std::string page;
    std::map<std::string, std::string> vars;
    std::string text;          // page text before the filler
};

void PrintTo(const SubstCase &c, std::ostream *os)
{
    *os << c.what;
}

class Substitution : public WebServer, public ::testing::WithParamInterface<SubstCase> {};

TEST_P(Substitution, GivesTheTextAndExactLength)
{
    const SubstCase &c = GetParam();
    write_file(path("/home/http/s.htm"), c.page);
    // Replaces the whole map, so a name that the case does not list is unknown to the server.
    rec.vars = c.vars;
    const Answer a = get("/s.htm");
    ASSERT_EQ(a.content_length, long(c.page.size() + 512));
    ASSERT_EQ(a.body.size(), c.page.size() + 512);
    EXPECT_EQ(a.body.substr(0, c.text.size()), c.text);
    // From the end of the expected text on there may be nothing but carriage returns. Where the
    // text fills the whole body, the search starts at the end and finds nothing as well.
    EXPECT_EQ(a.body.find_first_not_of('\r', c.text.size()), std::string::npos);
}

// The 400 rows come to 5890 bytes, of which each "$$V$$" marker takes 5.
const std::string big_page = [] {
    std::string s;
    for (int i = 0; i < 400; ++i)
        s += "row " + std::to_string(i) + " $$V$$;\n";
    return s;
}();

// "vv" is 3 bytes shorter than its marker, so the text shrinks by 1200 bytes to 4690 and the
// filler grows by as much.
const std::string big_text = [] {
    std::string s;
    for (int i = 0; i < 400; ++i)
        s += "row " + std::to_string(i) + " vv;\n";
    return s;
}();

// Each value would grow its row by 7 bytes: the 512-byte reserve is spent
// on the first rows and every value after is cut to fit what is left.
const std::string grown_text = [] {
    std::string s;
    int left = 512;
    const std::string value = "value-vvvvvv";
    for (int i = 0; i < 400; ++i) {
        // A value may use the 5 bytes of its marker plus what is left of the reserve. Rows 0 to 72
        // take all 12 bytes and spend 73 * 7 = 511; row 73 gets 6 bytes, "value-"; the rows after
        // it get 5, "value".
        const int len = std::min<int>(int(value.size()), 5 + left);
        // len lies between 5 and 5 + left, so left cannot go negative. It ends at 0, which makes
        // the text 5890 + 512 = 6402 bytes, the full body with no filler.
        left -= len - 5;
        s += "row " + std::to_string(i) + " " + value.substr(0, size_t(len)) + ";\n";
    }
    return s;
}();

// The two token cases show that an inserted value is not scanned again, so a marker inside it
// comes out as plain text. In "unclosed" the text from the opening "$$" to the end of the page is
// dropped and filler takes its place.
INSTANTIATE_TEST_SUITE_P(
    Web, Substitution,
    ::testing::Values(
        SubstCase{"unknown stays", "a $$NOPE$$ b", {}, "a $$NOPE$$ b"},
        SubstCase{"own token", "x $$SELF$$ y", {{"SELF", "<$$SELF$$>"}}, "x <$$SELF$$> y"},
        SubstCase{"other token", "x $$A$$ y", {{"A", "$$B$$"}, {"B", "no"}}, "x $$B$$ y"},
        SubstCase{"unclosed", "head $$OPEN and the rest", {}, "head "},
        SubstCase{"single dollar", "price 5$", {}, "price 5"},
        SubstCase{"many pieces", big_page, {{"V", "vv"}}, big_text},
        SubstCase{"reserve cut", big_page, {{"V", "value-vvvvvv"}}, grown_text}),
    [](const auto &info) {
        std::string n = info.param.what;
        for (auto &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(WebServer, ImagesAndStyleSheetsPassUnchanged)
{
    const Answer img = get("/logo.gif");
    EXPECT_NE(img.header.find("Content-type: image/gif\r\n"), std::string::npos);
    EXPECT_EQ(img.body, read_file(path("/home/http/logo.gif")));
    // Exactly the file's size: the reserve is added to substituted pages, not to images.
    EXPECT_EQ(img.content_length, 3000);
    const Answer css = get("/style.css");
    EXPECT_NE(css.header.find("Content-type: text/css\r\n"), std::string::npos);
    EXPECT_EQ(css.body, "body { color: black; }");
    EXPECT_NE(css.header.find("Expires: \"Mon, 06 Jan 1990 00:00:01 GMT\"\r\n"), std::string::npos);
}

TEST_F(WebServer, GreetingIsServedAsWaveFile)
{
    const std::string voice = noise(1234, 3);
    write_file(path("/mnt/nand2/1_5.sys"), voice);
    const Answer a = get("/1_5.wav");
    ASSERT_EQ(a.content_length, 1234 + 58);
    ASSERT_EQ(a.body.size(), 1234u + 58u);
    // RIFF, 1284 = 1234 + 50, WAVE fmt 18, format 7, 1 channel, 8000 Hz, ...
    const u8 want[58] = {'R', 'I', 'F', 'F', 0x04, 0x05, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                         18, 0, 0, 0, 7, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0,
                         'f', 'a', 'c', 't', 4, 0, 0, 0, 0xD2, 0x04, 0, 0,
                         'd', 'a', 't', 'a', 0xD2, 0x04, 0, 0};
    // The header is 12 bytes of RIFF and WAVE, 26 of fmt, 12 of fact and 8 of data, 58 in all,
    // with little-endian numbers: 1234 is 0x04D2. The length is given explicitly because the zero
    // bytes would end a C string early.
    EXPECT_EQ(a.body.substr(0, 58), std::string(reinterpret_cast<const char *>(want), 58));
    EXPECT_EQ(a.body.substr(58), voice);
    EXPECT_NE(a.header.find("Content-type: audio/wave"), std::string::npos);
    // The first volume is tried first.
    write_file(path("/mnt/nand1/msg/1_5.sys"), "abc");
    // Both volumes now hold a 1_5.sys, and the 3 bytes from nand1 must win over the 1234 from
    // nand2.
    EXPECT_EQ(get("/1_5.wav").body.substr(58), "abc");
    EXPECT_FALSE(get("/1_6.wav").any);
    EXPECT_FALSE(get("/" + std::string(56, '1') + ".wav").any);
}

TEST_F(WebServer, GreetingPackRequestRemovesNothing)
{
    // Image slot 2 and anything named like a pack stay where they are.
    write_file(path("/home/http/_main_app2.rom"), "image two");
    write_file(path("/home/http/SGTYPE1.rom"), "old pack");
    // SGTYPE1.rom exists on disk, yet its content is not sent: the name is taken as a request for
    // the greetings of type 1, and there are none. Type 9 and the lower-case spelling are not
    // accepted as pack names.
    const std::pair<const char *, const char *> cases[] = {{"/_main_app2.rom", "File Download Fail!!"},
                                                          {"/SGTYPE1.rom", "TYPE 1] No System Greetings!!"},
                                                          {"/SGTYPE9.rom", "File Download Fail!!"},
                                                          {"/sgtype1.rom", "File Download Fail!!"}};
    for (const auto &[name, text] : cases) {
        const Answer a = get(name);
        EXPECT_NE(a.body.find(text), std::string::npos) << name << ": " << a.raw;
        EXPECT_EQ(a.content_length, long(a.body.size()));
    }
    EXPECT_EQ(read_file(path("/home/http/_main_app2.rom")), "image two");
    EXPECT_EQ(read_file(path("/home/http/SGTYPE1.rom")), "old pack");
}

TEST_F(WebServer, GreetingListPageIsBuiltFromTheVoiceStore)
{
    write_file(path("/mnt/nand1/msg/3_12.sys"), "x");
    write_file(path("/mnt/nand2/6_100.sys"), "x");
    const Answer a = get("/sg_ind_down.htm");
    // The number before the underscore selects the list and the one after it is the value:
    // 3_12.sys becomes 12 in SGLIST3.
    EXPECT_NE(a.body.find("name=SGLIST3 value=12>"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("6_100.wav"), std::string::npos);
    EXPECT_EQ(a.content_length, long(a.body.size()));
}

TEST_F(WebServer, FaultLogPageFillsItsTemplateAsText)
{
    // The %d and the first three %s are filled, here with 0 and empty strings, and %% becomes a
    // single percent sign. The %n, the %x and the fourth %s must come out as written; a real
    // printf would read arguments for them, and %n would write through one.
    write_file(path("/home/http/log.htm"), "<p>%d entries %s|%s|%s %n %x %% %s</p>");
    const Answer a = get("/log.htm");
    EXPECT_EQ(a.body.substr(0, a.body.find_first_of('\r')),
              "<p>0 entries || %n %x % %s</p></form></font></body></html>");
    EXPECT_EQ(a.content_length, long(a.body.size()));
}

TEST_F(WebServer, FourthConnectionWaitsForAWorkingSlot)
{
    rec.vars["NAME"] = "n";
    // 16 MiB is meant to exceed what the socket buffers take in. A smaller answer could be sent
    // off completely, which would free its slot before the fourth peer is tested.
    const size_t big = 16u << 20;
    write_file(path("/home/http/big.gif"), noise(big, 3));
    // Three answers that their peers do not read yet hold every slot.
    int held[3];
    for (int &fd : held) {
        fd = connect_to("127.0.0.1", 4096);
        send_all(fd, "GET /big.gif HTTP/1.0\r\n\r\n");
    }
    const int fourth = connect_to();
    ASSERT_GE(fourth, 0);
    send_all(fourth, "GET /index.htm HTTP/1.0\r\n\r\n");
    pollfd p{fourth, POLLIN, 0};
    // poll returning 0 means that 300 ms passed with neither data nor a close on the fourth
    // connection.
    EXPECT_EQ(poll(&p, 1, 300), 0) << "served while every slot was busy";
    // Draining the first answer frees its slot, so this has to come before the fourth is read. The
    // other two stay unread and keep their slots.
    EXPECT_EQ(parse(read_all(held[0])).body.size(), big);
    EXPECT_NE(read_all(fourth).find("index n"), std::string::npos);
    for (int fd : held)
        close(fd);
    close(fourth);
}

// Slots that only wait for their request yield to a new peer once it has
// had its short grace, the silent ones first and then the oldest, so that
// idle or slow peers cannot keep the operator out.
TEST_F(WebServer, WaitingSlotsYieldToANewPeer)
{
    rec.vars["NAME"] = "n";
    const int slow = connect_to();
    // The request line is complete but the blank line is missing, so this peer holds a slot that
    // still waits.
    send_all(slow, "GET /index.htm HTTP/1.0\r\n");
    int idle[10];
    for (int &fd : idle)
        ASSERT_GE(fd = connect_to(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    const Answer a = get("/index.htm");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(a.body.find("index n"), std::string::npos) << a.raw;
    // SilentSlotIsClosedAtItsDeadline shows that a waiting slot lasts at least 4 s, so an answer
    // within 1 s cannot come from slots that simply ran out.
    EXPECT_LT(s, 1.0);
    for (int fd : idle)
        close(fd);
    close(slow);

    // Every slot taken: one peer that sent a part of its request, then two
    // silent ones, all past their grace.
    int held[3];
    for (int &fd : held) {
        ASSERT_GE(fd = connect_to(), 0);
        // Comparing addresses picks out the first element. Its partial request sets it apart from
        // the two silent peers.
        if (&fd == &held[0])
            send_all(fd, "GET /ind");
        // The gap gives the three connections a clear order of age, on which the choice between
        // the silent ones depends.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(HTTP_YIELD_GRACE_MS + 50));
    auto closed = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char c;
        // recv returning 0 is an orderly close. Data, a reset or 2 s of silence all count as not
        // closed.
        return poll(&p, 1, 2000) == 1 && recv(fd, &c, 1, 0) == 0;
    };
    // The older silent one goes; with a newer silent one in the freed
    // slot, the other goes next; the one that sent stays.
    EXPECT_NE(get("/index.htm").body.find("index n"), std::string::npos);
    EXPECT_TRUE(closed(held[1]));
    const int later = connect_to();
    // The newcomer must be past its grace too, so that age alone decides between it and held[2].
    std::this_thread::sleep_for(std::chrono::milliseconds(HTTP_YIELD_GRACE_MS + 50));
    EXPECT_NE(get("/index.htm").body.find("index n"), std::string::npos);
    EXPECT_TRUE(closed(held[2]));
    // Completes "GET /ind" to a request for /index.htm. The answer proves that the slot survived
    // both yields and kept the bytes it had received.
    send_all(held[0], "ex.htm HTTP/1.0\r\n\r\n");
    EXPECT_NE(read_all(held[0]).find("index n"), std::string::npos);
    for (int fd : held)
        close(fd);
    close(later);
}

TEST_F(WebServer, SilentSlotIsClosedAtItsDeadline)
{
    const int fd = connect_to();
    send_all(fd, "GET /index.htm");
    const auto t0 = std::chrono::steady_clock::now();
    // The server closes without sending anything, not even an error page, for a request that never
    // got complete.
    EXPECT_EQ(read_all(fd, 9000), "");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound rules out an early close and the upper one a slot that is kept too long.
    EXPECT_GE(s, 4.0);
    EXPECT_LE(s, 7.5);
    close(fd);
}

TEST_F(WebServer, VanishedPeerDoesNotEndTheServer)
{
    write_file(path("/home/http/big.gif"), noise(400000, 5));
    // Three rounds match the number of slots: if a reset connection kept its slot, none would be
    // left for the request at the end.
    for (int i = 0; i < 3; ++i) {
        const int fd = connect_to();
        send_all(fd, "GET /big.gif HTTP/1.0\r\n\r\n");
        // Gives the server time to start sending, so that the reset meets an answer in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Lingering on with a time of 0 makes close send a reset and drop unread data, instead of
        // the normal orderly shutdown.
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(fd);   // reset in the middle of the answer
    }
    const Answer a = get("/big.gif");
    EXPECT_EQ(a.body.size(), 400000u);
}

}

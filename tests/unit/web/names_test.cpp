// Helpers of the web server that need no connection: name masks and
// checks, token scan, url decoding, the log-page filler, the boundary
// search, the greeting list bound and the socket checks.
#include "web_env.h"

#include "channel/admin/webpages.h"
#include "runtime/sockcheck.h"
#include "runtime/wavhdr.h"
#include "tests/tmpdir.h"

using namespace web_test;

namespace {

struct MaskCase {
    const char *name, *mask;
    u8 match;
};

TEST(WebNames, MasksCompareAsTheInstallerExpects)
{
    const MaskCase cases[] = {
        {"ab74T1234.rom", "??74T????.rom", 1}, {"AB74t9999.ROM", "??74T????.rom", 1},
        {"ab75T1234.rom", "??74T????.rom", 0}, {"_main_app1.rom", "_main_app*", 1},
        {"SGTYPE3.rom", "SGTYPE?.rom", 1},      {"SGTYPE3.ro", "SGTYPE?.rom", 0},
        {"SGTYPE3.romx", "SGTYPE?.rom", 1},     {"anything", "", 0},
    };
    for (const MaskCase &c : cases)
        EXPECT_EQ(_HttpFileNameCompare(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

// Two dots in a row are refused anywhere, even in x..htm, which leaves no directory. A leading
// dot, either kind of slash, a tab and the empty name are refused too. The longest name accepted
// has 127 characters.
TEST(WebNames, RequestNamesAreOneComponent)
{
    const std::pair<std::string, bool> cases[] = {
        {"index.htm", true}, {"a_b-c.gif", true}, {"x..htm", false}, {"../x.htm", false},
        {"a/b.htm", false},  {"a\\b.htm", false},  {".x.htm", false}, {"", false},
        {std::string(127, 'a'), true}, {std::string(128, 'a'), false}, {"a\tb.htm", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(http_request_name_ok(c.first.c_str()), c.second) << c.first;
}

TEST(WebNames, UploadNamePartIsSplitAtBothSeparators)
{
    const struct {
        const char *path;
        bool ok;
        const char *name;
    } cases[] = {
        {"C:\\Documents\\1_5.wav", true, "1_5.wav"}, {"/home/user/ab72Kx.rom", true, "ab72Kx.rom"},
        {"\"a.rom\"", true, "a.rom"}, {"dir/..", false, ".."}, {"../../etc/autoload", true, "autoload"},
        {"x\\.hidden", false, ".hidden"}, {"bad name.wav", false, "bad name.wav"}, {"a.rom\r\nX", true, "a.rom"},
    };
    for (const auto &c : cases) {
        char name[65];
        // Quotes around the path are dropped and a line end cuts it, so a.rom followed by CR LF
        // and X gives a.rom.
        EXPECT_EQ(http_upload_name(c.path, name, sizeof name), c.ok) << c.path;
        // The name part is written even when the call refuses it, so callers must go by the result
        // and not by the buffer: dir/.. returns false and still leaves two dots here.
        EXPECT_STREQ(name, c.name) << c.path;
    }
    char small[65];
    // The terminating NUL needs a byte of its own: 65 characters do not fit 65 bytes and are
    // refused rather than cut, while 64 fill the buffer exactly.
    EXPECT_FALSE(http_upload_name(std::string(65, 'a').c_str(), small, sizeof small));
    EXPECT_TRUE(http_upload_name(std::string(64, 'a').c_str(), small, sizeof small));
}

TEST(WebNames, TokensEndAtSpaceQuestionMarkOrLineEnd)
{
    const char *t = nullptr;
    // Tokens count from 1. The result is the token's length and t points into the request itself,
    // where no NUL ends the token, so the two must be used together.
    EXPECT_EQ(_HttpGetToken("GET /a.htm?x=1 HTTP/1.0\r\n", 2, &t), 6);
    EXPECT_EQ(std::string(t, 6), "/a.htm");
    EXPECT_EQ(_HttpGetToken("GET  /b.htm HTTP/1.0", 2, &t), 6);
    // A token that meets the end of the text before any delimiter gives -1, because its rest may
    // still be on the way.
    EXPECT_EQ(_HttpGetToken("GET /unfinished", 2, &t), -1);
    EXPECT_EQ(_HttpGetToken("GET", 1, &t), -1);
    EXPECT_EQ(_HttpGetToken("", 1, &t), -1);
}

TEST(WebNames, UrlDecoding)
{
    const std::pair<const char *, std::string> cases[] = {
        {"a+b%41", "a bA"}, {"%41%4", "A"}, {"%", ""}, {"%4g", std::string("\x04", 1)},
        {"100%25", "100%"}, {"%zz", std::string()},
    };
    for (const auto &c : cases) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.first);
        // The text is decoded in place. An escape cut off by the end of the text ends the result,
        // so %41%4 gives A, while %4g gives the single byte 4.
        _HttpDecodeString(buf);
        EXPECT_EQ(std::string(buf), c.second) << c.first;
    }
}

TEST(WebNames, LogTemplateIsFilledAsText)
{
    // The template is never handed to printf. The first %d takes the number and the first three %s
    // take the strings in order; further ones stay as they are. A doubled percent becomes one, and
    // %n, %x or %5d pass through as text.
    const struct {
        const char *tmpl, *want;
    } cases[] = {
        {"%d:%s:%s:%s", "3:a:b:c"},
        {"%s%s%s%s%s", "abc%s%s"},
        {"%n%x%p%%%5d", "%n%x%p%%5d"},
        {"%d %d", "3 %d"},
        {"tail %", "tail %"},
    };
    for (const auto &c : cases) {
        char out[64];
        EXPECT_EQ(http_fill_log_template(out, sizeof out, c.tmpl, 3, "a", "b", "c"), int(strlen(c.want)));
        EXPECT_STREQ(out, c.want) << c.tmpl;
    }
    char tiny[5];
    // The result counts what was stored, not what was wanted as snprintf would: five bytes hold
    // abcd and the NUL, so it is 4.
    EXPECT_EQ(http_fill_log_template(tiny, sizeof tiny, "%s%s", 0, "abcdef", "x", ""), 4);
    EXPECT_STREQ(tiny, "abcd");
}

TEST(WebNames, BoundaryIsSearchedInHeldBytesOnly)
{
    char window[64] = {};
    memcpy(window, "data\r\n--bnd tail", 16);
    // The match begins at the CR LF before the boundary, at offset 4, so those two bytes are not
    // taken for file data.
    EXPECT_EQ(_HttpFindMultipartBoundary(window, 16, "--bnd"), window + 4);
    EXPECT_EQ(_HttpFindMultipartBoundary(window, 10, "--bnd"), nullptr);
    // Eleven bytes are the least that can match: 4 of data, 2 of line end and 5 of boundary. With
    // 10 the last letter is not held yet.
    EXPECT_EQ(_HttpFindMultipartBoundary(window, 11, "--bnd"), window + 4);
    // Stale bytes behind what the window holds do not count.
    memcpy(window, "xxxx", 4);
    EXPECT_EQ(_HttpFindMultipartBoundary(window, 4, "--bnd"), nullptr);
}

TEST(WebNames, SubstitutionStopsBelowItsBuffer)
{
    // The callback is shared by the whole process, so the previous one is kept and put back at the
    // end for the tests that follow.
    HttpSubstCb old = HttpSubstRegister([](HttpSubstVar *v) {
        snprintf(v->acValue, sizeof v->acValue, "%s", std::string(150, 'v').c_str());
        return 1;
    });
    char text[64] = "a$$X$$b";
    int consumed = 0;
    // The long value does not fit the 64-byte text, so the scan stops before the variable. One
    // byte is output and one consumed, which leaves $$X$$b to be taken up by a later call.
    const int out = _HttpSubstVariables(text, 7, 64, &consumed, 1000);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(consumed, 1);
    EXPECT_STREQ(text, "a");
    HttpSubstRegister(old);
}

TEST(WebPages, GreetingListNeverPassesItsBuffer)
{
    const test_tmp::Dir root("vmb-web-");
    ASSERT_TRUE(root.ok());
    const std::string &dir = root.path();
    board_set_root(dir);
    for (int t = 1; t <= 6; ++t)
        for (int n = 1; n <= 100; ++n)
            write_file(dir + (n % 2 ? "/mnt/nand1/msg/" : "/mnt/nand2/") + std::to_string(t) + "_" +
                           std::to_string(n) + ".sys",
                       "x");
    // This buffer is large enough for all 600 messages, which shows that the last one is listed at
    // all before the smaller sizes cut the list.
    std::vector<char> big(200000, '#');
    const int full = make_sg_file_list("sg_ind_down.htm", big.data(), u32(big.size()));
    EXPECT_NE(std::string(big.data(), size_t(full)).find("6_100.wav"), std::string::npos);
    for (u32 size : {20480u, 4000u, 600u}) {
        // Sixteen guard bytes lie behind the size that is passed on; one write past the bound
        // would change them.
        std::vector<char> buf(size + 16, '#');
        const int len = make_sg_file_list("sg_ind_down.htm", buf.data(), size);
        ASSERT_LT(len, int(size));
        EXPECT_EQ(buf[size_t(len)], '\0');
        EXPECT_EQ(std::string(buf.data() + size, 16), std::string(16, '#'));
        // A list that is cut short still closes its page, so room for the ending has to be kept
        // back while entries are added.
        EXPECT_EQ(std::string(buf.data(), size_t(len)).substr(size_t(len) - 7), "</HTML>") << size;
    }
}

TEST(WebSockets, ConnectionTestAndGuardedSend)
{
    const int lone = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(Is_Connected(lone), 0);
    EXPECT_EQ(_HttpSafeSend(lone, "x", 1, 0), -1);
    close(lone);

    const int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // The port was left at 0 for the system to choose, so the address is read back before the
    // client connects to it.
    getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len);
    listen(ls, 1);
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    const int s = accept(ls, nullptr, nullptr);
    EXPECT_EQ(Is_Connected(c), 1);
    EXPECT_EQ(_HttpSafeSend(c, "hi", 2, 0), 2);
    // A peer that is gone raises no SIGPIPE: the send only fails.
    linger l{1, 0};
    // With a linger time of zero, close sends a reset instead of an orderly end.
    setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int r = 0;
    // The first send after a reset may only report the reset; a later one is what would raise
    // SIGPIPE, hence the repeats.
    for (int i = 0; i < 3; ++i)
        r = _HttpSafeSend(c, "again", 5, 0);
    EXPECT_LT(r, 0);
    close(c);
    close(ls);
}

TEST(WebWav, HeaderBytes)
{
    u8 h[59];
    // The fill makes every zero checked below one that the function wrote itself, including byte
    // 58.
    memset(h, 0xEE, sizeof h);
    rumo_make_wav_header(h, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(h), 4), "RIFF");
    EXPECT_EQ(h[4], 50);
    EXPECT_EQ(h[46] | h[47] | h[48] | h[49], 0);
    EXPECT_EQ(h[54] | h[55] | h[56] | h[57], 0);
    EXPECT_EQ(h[58], 0);
    // Numbers are stored low byte first. The field at offset 4 holds the data length plus 50, and
    // the plain length stands at 46 and again at 54.
    rumo_web_make_wav_header(h, 0x01020304);
    const u8 tail[] = {0x36, 0x03, 0x02, 0x01};   // 0x01020304 + 50
    EXPECT_EQ(memcmp(h + 4, tail, 4), 0);
    const u8 len[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(memcmp(h + 46, len, 4), 0);
    EXPECT_EQ(memcmp(h + 54, len, 4), 0);
}

}

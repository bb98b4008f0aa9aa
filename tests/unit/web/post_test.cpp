// Form posts and uploads: url-encoded variables, post results, the
// multipart window at every split, result pages and upload names.
#include "web_env.h"

#include <cstdio>

using namespace web_test;

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

TEST_F(WebServer, PostedValuesAreDecoded)
{
    rec.next_page = "next.htm";
    // Hex digits may be of either case. C loses its unfinished escape, D reads as empty because
    // its escape has no valid digit, and E is passed on although it has no value.
    const Answer a = exchange({post_request("/f.htm", "A=a+b%41&B=%2f%3D&C=x%4&D=%zz1&E=")});
    ASSERT_EQ(rec.posts.size(), 1u);
    const Vars want = {{"A", "a bA"}, {"B", "/="}, {"C", "x"}, {"D", std::string()}, {"E", ""}};
    EXPECT_EQ(rec.posts[0], want);
    EXPECT_TRUE(a.redirect_to("next.htm"));
}

TEST_F(WebServer, BodyArrivingLaterIsWaitedFor)
{
    const std::string body(100, 'x');
    // Two characters are dropped to make room for K=, so the body is exactly 100 bytes long.
    const std::string req = post_request("/f.htm", "K=" + body.substr(2));
    const size_t head = req.find("\r\n\r\n") + 4;
    // The cut comes 60 bytes into the body. The header has then arrived complete, and the server
    // has to hold the callback until the other 40 bytes are there.
    const Answer a = exchange({req.substr(0, head + 60), req.substr(head + 60)}, 300);
    ASSERT_EQ(rec.posts.size(), 1u);
    EXPECT_EQ(rec.posts[0][0].second, body.substr(2));
    EXPECT_TRUE(a.redirect_to("/"));
}

TEST_F(WebServer, PostResultsSwitchTheLogin)
{
    // The callback's result decides: 3 turns the login on and 4 turns it off again. The order
    // matters, since the second post has to get through while the login is on.
    rec.post_result = 3;
    exchange({post_request("/f.htm", "NEWPASSWORD=a")});
    EXPECT_EQ(http_auth_on(), 1);
    // Now only '.' variables of a stranger reach the callback.
    rec.post_result = 4;
    exchange({post_request("/f.htm", ".X=1")});
    EXPECT_EQ(http_auth_on(), 0);
}

TEST_F(WebServer, PostWithoutVariablesOrLengthCallsNothing)
{
    // Without an equals sign there is no variable, so the callback is not called at all.
    exchange({post_request("/f.htm", "novalue")});
    EXPECT_TRUE(rec.posts.empty());
    // With no Content-Length the server cannot know where the body ends; it gives no answer and
    // does not guess from the bytes at hand.
    const Answer a = exchange({"POST /f.htm HTTP/1.0\r\nHost: board\r\n\r\nA=1"});
    EXPECT_FALSE(a.any);
    EXPECT_TRUE(rec.posts.empty());
}

TEST_F(WebServer, PageOfTheCallbackIsSentWhole)
{
    // Result 5: the callback leaves a file open with the page.
    HttpPostRegister([](HttpSocket *slot, HttpPostVars *) {
        FILE *f = tmpfile();
        fputs("<html>own page $$NAME$$</html>", f);
        // fclose writes out the buffered text and closes its own descriptor, so the slot needs a
        // duplicate that stays open. Both share one file position, which stands at the end after
        // writing, yet the page must be sent from its start.
        slot->iFileHandle = dup(fileno(f));
        fclose(f);
        return 5;
    });
    const Answer a = exchange({post_request("/f.htm", "X=1")});
    // Variables in such a page are not substituted; the text goes out as the callback wrote it.
    EXPECT_EQ(a.body, "<html>own page $$NAME$$</html>");
}

// A file of 5 MB through the window: pieces of 1,024 bytes flagged 1, 0 ... 0, 2.
TEST_F(WebServer, LargeUploadReachesTheCallbackInPieces)
{
    // The extra 333 bytes keep the size from being a multiple of 1,024, so the last piece is a
    // short one.
    const std::string data = noise(5 * 1024 * 1024 + 333, 11);
    write_file(path("/upload.bin"), data);
    // The type field is sent before the file, which is what makes the kind 1 in every piece.
    const std::string cmd = "curl -s -o /dev/null -w '%{http_code}' -F ORZPT_UPLOAD=0 -F 'uploadfile=@" +
                            path("/upload.bin") + ";filename=ab72Kx.rom' http://127.0.0.1/upload.htm";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char code[16] = {};
    ASSERT_NE(fgets(code, sizeof code, p), nullptr);
    pclose(p);
    EXPECT_STREQ(code, "200");
    // The pieces are recorded by the server's side while it runs, so they are read under the lock.
    std::lock_guard<std::mutex> g(rec.mu);
    ASSERT_GE(rec.pieces.size(), 3u);
    EXPECT_EQ(rec.pieces.front().flags, 1);
    EXPECT_EQ(rec.pieces.back().flags, 2);
    std::string all;
    for (size_t i = 0; i < rec.pieces.size(); ++i) {
        const Piece &pc = rec.pieces[i];
        if (i > 0 && i + 1 < rec.pieces.size()) {
            EXPECT_EQ(pc.flags, 0) << i;
        }
        if (i + 1 < rec.pieces.size()) {
            EXPECT_EQ(pc.data.size(), 1024u) << i;
        }
        EXPECT_EQ(pc.name, "ab72Kx.rom");
        EXPECT_EQ(pc.kind, 1u);
        EXPECT_EQ(pc.type, 0u);
        all += pc.data;
    }
    EXPECT_TRUE(all == data) << "upload differs, " << all.size() << " of " << data.size() << " bytes";
}

// The same upload split in two sends at every offset of its first 2,200
// bytes (the window edge) and around the closing boundary.
TEST_F(WebServer, SplitAtAnyOffsetGivesTheSameBytes)
{
    // The data holds a line that starts like the boundary and then breaks off. The search has to
    // give those bytes back as file data, even when the cut falls inside them.
    const std::string data = noise(3000, 21) + "\r\n--bound\r\n-" + noise(100, 22);
    const std::string req =
        multipart_request("boundary42", multipart_body("boundary42", {{"ORZPT_UPLOAD", "43"}},
                                                       "uploadfile", "C:\\voice\\3_12.wav", data));
    std::vector<size_t> cuts;
    // Steps of 7 keep the number of uploads down over the first part, while each of the last 80
    // offsets is tried singly because the closing boundary lies there.
    for (size_t i = 1; i < 2200; i += 7)
        cuts.push_back(i);
    for (size_t i = req.size() - 80; i < req.size(); ++i)
        cuts.push_back(i);
    for (size_t cut : cuts) {
        {
            // Pieces of the previous cut would otherwise be joined to those of this one.
            std::lock_guard<std::mutex> g(rec.mu);
            rec.pieces.clear();
        }
        const Answer a = exchange({req.substr(0, cut), req.substr(cut)}, 1);
        ASSERT_TRUE(a.redirect_to("upsuccess_no_reset.htm")) << "cut " << cut << ": " << a.raw;
        ASSERT_TRUE(rec.upload() == data) << "cut " << cut;
        EXPECT_EQ(rec.pieces.front().type, 43u);
        EXPECT_EQ(rec.pieces.front().name, "3_12.wav");
    }
}

TEST_F(WebServer, SmallFileInOneWindowIsOnePiece)
{
    const std::string req = multipart_request("xyz", multipart_body("xyz", {}, "uploadfile", "a.rom", "tiny"));
    const Answer a = exchange({req});
    EXPECT_TRUE(a.redirect_to("upsuccess.htm")) << a.raw;
    ASSERT_EQ(rec.pieces.size(), 1u);
    // The first piece carries 1 and the last 2, so a piece that is both carries 3.
    EXPECT_EQ(rec.pieces[0].flags, 3);
    EXPECT_EQ(rec.pieces[0].data, "tiny");
    // The temporary file of the upload is removed with the slot.
    EXPECT_FALSE(std::filesystem::exists(path("/home/http/a.rom")));
}

TEST_F(WebServer, TypeAfterTheFileCountsAsImage)
{
    const std::string req = multipart_request(
        "xyz", multipart_body("xyz", {}, "uploadfile", "a.rom", "tiny", {{"ORZPT_UPLOAD", "11"}}));
    const Answer a = exchange({req});
    ASSERT_EQ(rec.pieces.size(), 1u);
    // The file has already been handed over when the field arrives, so its 11 has no effect. The
    // result page shows this as well: type 11 would have led to upsuccess_no_reset.htm.
    EXPECT_EQ(rec.pieces[0].kind, 0u);
    EXPECT_EQ(rec.pieces[0].type, 0u);
    EXPECT_TRUE(a.redirect_to("upsuccess.htm"));
}

TEST_F(WebServer, FieldsWithoutFileGoToThePostCallback)
{
    rec.next_page = "after.htm";
    const std::string req = multipart_request("q", multipart_body("q", {{"A", "1"}, {"B", "two words"}}, "", "", ""));
    const Answer a = exchange({req});
    ASSERT_EQ(rec.posts.size(), 1u);
    const Vars want = {{"A", "1"}, {"B", "two words"}};
    // The post callback gets the same list of names and values as from a url-encoded form.
    EXPECT_EQ(rec.posts[0], want);
    EXPECT_TRUE(a.redirect_to("after.htm"));
}

struct ResultCase {
    int result;
    u32 type;
    const char *page_has;
};

// GoogleTest finds this function by the type of its argument and uses it for the parameter in
// messages; otherwise it would print the raw bytes of the struct.
void PrintTo(const ResultCase &c, std::ostream *os)
{
    *os << c.result << "/" << c.type;
}

class UploadResults : public WebServer, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(UploadResults, PickTheResultPage)
{
    const ResultCase &c = GetParam();
    rec.result = c.result;
    const std::string fields = std::to_string(c.type);
    // The failure page comes while the peer still sends: it is read anyway.
    const std::string req = multipart_request(
        "bb", multipart_body("bb", {{"ORZPT_UPLOAD", fields}}, "uploadfile", "1.wav", noise(300000, 4)));
    const Answer a = exchange({req});
    EXPECT_NE(a.body.find(c.page_has), std::string::npos) << a.raw.substr(0, 400);
    // The stated length has to agree with the page after the message was put into it, or the
    // browser would wait or cut it off.
    EXPECT_EQ(a.content_length, long(a.body.size()));
}

// The type matters as much as the result: success leads to different pages for 11 and 7, and -1
// gives the range that belongs to the type, or a plain message for type 1. Results 2 and 3 share a
// page, and so do 0 and the unknown 7.
INSTANTIATE_TEST_SUITE_P(
    Web, UploadResults,
    ::testing::Values(ResultCase{1, 11, "URL=upsuccess_no_reset.htm"}, ResultCase{1, 7, "URL=upsuccess.htm"},
                      ResultCase{-1, 11, "(Valid Range : 1-999)"}, ResultCase{-1, 41, "(Valid Range : 1-72)"},
                      ResultCase{-1, 1, "Wrong File Name!!"}, ResultCase{2, 41, "Not Enough Space!!"},
                      ResultCase{3, 41, "Not Enough Space!!"}, ResultCase{4, 41, "Invalid File Format!!"},
                      ResultCase{0, 41, "File Upload Fail !!"}, ResultCase{7, 41, "File Upload Fail !!"}));

class UploadNames : public WebServer, public ::testing::WithParamInterface<const char *> {};

TEST_P(UploadNames, BadNameWritesAndRemovesNothing)
{
    // These two files are what a name taken as a path could overwrite, or delete when the upload's
    // temporary file is cleaned up.
    write_file(path("/etc/autoload"), "2\n");
    write_file(path("/home/autoload"), "keep");
    const std::string req = multipart_request(
        "bb", multipart_body("bb", {{"ORZPT_UPLOAD", "41"}}, "uploadfile", GetParam(), "payload"));
    const Answer a = exchange({req});
    EXPECT_NE(a.body.find("(Valid Range : 1-72)"), std::string::npos) << a.raw;
    // The name is judged before the first piece is delivered, so the callback never learns of the
    // upload. The answer is the page for a wrong name of type 41.
    EXPECT_TRUE(rec.pieces.empty());
    EXPECT_EQ(read_file(path("/etc/autoload")), "2\n");
    EXPECT_EQ(read_file(path("/home/autoload")), "keep");
}

// Some names are bad only after splitting: a/.. leaves two dots and x/ leaves nothing. The last
// one is too long for the name buffer.
INSTANTIATE_TEST_SUITE_P(Web, UploadNames,
                         ::testing::Values("..", "a/..", "x\\..", ".autoload", "a b.wav", "x/", "", "\xc3\xa9.wav",
                                           "a;b.wav",
                                           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.wav"));

TEST_F(WebServer, UploadPathReachesTheCallbackAsItsNamePart)
{
    write_file(path("/home/autoload"), "keep");
    // Such paths are not refused. Each is reduced to autoload, which is a valid name, and the
    // upload goes on under it.
    for (const char *sent : {"../../etc/autoload", "..\\..\\etc\\autoload", "/etc/autoload"}) {
        rec.pieces.clear();
        const std::string req =
            multipart_request("bb", multipart_body("bb", {}, "uploadfile", sent, "payload"));
        const Answer a = exchange({req});
        EXPECT_TRUE(a.redirect_to("upsuccess.htm")) << sent;
        ASSERT_EQ(rec.pieces.size(), 1u);
        EXPECT_EQ(rec.pieces[0].name, "autoload") << sent;
    }
    EXPECT_EQ(read_file(path("/etc/autoload")), "2\n");
    EXPECT_EQ(read_file(path("/home/autoload")), "keep");
    // The temporary file was made in the web directory under the bare name and is gone after the
    // upload.
    EXPECT_FALSE(std::filesystem::exists(path("/home/http/autoload")));
}

TEST_F(WebServer, LongBoundaryClosesTheSlot)
{
    // A boundary of 78 characters is one too many: the connection ends without an answer. The
    // second request, with 77, is taken and also shows that the server goes on working.
    const std::string b(78, 'b');
    const Answer a = exchange({multipart_request(b, multipart_body(b, {}, "uploadfile", "a.rom", "x"))});
    EXPECT_FALSE(a.any);
    EXPECT_TRUE(rec.pieces.empty());
    const std::string ok(77, 'b');
    const Answer good = exchange({multipart_request(ok, multipart_body(ok, {}, "uploadfile", "a.rom", "x"))});
    EXPECT_TRUE(good.redirect_to("upsuccess.htm"));
}

TEST_F(WebServer, InterruptedUploadEndsTheDownloadItStarted)
{
    // The callback marks a download as running, as an installer would, and nothing in this test
    // sets the flag back; that is left to the server.
    HttpFileUploadRegister([](u32, u32, const char *, u8, const u8 *, u32) {
        g_bDownloading = 1;
        return 0;
    });
    const std::string req = multipart_request("bb", multipart_body("bb", {}, "uploadfile", "a.rom", noise(50000)));
    const int fd = connect_to();
    // Only 10,000 bytes of a request with more than 50,000 are sent, so the upload has begun but
    // cannot finish.
    send_all(fd, req.substr(0, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_bDownloading, 1);
    close(fd);
    // The server notices the closed connection in its own time. The loop waits up to 2 seconds,
    // 100 times 20 ms, and ends as soon as the flag falls.
    for (int i = 0; i < 100 && g_bDownloading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_bDownloading, 0);
}

}

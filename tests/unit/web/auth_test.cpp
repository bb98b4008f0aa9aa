// The administrator's login: address and cookie together, the sliding
// window, logout, and posts from pages of another origin.
#include "web_env.h"

using namespace web_test;

namespace {

// Runs the web server with the login switched on and judges each answer by the page that came
// back: the index page for the administrator, the password page for a stranger. The tests log in
// through the recorded post callback, whose result code decides whether a password counts as
// right, then repeat requests with changed cookies, addresses and pauses.
class Login : public WebServer {
protected:
    void SetUp() override
    {
        WebServer::SetUp();
        http_set_auth_on(1);
        rec.vars["NAME"] = "admin";
    }
    // An empty cookie sends no Cookie header at all, which is not the same as sending an empty
    // one. The from argument is the client address the server sees.
    bool sees_index(const std::string &cookie, const char *from = "127.0.0.1")
    {
        const Answer a = get("/index.htm", cookie.empty() ? "" : "Cookie: " + cookie + "\r\n", from);
        return a.body.find("index admin") != std::string::npos;
    }
    bool sees_password(const std::string &cookie, const char *from = "127.0.0.1")
    {
        const Answer a = get("/index.htm", cookie.empty() ? "" : "Cookie: " + cookie + "\r\n", from);
        return a.body.find("password page") != std::string::npos;
    }
};

TEST_F(Login, PagesNeedAddressAndCookieImagesDoNot)
{
    EXPECT_TRUE(sees_password(""));
    EXPECT_EQ(get("/logo.gif").body.size(), 3000u);
    EXPECT_EQ(get("/style.css").body, "body { color: black; }");
    // .wav, .rom and the built pages are guarded too.
    write_file(path("/mnt/nand2/1_1.sys"), "v");
    // The greeting was written to disk first, so that the password page comes from the guard and
    // not from a file that isn't there.
    EXPECT_NE(get("/1_1.wav").body.find("password page"), std::string::npos);
    EXPECT_NE(get("/sg_ind_down.htm").body.find("password page"), std::string::npos);

    // The callback's result 1 is what makes this post a successful login; the password text itself
    // is not judged here.
    rec.post_result = 1;
    rec.next_page = "index.htm";
    const Answer a = exchange({post_request("/password.htm", ".PASSWORD=x")});
    ASSERT_NE(a.cookie.find("HttpOnly; SameSite=Strict; Path=/"), std::string::npos) << a.header;
    const std::string cookie = a.cookie.substr(0, a.cookie.find(';'));
    // Cutting at the first ';' drops the attributes and leaves name and value: 8 characters of
    // "webauth=" and 32 of token.
    ASSERT_EQ(cookie.size(), std::string("webauth=").size() + 32);
    EXPECT_TRUE(a.redirect_to("index.htm"));

    EXPECT_TRUE(sees_index(cookie));
    // The cookie has to be found between others, as a browser may send several in one header.
    EXPECT_TRUE(sees_index("other=1; " + cookie + "; more=2"));
    // The same address without the cookie, the cookie from another address,
    // and a cookie of another login are all strangers.
    EXPECT_TRUE(sees_password(""));
    EXPECT_TRUE(sees_password(cookie, "127.0.0.2"));
    std::string forged = cookie;
    // Swaps the last character for another one, so the length stays right and a single character
    // differs. The case with "0" appended catches a comparison that stops at the end of the
    // expected value.
    forged.back() = forged.back() == '0' ? '1' : '0';
    EXPECT_TRUE(sees_password(forged));
    EXPECT_TRUE(sees_password(cookie + "0"));

    // A new login replaces the cookie; the old one no longer passes.
    const std::string second = login();
    EXPECT_NE(second, cookie);
    EXPECT_TRUE(sees_password(cookie));
    EXPECT_TRUE(sees_index(second));
}

TEST_F(Login, WindowSlidesWithUseAndEndsInSilence)
{
    const std::string cookie = login();
    // The bench window is 2 s: requests 1 s apart keep it open.
    for (int i = 0; i < 4; ++i) {
        // Four rounds last 4 s, twice the window, so the later ones pass only if each request
        // renewed it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_TRUE(sees_index(cookie)) << i;
    }
    // Well past the 2 s window, so that a slow machine doesn't decide the result.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    EXPECT_TRUE(sees_password(cookie));
    EXPECT_EQ(http_authenticated_node(), 0u);
}

TEST_F(Login, LogoutEndsTheLogin)
{
    const std::string cookie = login();
    ASSERT_TRUE(sees_index(cookie));
    const Answer out = get("/logout.htm", "Cookie: " + cookie + "\r\n");
    EXPECT_NE(out.body.find("password page"), std::string::npos);
    // Sends the old cookie again: the login must be over on the server, even if a client keeps the
    // cookie.
    EXPECT_TRUE(sees_password(cookie));
}

TEST_F(Login, WrongPasswordEndsTheLogin)
{
    const std::string cookie = login();
    // Result code 2, not the text "bad", is what makes the server drop the login.
    rec.post_result = 2;
    exchange({post_request("/password.htm", ".PASSWORD=bad")});
    EXPECT_TRUE(sees_password(cookie));
}

TEST_F(Login, StrangerPostsOnlyDotVariables)
{
    rec.next_page = "index.htm";
    // Without a login RESET is dropped because its name has no leading dot, while the two dotted
    // ones still reach the callback. They must, since the password form is itself posted by a
    // stranger.
    const Answer a = exchange({post_request("/x.htm", ".PASSWORD=pw&RESET=1&.REDIRECT=a.htm")});
    ASSERT_EQ(rec.posts.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> want = {{".PASSWORD", "pw"}, {".REDIRECT", "a.htm"}};
    EXPECT_EQ(rec.posts[0], want);
    // Redirect of a stranger: no page variables inside it.
    EXPECT_TRUE(a.redirect_to("index.htm"));
    const std::string cookie = login();
    // login() makes a post of its own, so the record is emptied before the next one is counted.
    rec.posts.clear();
    exchange({post_request("/x.htm", ".PASSWORD=pw&RESET=1", "Cookie: " + cookie + "\r\n")});
    ASSERT_EQ(rec.posts.size(), 1u);
    EXPECT_EQ(rec.posts[0].size(), 2u);
}

TEST_F(Login, StrangerUploadIsSentToThePasswordPage)
{
    const std::string body = multipart_body("b0undary", {}, "uploadfile", "a.rom", "data");
    const Answer a = exchange({multipart_request("b0undary", body)});
    EXPECT_TRUE(a.redirect_to("password.htm")) << a.raw;
    // No piece may reach the upload callback; a redirect alone would not show that.
    EXPECT_TRUE(rec.pieces.empty());
}

// One set of request headers, each line ending in \r\n because they go into the request as they
// stand. The flag applied says whether the post and the upload must reach their callbacks.
struct OriginCase {
    const char *what;
    std::string headers;
    bool applied;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OriginCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OriginCase &c, std::ostream *os)
{
    *os << c.what;
}

class Origins : public WebServer, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(Origins, PostFromAnotherOriginAppliesNothing)
{
    const OriginCase &c = GetParam();
    // The origin rule must hold with the login off, when no cookie is needed, and with it on, when
    // a valid cookie must not outweigh a foreign origin.
    for (bool login_on : {false, true}) {
        http_set_auth_on(login_on ? 1 : 0);
        std::string cookie;
        if (login_on)
            cookie = "Cookie: " + login() + "\r\n";
        // Set up only after login(), whose own post would otherwise be counted below.
        rec.next_page = "done.htm";
        rec.posts.clear();
        const Answer a = exchange({post_request("/x.htm", "KEY=1", c.headers + cookie)});
        EXPECT_EQ(rec.posts.size(), c.applied ? 1u : 0u) << c.what << " login " << login_on;
        EXPECT_TRUE(a.redirect_to(c.applied ? "done.htm" : "password.htm")) << a.body;
        // Uploads are refused the same way.
        rec.pieces.clear();
        const std::string body = multipart_body("bnd", {}, "uploadfile", "a.rom", "data");
        exchange({multipart_request("bnd", body, c.headers + cookie)});
        EXPECT_EQ(rec.pieces.empty(), !c.applied) << c.what;
    }
}

// The server is addressed as "board" on the default port. The cases fix that host names compare
// without regard to case, that another port is another origin, that "board" in the path of a
// referer counts for nothing, and that Origin decides when both headers are present. A request
// with neither header is applied.
INSTANTIATE_TEST_SUITE_P(
    Web, Origins,
    ::testing::Values(
        OriginCase{"none", "", true},
        OriginCase{"same origin", "Origin: http://board\r\n", true},
        OriginCase{"same referer", "Referer: http://BOARD/index.htm\r\n", true},
        OriginCase{"other origin", "Origin: http://evil.example\r\n", false},
        OriginCase{"other port", "Origin: http://board:8080\r\n", false},
        OriginCase{"null origin", "Origin: null\r\n", false},
        OriginCase{"other referer", "Referer: http://evil.example/board\r\n", false},
        OriginCase{"origin wins", "Origin: http://evil.example\r\nReferer: http://board/\r\n", false}),
    [](const auto &info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "same origin"
        // becomes "same_origin". The texts must stay distinct after that change.
        std::string n = info.param.what;
        for (auto &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

}

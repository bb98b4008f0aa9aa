// Helpers of the web server tests: a board root with fixture pages, the
// server on port 80 of the test's own network namespace, a raw client and
// recording callbacks.
#pragma once
#include "board/paths.h"
#include "board/types.h"
#include "runtime/config.h"
#include "web/http/http.h"
#include "web/web.h"
#include "tests/tmpdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace web_test {

using Bytes = std::vector<u8>;

// A missing file reads as "", just like an empty one; a test that cares about the difference has
// to ask whether the file exists.
inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Creates missing parent directories and replaces old content. The data is flushed when f goes out
// of scope, so the file is complete on return.
inline void write_file(const std::string &path, const std::string &data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
}

// One upload piece as the callback saw it.
struct Piece {
    u32 kind, type;
    std::string name;
    // Bit 2 marks the last piece of an upload; rec_upload returns its chosen result on that piece
    // only.
    u8 flags;
    std::string data;
};

// Collects what the server passes to its callbacks and holds the answers they give back. The
// callbacks run while the test's own thread goes on, so pieces and posts are filled under mu.
// rec_subst reads vars without the lock, so fill vars before sending the request that needs them.
struct Recorder {
    std::mutex mu;
    std::vector<Piece> pieces;
    int result = 1;                        // returned for the last piece
    // One entry per POST, with its fields in the order received; pairs instead of a map keep
    // repeated names.
    std::vector<std::vector<std::pair<std::string, std::string>>> posts;
    int post_result = 0;
    std::string next_page;
    std::map<std::string, std::string> vars;   // page variables; absent: -1

    // Joins every piece recorded so far, so two uploads in one test run together unless pieces is
    // cleared between them.
    std::string upload() {
        std::lock_guard<std::mutex> g(mu);
        std::string all;
        for (auto &p : pieces)
            all += p.data;
        return all;
    }
};

// The callbacks have no context argument, so they find the recorder here. They do not check for
// null: it must be set for as long as the server can call them.
inline Recorder *g_rec = nullptr;

inline int rec_subst(HttpSubstVar *v)
{
    auto it = g_rec->vars.find(v->pcName);
    // A name the test did not define is reported as -1; a filled value, cut to the size of acValue
    // if need be, as 1.
    if (it == g_rec->vars.end())
        return -1;
    snprintf(v->acValue, sizeof v->acValue, "%s", it->second.c_str());
    return 1;
}

inline int rec_post(HttpSocket *, HttpPostVars *vars)
{
    std::lock_guard<std::mutex> g(g_rec->mu);
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < vars->iCount; ++i)
        got.emplace_back(vars->axVars[i].pcName, vars->axVars[i].pcValue);
    g_rec->posts.push_back(got);
    // The next page is filled in whatever post_result says, so a test sets both before it posts.
    snprintf(vars->acNextPage, sizeof vars->acNextPage, "%s", g_rec->next_page.c_str());
    return g_rec->post_result;
}

inline int rec_upload(u32 kind, u32 type, const char *name, u8 flags, const u8 *data, u32 len)
{
    std::lock_guard<std::mutex> g(g_rec->mu);
    // The data is copied by length, so zero bytes in an upload survive; a null name is recorded as
    // "".
    g_rec->pieces.push_back({kind, type, name ? name : "", flags,
                             std::string(reinterpret_cast<const char *>(data), len)});
    return (flags & 2) ? g_rec->result : 0;
}

// An answer as the client received it.
struct Answer {
    bool any = false;          // bytes came at all
    std::string raw;
    std::string header;
    std::string body;
    long content_length = -1;
    std::string cookie;        // Set-Cookie value, "" when none

    // Looks in the page body, not in a Location header. The closing quote is part of the search,
    // so "index.htm" does not match a redirect to "index.html".
    bool redirect_to(const std::string &target) const {
        return body.find("URL=" + target + "\"") != std::string::npos;
    }
};

inline Answer parse(const std::string &raw)
{
    Answer a;
    a.raw = raw;
    a.any = !raw.empty();
    const size_t h = raw.find("\r\n\r\n");
    // Without the blank line after the headers only raw and any are filled, and content_length
    // stays -1.
    if (h == std::string::npos)
        return a;
    // The header keeps its final blank line, so even the last header line has a line end for the
    // searches below to find.
    a.header = raw.substr(0, h + 4);
    a.body = raw.substr(h + 4);
    const size_t cl = a.header.find("Content-length: ");
    // 16 is the length of "Content-length: "; the search is case-sensitive, so it expects the
    // server's own spelling.
    if (cl != std::string::npos)
        a.content_length = std::strtol(a.header.c_str() + cl + 16, nullptr, 10);
    const size_t ck = a.header.find("Set-Cookie: ");
    if (ck != std::string::npos) {
        const size_t e = a.header.find("\r\n", ck);
        // Takes the whole value with its attributes, and only from the first Set-Cookie line;
        // login() cuts the attributes off.
        a.cookie = a.header.substr(ck + 12, e - ck - 12);
    }
    return a;
}

// A connection to the server from the given local address (with a small
// receive buffer when rcvbuf is set).
inline int connect_to(const char *from = "127.0.0.1", int rcvbuf = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect(), because the receive window is first announced in the TCP handshake.
    if (rcvbuf)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from, &src.sin_addr);
    // Port 0 lets the system pick a local port. The fixed source address is what the server sees
    // as the client, so tests can pose as different ones.
    if (bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // Up to 200 tries, 10 ms apart, give a server that is still starting about two seconds to
    // listen. The caller must close the descriptor it gets; on failure it is already closed and
    // the result is -1.
    for (int i = 0; i < 200; ++i) {
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
    return -1;
}

inline void send_all(int fd, const std::string &data)
{
    size_t off = 0;
    while (off < data.size()) {
        // send() may take only part of the data, hence the loop. With MSG_NOSIGNAL a connection
        // closed by the server gives an error instead of a SIGPIPE that would end the test
        // program.
        const ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        // Gives up silently: the server may answer and close before it has read everything, and
        // that answer is still worth reading.
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

// Reads until the server closes (or timeout_ms of silence).
inline std::string read_all(int fd, int timeout_ms = 8000)
{
    std::string out;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The limit applies to each wait, so a slow but steady answer may take longer than
        // timeout_ms in all.
        if (poll(&p, 1, timeout_ms) <= 0)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Zero is an orderly close, a negative value an error such as a reset; either way the
        // bytes received so far are returned.
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

// One request, sent in the given pieces with a pause between them.
inline Answer exchange(const std::vector<std::string> &pieces, int pause_ms = 50,
                       const char *addr = "127.0.0.1")
{
    const int fd = connect_to(addr);
    // Without a connection the Answer is empty and its any flag false.
    if (fd < 0)
        return {};
    int one = 1;
    // Sends each piece at once instead of holding it back to join the next, so that the pauses
    // really split the request.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        send_all(fd, pieces[i]);
    }
    Answer a = parse(read_all(fd));
    close(fd);
    return a;
}

// extra must consist of whole header lines, each with its own line end, since the blank line that
// closes the header follows it directly.
inline Answer get(const std::string &path, const std::string &extra = "", const char *addr = "127.0.0.1")
{
    return exchange({"GET " + path + " HTTP/1.0\r\nHost: board\r\n" + extra + "\r\n"}, 0, addr);
}

// The body goes out as given, so the caller encodes it. As in get(), extra needs complete lines.
inline std::string post_request(const std::string &path, const std::string &body,
                                const std::string &extra = "")
{
    return "POST " + path + " HTTP/1.0\r\nHost: board\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Builds the fields, then the file, then the fields in after, so a test can put form values on
// either side of the file data. An empty file_field leaves the file part out. The boundary must
// not occur in the data, which is not checked.
inline std::string multipart_body(const std::string &boundary,
                                  const std::vector<std::pair<std::string, std::string>> &fields,
                                  const std::string &file_field, const std::string &file_name,
                                  const std::string &file_data,
                                  const std::vector<std::pair<std::string, std::string>> &after = {})
{
    std::string b;
    for (auto &f : fields)
        b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n" +
             f.second + "\r\n";
    if (!file_field.empty())
        b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + file_field +
             "\"; filename=\"" + file_name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
             file_data + "\r\n";
    for (auto &f : after)
        b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n" +
             f.second + "\r\n";
    b += "--" + boundary + "--\r\n";
    return b;
}

// The boundary has to be the one the body was built with.
inline std::string multipart_request(const std::string &boundary, const std::string &body,
                                     const std::string &extra = "")
{
    return "POST /upload.htm HTTP/1.0\r\nHost: board\r\n" + extra +
           "Content-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Pseudo-random bytes of every value, CR LF and dashes included.
inline std::string noise(size_t n, u32 seed = 1)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // A linear congruential generator that wraps at 32 bits. The byte comes from bits 16 to 23
        // because the lowest bits repeat after short cycles. Seed 1 becomes 0x41C67EA6, so the
        // first byte is C6. The same seed gives the same bytes again, which lets a test compare
        // them.
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

// A board root with the fixture pages and the server running on it.
class WebServer : public ::testing::Test {
protected:
    std::string dir;
    Recorder rec;

    // A derived fixture returns false to keep the callbacks that the server start registers; the
    // recorder then stays empty.
    virtual bool recording() const { return true; }

    void SetUp() override
    {
        dir = test_tmp::make("vmb-web-");
        ASSERT_FALSE(dir.empty());
        // Comes before the config and the server start, so that both work below the temporary
        // directory.
        board_set_root(dir);
        for (const char *sub : {"/home/http", "/mnt/nand1/msg", "/mnt/nand2", "/etc"})
            std::filesystem::create_directories(dir + sub);
        write_file(dir + "/home/http/index.htm", "<html>index $$NAME$$</html>");
        write_file(dir + "/home/http/password.htm", "<html>password page</html>");
        write_file(dir + "/home/http/logo.gif", noise(3000, 7));
        write_file(dir + "/home/http/style.css", "body { color: black; }");
        write_file(dir + "/etc/autoload", "2\n");
        setenv("VMB_HTTP_AUTH_S", "2", 1);
        ASSERT_EQ(ConfigParamInit(), 0);
        // Set before the server starts, because the recording callbacks use it unchecked.
        g_rec = &rec;
        http_set_auth_on(0);
        // Login state lives in the process and would otherwise carry over from the previous test.
        http_forget_login();
        ASSERT_EQ(HttpWebserverStart(), 1u);
        // The start registers the download engine; the tests record instead.
        if (recording()) {
            HttpSubstRegister(rec_subst);
            HttpPostRegister(rec_post);
            HttpFileUploadRegister(rec_upload);
        }
        // connect_to() keeps trying until port 80 accepts, so a test body starts with the server
        // listening. No request is sent on this connection.
        const int fd = connect_to();
        ASSERT_GE(fd, 0);
        close(fd);
    }

    void TearDown() override
    {
        // The server stops first: a callback still running would use g_rec, and the pages it
        // serves lie in dir.
        HttpWebserverShutdown();
        g_rec = nullptr;
        test_tmp::remove(dir);
    }

    std::string path(const std::string &abs) const { return dir + abs; }

    // Logs in through a post callback that says the password was right.
    std::string login(const char *addr = "127.0.0.1")
    {
        // The recorder accepts this one post, and post_result goes back to 0 afterwards. It works
        // only where recording() is true. next_page keeps its new value.
        rec.post_result = 1;
        rec.next_page = "index.htm";
        Answer a = exchange({post_request("/password.htm", ".PASSWORD=x")}, 0, addr);
        rec.post_result = 0;
        // Only the part before the first semicolon is returned, ready to be sent back in a Cookie
        // header; it is "" when no cookie was set.
        const size_t e = a.cookie.find(';');
        return e == std::string::npos ? a.cookie : a.cookie.substr(0, e);
    }
};

}

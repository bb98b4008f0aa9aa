// A real browser uploads through the page form: chromium (headless, driven
// by the scenario tests' driver) posts 5 MB to the server, and the upload
// callback sees every byte in 1,024-byte pieces.
#include "web_env.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

using namespace web_test;

namespace {

// The browser driver as a child process, one JSON line each way. Its home
// and temporary files stay in a directory of its own, removed after it.
class Driver {
public:
    Driver() : home_("vmb-browser-")
    {
        int in[2], out[2];
        // On this early return pid_ stays -1, so the destructor has nothing to stop, and call()
        // fails its write on descriptor -1 and returns "".
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // If the child kept this write end, its own standard input would never reach end of
            // file when the parent closes to_.
            close(in[1]);
            close(out[0]);
            setenv("HOME", home_.c_str(), 1);
            setenv("TMPDIR", home_.c_str(), 1);
            const std::string script = std::string(VMB_SOURCE_DIR) + "/tests/scenario/webbrowser.py";
            execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char *>(nullptr));
            // Reached only when execl fails. _exit leaves out the exit handlers and buffered
            // output copied from the test process, which would otherwise run or be written twice.
            _exit(127);
        }
        close(in[0]);
        // With the parent's copy of the write end closed, read() in line() sees end of file as
        // soon as the driver is gone, instead of waiting out the timeout.
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Driver()
    {
        if (pid_ > 0) {
            call(R"({"op": "quit"})", 20);
            close(to_);
            int st;
            // After the quit request and the closed pipe, the driver gets up to 200 x 50 ms = 10 s
            // to end by itself before it is killed.
            for (int i = 0; i < 200 && waitpid(pid_, &st, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
    }
    // The next answer line, "" after timeout_s seconds of silence.
    std::string line(int timeout_s)
    {
        for (;;) {
            // Looks in the buffer first: one read may bring several lines or only part of one, and
            // what follows the newline is kept for the next call.
            const size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            pollfd p{from_, POLLIN, 0};
            // The timeout applies to each wait, so an answer arriving in parts may take longer
            // than timeout_s in all.
            if (poll(&p, 1, timeout_s * 1000) <= 0)
                return "";
            char b[65536];
            const ssize_t n = read(from_, b, sizeof b);
            // End of file gives "" just like silence. Callers search the answer for an expected
            // text, which "" never contains, so both fail in the same way.
            if (n <= 0)
                return "";
            buf_.append(b, size_t(n));
        }
    }
    std::string call(const std::string &json, int timeout_s = 60)
    {
        const std::string l = json + "\n";
        if (write(to_, l.data(), l.size()) != ssize_t(l.size()))
            return "";
        return line(timeout_s);
    }

private:
    // Destroyed only after the destructor's body has waited for the child, so the directory isn't
    // removed under a running driver.
    test_tmp::Dir home_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buf_;
};

TEST_F(WebServer, BrowserUploadArrivesByteExactInPieces)
{
    if (access("/usr/bin/chromium", X_OK) != 0 || access("/usr/bin/chromedriver", X_OK) != 0)
        GTEST_SKIP() << "chromium and its driver are installed by scripts/setup";
    // The ids "file" and "send" are what the driver is told to fill and click below, and "done"
    // marks the answer page.
    write_file(path("/home/http/upload.htm"),
               "<html><body><form method=\"post\" action=\"upload.htm\" enctype=\"multipart/form-data\">"
               "<input type=\"hidden\" name=\"ORZPT_UPLOAD\" value=\"0\">"
               "<input type=\"file\" name=\"uploadfile\" id=\"file\">"
               "<input type=\"submit\" id=\"send\"></form></body></html>");
    write_file(path("/home/http/upsuccess.htm"), "<html><body><h1 id=\"done\">done</h1></body></html>");
    // 5,242,880 bytes, which is 5,120 times 1,024.
    const std::string data = noise(5 * 1024 * 1024, 99);
    write_file(path("/ab72Kx.rom"), data);

    Driver d;
    // The driver speaks first: its ready line has to be taken before any call, or each answer
    // would be read one request late.
    ASSERT_NE(d.line(90).find("\"ready\": true"), std::string::npos);
    ASSERT_NE(d.call(R"({"op": "get", "url": "http://127.0.0.1/upload.htm"})").find("\"ok\": true"),
              std::string::npos);
    ASSERT_NE(d.call(R"({"op": "file", "id": "file", "path": ")" + path("/ab72Kx.rom") + "\"}")
                  .find("\"ok\": true"),
              std::string::npos);
    ASSERT_NE(d.call(R"({"op": "click", "id": "send"})", 120).find("\"ok\": true"), std::string::npos);
    // The answer page, looked for until it shows or 60 s have gone by.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < until) {
        found = d.call(R"({"op": "find", "id": "done"})", 90).find("\"found\": true") != std::string::npos;
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The streamed call runs only when the check fails, so a passing test doesn't fetch the page.
    EXPECT_TRUE(found) << d.call(R"({"op": "page"})", 30).substr(0, 500);
    d.call(R"({"op": "shot", "path": ")" + std::string(VMB_BINARY_DIR) +
           "/screenshots/web/browser-upload.png\"}");

    // The record is shared with the server's callbacks, so it is read under its lock.
    std::lock_guard<std::mutex> g(rec.mu);
    // Two pieces at least, as the first and the last must be different ones to carry flags 1 and
    // 2.
    ASSERT_GE(rec.pieces.size(), 2u);
    std::string all;
    bool shape = rec.pieces.front().flags == 1 && rec.pieces.back().flags == 2;
    for (size_t i = 0; i < rec.pieces.size(); ++i) {
        const Piece &p = rec.pieces[i];
        // Each piece but the last must be full, and those in between must carry flag 0. The last
        // one's size is left open; its bytes are checked through the joined data.
        if (i + 1 < rec.pieces.size())
            shape = shape && p.data.size() == 1024 && (i == 0 || p.flags == 0);
        all += p.data;
    }
    EXPECT_TRUE(shape) << "pieces are not 1,024 bytes flagged 1, 0 ... 0, 2";
    EXPECT_EQ(rec.pieces.front().name, "ab72Kx.rom");
    // Compares as a plain truth value, because EXPECT_EQ would print both 5 MB strings on a
    // failure.
    EXPECT_TRUE(all == data) << all.size() << " of " << data.size() << " bytes";
}

}

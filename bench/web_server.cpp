// The web server under load, in this process on loopback: response time of
// a page with variables and of a 100 KB image, pages per second and the
// longest wait with 3 and 12 clients at once, and the upload rate of a 5 MB
// file. Reported, not judged.
#include "bench/harness.h"
#include "board/paths.h"
#include "runtime/config.h"
#include "web/http/http.h"
#include "tests/tmpdir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the board's own substitution during the first measurements: a pcName of VAR7 gives
// "value of VAR7", cut to the size of acValue if it is too long.
int subst(HttpSubstVar *v)
{
    snprintf(v->acValue, sizeof v->acValue, "value of %s", v->pcName);
    return 1;
}

u64 g_uploaded;

// Counts the bytes and drops the data, so the upload rate includes no storing. Adding up the
// lengths gives the right total whether the file arrives whole or in pieces.
int upload(u32, u32, const char *, u8, const u8 *, u32 length)
{
    g_uploaded += length;
    return 1;
}

// One request to its answer's end; bytes received, -1 on failure.
long fetch(const std::string &req)
{
    // Each request opens its own connection, so connecting is part of the measured times.
    const int fd = bench_connect_loopback(80);
    if (fd < 0)
        return -1;
    size_t off = 0;
    // send may take only part of a large request, such as the 5 MB upload, so the rest is sent in
    // further rounds. MSG_NOSIGNAL turns a connection closed by the server into an error here
    // instead of a SIGPIPE that would end the process.
    while (off < req.size()) {
        const ssize_t n = send(fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        off += size_t(n);
    }
    long total = 0;
    char buf[65536];
    // Reads until the server closes the connection, which marks the end of an HTTP/1.0 answer. If
    // nothing arrives the result is 0, so callers test for more than 0 and not just for -1.
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        total += n;
    }
    close(fd);
    return total;
}

double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sends n requests one after another. Those without an answer are left out of the times, and the
// printed count is that of the answered ones.
void response_times(const char *what, const std::string &path, int n)
{
    const std::string req = "GET " + path + " HTTP/1.0\r\n\r\n";
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        if (fetch(req) <= 0)
            continue;
        t.push_back(ms_since(t0));
    }
    std::sort(t.begin(), t.end());
    if (t.empty()) {
        std::printf("   %-28s no answers\n", what);
        return;
    }
    // Both figures are picked from the sorted times: with 500 answers the median is t[250] and the
    // 95th percentile t[475].
    std::printf("   %-28s median %7.3f ms   95th %7.3f ms   (%zu requests)\n", what, t[t.size() / 2],
                t[std::min(t.size() - 1, size_t(t.size() * 0.95))], t.size());
}

void concurrent(int clients, double seconds)
{
    const std::string req = "GET /vars.htm HTTP/1.0\r\n\r\n";
    std::atomic<long> pages{0};
    std::atomic<bool> stop{false};
    // One element for each client, so the threads need no lock; the elements are read only after
    // all threads have been joined.
    std::vector<double> worst(size_t(clients), 0);
    std::vector<std::thread> th;
    const auto t0 = Clock::now();
    // c is captured by value because the loop goes on changing it while the threads start. The
    // rest is captured by reference and outlives the threads, which are joined below.
    for (int c = 0; c < clients; ++c)
        th.emplace_back([&, c] {
            while (!stop) {
                const auto s = Clock::now();
                if (fetch(req) > 0)
                    ++pages;
                // A failed request adds no page but still counts towards the longest wait.
                worst[size_t(c)] = std::max(worst[size_t(c)], ms_since(s));
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Clients look at the flag only between requests, so each one finishes the request it is in.
    stop = true;
    for (auto &t : th)
        t.join();
    // Taken after the joins, so the pages finished after the stop are divided by the time they
    // really took.
    const double wall = ms_since(t0) / 1000;
    std::printf("   %2d clients at once          %8.0f pages/s   longest wait %7.2f ms\n", clients,
                double(pages) / wall, *std::max_element(worst.begin(), worst.end()));
}

void upload_rate()
{
    const std::string data(5 * 1024 * 1024, 'u');
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"uploadfile\"; filename=\"a.rom\"\r\n\r\n" +
                             data + "\r\n--b--\r\n";
    // Content-Length covers the whole multipart body with its boundary lines, which is a little
    // more than the 5 MB of data.
    const std::string req = "POST /upload.htm HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    g_uploaded = 0;
    const auto t0 = Clock::now();
    // Returns only when the answer has ended, so the time runs from connecting to the end of the
    // server's reply.
    fetch(req);
    const double s = ms_since(t0) / 1000;
    // A megabyte here is 1024 × 1024 bytes: an upload that takes 0.05 s prints 100.0 MB/s.
    std::printf("   upload of 5 MB              %8.1f MB/s   (%.3f s, %llu bytes to the callback)\n",
                5.0 / s, s, static_cast<unsigned long long>(g_uploaded));
}

}

// The board root, the pages, the settings and the callbacks are all in place before the server
// starts. The argument, if given, is the number of requests for a page.
int main(int argc, char **argv)
{
    bench_isolate(argv);
    const test_tmp::Dir root("vmb-bench-web-");
    if (!root.ok())
        return 1;
    const std::string &dir = root.path();
    std::filesystem::create_directories(dir + "/home/http");
    board_set_root(dir);
    std::string page = "<html><body><table>\n";
    for (int i = 0; i < 20; ++i)
        page += "<tr><td>$$VAR" + std::to_string(i) + "$$</td></tr>\n";
    page += "</table></body></html>\n";
    // The temporary stream closes the file at the end of the statement, so the server finds the
    // whole page.
    std::ofstream(dir + "/home/http/vars.htm") << page;
    std::ofstream(dir + "/home/http/image.gif") << std::string(100 * 1024, 'g');
    ConfigParamInit();
    HttpSubstRegister(subst);
    HttpFileUploadRegister(upload);
    if (HttpWebserverStart() != 1) {
        std::printf("   the web server did not start\n");
        return 1;
    }
    // Asks for the page until the first answer comes, at most 200 times with 10 ms between tries,
    // so that the server's start does not enter the measurements.
    for (int i = 0; i < 200 && fetch("GET /vars.htm HTTP/1.0\r\n\r\n") <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // At least 10 requests, also when the argument is not a number and atoi gives 0. The n / 5
    // used for the slower pages is then at least 2.
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    response_times("page of 20 variables", "/vars.htm", n);
    response_times("100 KB image", "/image.gif", n / 5);
    concurrent(3, 2.0);
    concurrent(12, 2.0);
    upload_rate();

    // The board's own callbacks: 60 settings by name and value, and the
    // fault-log page of 20 entries.
    HttpSubstRegister(DefaultWebSubstCallback);
    HttpPostRegister(DefaultWebPostCallback);
    std::string cfg = "<html><body><table>\n";
    // Each setting gets a row with two variables: row 1 holds CFGPARAMNAME1 and BENCHKEY1, and the
    // latter was set to "value number 1". One commit after the loop covers all 60.
    for (int i = 1; i <= 60; ++i) {
        const std::string key = "BENCHKEY" + std::to_string(i);
        ConfigSetParam(key.c_str(), ("value number " + std::to_string(i)).c_str());
        cfg += "<tr><td>$$CFGPARAMNAME" + std::to_string(i) + "$$</td><td>$$" + key + "$$</td></tr>\n";
    }
    ConfigCommit();
    cfg += "</table></body></html>\n";
    std::ofstream(dir + "/home/http/config.htm") << cfg;
    std::ofstream(dir + "/home/http/log.htm") << "<html><body><h1>%d entries</h1><form>%s %s %s";
    {
        // The inner block closes the log before the page is requested. The seconds run from 11 to
        // 30, so they keep two digits.
        std::ofstream log(dir + "/fault_log.txt");
        for (int i = 1; i <= 20; ++i)
            log << "=== Fault Time : 2013-01-01 10:00:" << (10 + i) << "\nthread " << i
                << "\nPC is at 00001000\nLR is at 00002000\nSP-dump Start:\n0000 1111 2222\nSP-dump End:\n";
    }
    response_times("page of 60 settings", "/config.htm", n);
    {
        const std::string body = "LOGVIEW=1&STACK_OPT=on";
        const std::string req = "POST /log.htm HTTP/1.0\r\nHost: b\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
        // Timed here because response_times sends only GET requests; the median and the 95th
        // percentile are picked in the same way.
        std::vector<double> t;
        for (int i = 0; i < n / 5; ++i) {
            const auto t0 = Clock::now();
            if (fetch(req) > 0)
                t.push_back(ms_since(t0));
        }
        std::sort(t.begin(), t.end());
        if (!t.empty())
            std::printf("   %-28s median %7.3f ms   95th %7.3f ms   (%zu requests)\n", "fault-log page, 20 entries",
                        t[t.size() / 2], t[std::min(t.size() - 1, size_t(t.size() * 0.95))], t.size());
    }
    HttpWebserverShutdown();
    return 0;
}

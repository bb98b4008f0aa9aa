// Installing packs and importing voice files: the time to install an 8 MB
// pack (stored and gzip), the time from an 8 MB upload to its installed
// image through the web server, and the import of a 1 MB WAV file.
// Reported, not judged.
#include "bench/harness.h"
#include "board/paths.h"
#include "runtime/config.h"
#include "web/engine.h"
#include "web/http/http.h"
#include "web/packs/packs.h"
#include "web/voicefile.h"
#include "tests/tmpdir.h"

#include <arpa/inet.h>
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
#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;

// Appends the low n bytes of v, highest first, so be(e, 5, 2) adds 00 05. Bytes already in b stay,
// and n may be at most 4 because v has 32 bits.
void be(std::string &b, u32 v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b += char(v >> (8 * i));
}

std::string gz(const std::string &data)
{
    // compressBound allows for the zlib wrapper; the 64 spare bytes take the longer gzip one, so
    // the single deflate call below has room to finish.
    uLongf n = compressBound(uLong(data.size())) + 64;
    std::string out(n, '\0');
    z_stream z{};
    // Window bits 31 are 15 for the largest window plus 16, which selects the gzip wrapper.
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(n);
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds a pack with one entry: a 32-byte header, a 36-byte entry head, then the data. The stored
// 8 MB image gives 8,388,608 + 68 bytes.
std::string image_pack(const std::string &image, bool gzip)
{
    const std::string data = gzip ? gz(image) : image;
    std::string e = "ALYH";
    be(e, 5, 2);
    be(e, gzip ? 1 : 0, 2);
    e += "0000";
    std::string field(16, '\0');
    // be appends, so the field grows to 20 bytes: 16 zeros, then the unpacked length, which is 0
    // for a stored image.
    be(field, gzip ? u32(image.size()) : 0, 4);
    e += field;
    be(e, u32(data.size()), 4);
    e += data;
    std::string h = "TovraROM";
    h += std::string(2, '\0');
    h += char(1);
    h += std::string(5, '\0');
    be(h, 1, 2);
    h += std::string(6, '\0');
    // Size and CRC cover the entry head as well as its data, so the entry must be complete by
    // here.
    be(h, u32(e.size()), 4);
    be(h, u32(crc32(0, reinterpret_cast<const Bytef *>(e.data()), uInt(e.size()))), 4);
    return h + e;
}

double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}

int main(int argc, char **argv)
{
    bench_isolate(argv);
    const test_tmp::Dir root("vmb-bench-packs-");
    if (!root.ok())
        return 1;
    const std::string &dir = root.path();
    for (const char *d : {"/home/http", "/etc", "/mnt/nand1/msg", "/mnt/nand2"})
        std::filesystem::create_directories(dir + d);
    board_set_root(dir);
    ConfigParamInit();
    std::string image(8 << 20, '\0');
    // A fixed pattern keeps runs comparable: index 1 gives 2654435761 >> 13 = 324027, low byte
    // 187. Every seventh byte keeps only its low four bits.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char((i * 2654435761u) >> 13 & (i % 7 ? 0xFF : 0x0F));
    for (bool gzip : {false, true}) {
        const std::string pk = image_pack(image, gzip);
        // The temporary stream closes at the end of this statement, so the pack is written out
        // before the clock starts.
        std::ofstream(dir + "/home/http/ab72Kx.rom", std::ios::binary) << pk;
        const auto t0 = Clock::now();
        const i32 r = DeMergeFile("/home/http", "/home/http/ab72Kx.rom", 1);
        std::printf("   install of an 8 MB pack, %-6s %8.1f ms (pack %zu bytes, result %d)\n", gzip ? "gzip" : "stored",
                    ms_since(t0), pk.size(), r);
    }
    // Through the web server.
    HttpWebserverStart();
    HttpSubstRegister(DefaultWebSubstCallback);
    const std::string pk = image_pack(image, false);
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"uploadfile\"; filename=\"ab72Kx.rom\"\r\n\r\n" +
                             pk + "\r\n--b--\r\n";
    const std::string req = "POST /upload.htm HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    int fd = -1;
    // Tries for about two seconds while the server comes up. If fd stays negative, the loops below
    // are skipped and the result reads "not installed".
    for (int i = 0; i < 200 && (fd = bench_connect_loopback(80)) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto t0 = Clock::now();
    size_t off = 0;
    // send may take only part of the 8 MB, so off tracks the progress. MSG_NOSIGNAL turns a closed
    // connection into an error instead of a SIGPIPE.
    while (fd >= 0 && off < req.size()) {
        const ssize_t n = send(fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        off += size_t(n);
    }
    char buf[4096];
    std::string answer;
    ssize_t n;
    // Reads until the server closes the connection, so the measured time includes its whole
    // answer.
    while (fd >= 0 && (n = recv(fd, buf, sizeof buf, 0)) > 0)
        answer.append(buf, size_t(n));
    if (fd >= 0)
        close(fd);
    std::printf("   8 MB upload to installed      %8.1f ms (%s)\n", ms_since(t0),
                answer.find("upsuccess.htm") != std::string::npos ? "installed" : "not installed");
    HttpWebserverShutdown();
    // A 1 MB WAV file as a greeting.
    std::string wav = "RIFF";
    const u32 samples = 1 << 20;
    auto le = [&](u32 v, int k) {
        for (int i = 0; i < k; ++i)
            wav += char(v >> (8 * i));
    };
    // The RIFF size counts what follows it: 4 for WAVE, 8 + 18 for the format chunk, 8 + 1,048,576
    // for the data, together 1,048,614.
    le(4 + 8 + 18 + 8 + samples, 4);
    wav += "WAVEfmt ";
    le(18, 4);
    // Format 7 is mu-law: one channel, 8000 samples and bytes per second, so the file lasts about
    // 131 seconds.
    le(7, 2);
    le(1, 2);
    le(8000, 4);
    le(8000, 4);
    le(1, 2);
    le(8, 2);
    le(0, 2);
    wav += "data";
    le(samples, 4);
    wav += image.substr(0, samples);
    std::ofstream(dir + "/home/http/12.wav", std::ios::binary) << wav;
    const auto t1 = Clock::now();
    const int r = ORZ_IndSgMsgProcess(41, "12.wav", "/home/http/12.wav");
    std::printf("   import of a 1 MB WAV file     %8.1f ms (result %d)\n", ms_since(t1), r);
    return argc > 99 ? 1 : 0;
}

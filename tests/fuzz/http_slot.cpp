// Requests to one web server slot, fed through a socket pair in pieces cut
// where the input says: the request scan, the names, url-encoded posts and
// the multipart window must stay inside their buffers, and every upload
// reaches the callback in order as 1,024-byte pieces with a last piece.
#include "board/paths.h"
#include "runtime/config.h"
#include "web/http/http.h"
#include "tests/tmpdir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// State the upload callback keeps between calls: open holds from a first piece until a last one.
// It is cleared for each input, so an upload cut off in one does not trip the checks in the next.
struct Upload {
    bool open = false;
    u32 pieces = 0;
} g_up;

// Serves both outcomes of a lookup: a name starting with X is refused, any other gets itself
// twice, so A becomes AA, cut to the size of acValue.
int subst(HttpSubstVar *v)
{
    if (v->pcName[0] == 'X')
        return -1;
    snprintf(v->acValue, sizeof v->acValue, "%s%s", v->pcName, v->pcName);
    return 1;
}

int post(HttpSocket *, HttpPostVars *vars)
{
    if (vars->iCount < 0 || vars->iCount > HTTP_MAX_POST_VARS)
        __builtin_trap();
    for (int i = 0; i < vars->iCount; ++i)
        if (!vars->axVars[i].pcName || !vars->axVars[i].pcValue)
            __builtin_trap();
    // The first posted value names the next page, which lets the input choose it; without
    // variables the name is empty.
    snprintf(vars->acNextPage, sizeof vars->acNextPage, "%s", vars->iCount ? vars->axVars[0].pcValue : "");
    // Varies the result from 0 to 4 with the count: seven variables return 2.
    return vars->iCount % 5;
}

int upload(u32, u32, const char *name, u8 flags, const u8 *, u32 length)
{
    // One component, never a path.
    if (!name || strchr(name, '/') || strchr(name, '\\') || name[0] == '.')
        __builtin_trap();
    // Bit 0 of flags marks a first piece, bit 1 a last one, and a short upload may carry both. A
    // first piece while one is open, or a later piece with none open, is a break in the order.
    if (flags & 1) {
        if (g_up.open)
            __builtin_trap();
        g_up.open = true;
    } else if (!g_up.open) {
        __builtin_trap();
    }
    // Only a last piece may have another length: 2,500 bytes come as 1,024, 1,024 and 452.
    if (!(flags & 2) && length != 1024)
        __builtin_trap();
    if (flags & 2)
        g_up.open = false;
    ++g_up.pieces;
    // The length picks the result, so the server meets success and failure: 1,024 returns -1, a
    // last piece of 453 returns 1.
    return length % 3 == 0 ? 1 : -1;
}

void init()
{
    // The directory, pages and callbacks are set up once and serve all later inputs of the
    // process.
    static bool done = false;
    if (done)
        return;
    done = true;
    // A directory of its own: runs side by side may share /tmp and, in pid
    // namespaces of their own, a pid.
    const std::string dir = test_tmp::make_for_process("vmb-fuzz-http-");
    if (dir.empty())
        abort();
    std::filesystem::create_directories(dir + "/home/http");
    std::filesystem::create_directories(dir + "/mnt/nand1/msg");
    std::filesystem::create_directories(dir + "/mnt/nand2");
    board_set_root(dir);
    // Two closed variables, one of them refused by subst(), and a last one that the file ends
    // without closing.
    std::ofstream(dir + "/home/http/index.htm") << "<p>$$A$$ $$XB$$ $$C";
    std::ofstream(dir + "/home/http/password.htm") << "password";
    std::ofstream(dir + "/mnt/nand2/1_1.sys") << "voice";
    ConfigParamInit();
    HttpSubstRegister(subst);
    HttpPostRegister(post);
    HttpFileUploadRegister(upload);
}

// Discards what the server has sent, so that a full socket buffer does not hold up its sending.
// MSG_DONTWAIT makes an empty socket end the loop instead of blocking.
void drain(int fd)
{
    char junk[65536];
    while (recv(fd, junk, sizeof junk, MSG_DONTWAIT) > 0) {
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    init();
    if (size < 3)
        return 0;
    // Bit 0 wraps the input as an upload, bit 1 turns authentication on, and the upper six bits
    // give the number, 0 to 63, in the form's first field.
    const u8 mode = data[0];
    // Setting the low bit keeps the first piece from being empty: 0 becomes 1, 8 becomes 9.
    const u8 cut = u8(data[1] | 1);
    std::string req(reinterpret_cast<const char *>(data) + 2, size - 2);
    if (mode & 1) {
        // The input as the body of an upload.
        const std::string b = "bnd";
        const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"ORZPT_UPLOAD\"\r\n\r\n" +
                                 std::to_string(mode >> 2) + "\r\n--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"uploadfile\"; filename=\"a.rom\"\r\n\r\n" +
                                 req + "\r\n--" + b + "--\r\n";
        // Built after the body, because Content-Length needs its final size with the input
        // included.
        req = "POST /u.htm HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=" + b +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    http_set_auth_on((mode & 2) ? 1 : 0);
    g_up = {};
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    // The slot is filled in by hand, already receiving on sv[0], with no listening socket
    // involved.
    HttpSocket s{};
    s.iSocket = sv[0];
    s.iFileHandle = -1;
    s.iDrainLeft = -1;
    s.hssState = HTTPSOCKETSTATE_RECEIVING;
    s.dwDeadline = http_now() + 5;
    int fl = 1;
    // One thread plays both ends, so a read that waited for data would never return.
    ioctl(sv[0], FIONBIO, &fl);
    size_t off = 0;
    size_t step = cut;
    // The guard bounds an input on which the slot never finishes.
    for (int guard = 0; guard < 100000 && s.hssState != HTTPSOCKETSTATE_NOTINUSE; ++guard) {
        if (off < req.size()) {
            const size_t n = std::min(step, req.size() - off);
            if (send(sv[1], req.data() + off, n, MSG_DONTWAIT) > 0)
                off += n;
            // Piece sizes vary between 1 and 4,093 but repeat for the same input: 9, 28, 85 and so
            // on.
            step = step * 3 % 4093 + 1;
        } else {
            shutdown(sv[1], SHUT_WR);
        }
        int pending = 0;
        ioctl(sv[0], FIONREAD, &pending);
        // After the last byte the socket counts as readable with nothing pending, as a poll would
        // report it, so the slot gets to read the end of the stream.
        const bool readable = pending > 0 || off >= req.size();
        _HttpProcessSocket(&s, readable, s.hssState == HTTPSOCKETSTATE_SENDING);
        drain(sv[1]);
    }
    // sv[0] belongs to the slot, so this function closes only sv[1] itself.
    if (s.hssState != HTTPSOCKETSTATE_NOTINUSE)
        _HttpCloseSocket(&s);
    close(sv[1]);
    return 0;
}

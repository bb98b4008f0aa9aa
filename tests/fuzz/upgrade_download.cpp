// The upgrade downloads' inputs: TFTP packets from the server's address
// fed to the block-CRC and plain readers, which must keep to the caller's
// buffer, return at most one block and end on the closing ERROR; and FTP
// control bytes cut at random, whose replies, announced sizes and 227
// addresses stay in range.
#include "board/paths.h"
#include "runtime/ftpreply.h"
#include "web/ftp/ftp.h"
#include "web/tftp/tftp.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_server = -1;

bool setup()
{
    board_set_root("/tmp");
    setenv("VMB_TFTP_POLL_MS", "1", 1);
    g_server = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(69);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(g_server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

void tftp(const uint8_t *data, size_t size, bool crc)
{
    TftpTransfer *t = TftpOpen(htonl(INADDR_LOOPBACK), "72K");
    if (!t)
        return;
    sockaddr_in client{};
    socklen_t cl = sizeof client;
    u8 req[128];
    if (recvfrom(g_server, req, sizeof req, 0, reinterpret_cast<sockaddr *>(&client), &cl) < 0) {
        TftpClose(t);
        return;
    }
    // Packets: a length byte, then that many bytes.
    size_t i = 0;
    while (i < size) {
        const size_t n = data[i] * 3u > size - i - 1 ? size - i - 1 : data[i] * 3u;
        sendto(g_server, data + i + 1, n, 0, reinterpret_cast<sockaddr *>(&client), cl);
        i += 1 + n;
    }
    static const u8 end[] = {0, 5, 0, 0, 0, 0};
    sendto(g_server, end, sizeof end, 0, reinterpret_cast<sockaddr *>(&client), cl);
    u8 buf[2048 + 16];
    memset(buf + 2048, 0xA5, 16);
    for (int blocks = 0; blocks < 512; ++blocks) {
        const int n = crc ? TftpReadWithCRC(t, buf, 2048) : TftpRead(t, buf, 2048);
        if (n < 0 || n > TFTP_BLOCK || buf[2048] != 0xA5)
            __builtin_trap();
        if (n == 0)
            break;
    }
    if (t->state != TFTP_LAST && t->state != TFTP_FAILED)
        __builtin_trap();
    TftpClose(t);
    // What the client sent meanwhile is of no further use.
    while (recv(g_server, req, sizeof req, MSG_DONTWAIT) >= 0) {
    }
}

void ftp(const uint8_t *data, size_t size)
{
    FtpReplyReader r;
    ftp_reply_reset(&r);
    size_t i = 0;
    while (i < size) {
        u32 room = 0;
        char *to = ftp_reply_room(&r, &room);
        size_t cut = 1 + data[i] % 97;
        if (cut > size - i)
            cut = size - i;
        if (room == 0 || room > sizeof r.in)
            __builtin_trap();
        if (cut > room)
            cut = room;
        memcpy(to, data + i, cut);
        ftp_reply_received(&r, u32(cut));
        i += cut;
        char text[FTP_REPLY_TEXT];
        int code;
        while ((code = ftp_reply_next(&r, text, sizeof text)) != 0) {
            if ((code != -1 && (code < 100 || code > 599)) || strlen(text) >= sizeof text || r.len > sizeof r.in)
                __builtin_trap();
            if (ftp_announced_size(text) < 0)
                __builtin_trap();
            u32 ip = 0;
            u16 port = 0;
            _FTPGetDataServInfo(text, &ip, &port);
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setup();
    if (!ready || size < 1)
        return 0;
    switch (data[0] % 3) {
    case 0:
        tftp(data + 1, size - 1, true);
        break;
    case 1:
        tftp(data + 1, size - 1, false);
        break;
    default:
        ftp(data + 1, size - 1);
        break;
    }
    return 0;
}

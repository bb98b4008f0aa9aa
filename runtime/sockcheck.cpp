// Connection test and guarded send.
#include "runtime/sockcheck.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include "runtime/print.h"

const relaxed<u8> *g_pucSockCheckTrace = nullptr;

namespace {
// The board kernel's option whose bits 0 and 1 mark a dead connection.
constexpr int SO_BOARD_CONNSTATE = 0x8000;
}

int Is_Connected(int socket)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &len) != 0) {
        const int err = errno;
        if (g_pucSockCheckTrace && *g_pucSockCheckTrace)
            mt_printf("Is_Connected [%d] error [%s]\r\n", socket, strerror(err));
        if (err == ENOTCONN)
            return 0;
    }
    int state = 0;
    socklen_t slen = sizeof state;
    if (getsockopt(socket, SOL_SOCKET, SO_BOARD_CONNSTATE, &state, &slen) == 0 && (state & 3))
        return 0;
    return 1;
}

int _HttpSafeSend(int socket, const void *buffer, u32 length, int flags)
{
    if (!Is_Connected(socket))
        return -1;
    return static_cast<int>(send(socket, buffer, length, flags | MSG_NOSIGNAL));
}

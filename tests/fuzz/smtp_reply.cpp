// Server replies cut into chunks at random places: the reply reader joins
// them into lines and must find the same final line as in the whole
// stream, never reading past what it holds.
#include "mail/smtp.h"
#include "mail/vmq.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Input: chunks as {length byte, bytes}; a record socket keeps each
    // chunk one receive. Nothing reads while we send, so a full socket
    // ends the input instead of blocking for ever.
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0)
        return 0;
    std::string whole;
    size_t i = 0;
    while (i < size) {
        size_t n = data[i++];
        if (n == 0)
            n = 1;
        if (n > size - i)
            n = size - i;
        if (n == 0)
            break;
        if (send(sv[1], data + i, n, MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(n))
            break;
        whole.append(reinterpret_cast<const char *>(data + i), n);
        i += n;
    }
    shutdown(sv[1], SHUT_WR);
    vm_q.msg[0].hSocket = sv[0];
    vm_q.msg[0].m_ssl = nullptr;
    const int r = smtp_Response(0, 1, 250);
    if (rcvLength >= SMTP_RCV_BUF || rcvBuffer[rcvLength] != 0)
        __builtin_trap();
    if (whole.size() < SMTP_RCV_BUF - 1) {
        const int code = smtp_reply_code(whole.data(), u32(whole.size()));
        if (r != (code == 250 ? 0 : -1))
            __builtin_trap();
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}

// The least a lock-step TFTP read can cost on this machine: one blocking
// receive and one send per block, nothing else (no CRC, no clock, no print,
// the data dropped). The upgrade bench runs it in the board's namespaces
// against the same server as the board: vmb-lockstep-floor SERVER FILE.
// Exit status 0 when the transfer ended with a short block.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3 || strlen(argv[2]) > 64) {
        fprintf(stderr, "usage: vmb-lockstep-floor SERVER FILE\n");
        return 2;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(69);
    if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1)
        return 2;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 1;
    // A silent server ends the run instead of holding the bench.
    timeval tv{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    unsigned char request[80] = {0, 1};
    const size_t nl = strlen(argv[2]);
    memcpy(request + 2, argv[2], nl + 1);
    memcpy(request + 3 + nl, "octet", 6);
    if (sendto(s, request, nl + 9, 0, reinterpret_cast<sockaddr *>(&server), sizeof server) < 0)
        return 1;
    unsigned char packet[1024];
    unsigned expected = 1;
    bool connected = false;
    for (;;) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(s, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&from), &fl);
        if (n < 0)
            return 1;
        if (n < 4 || packet[1] != 3 || unsigned(packet[2] << 8 | packet[3]) != (expected & 0xFFFF))
            continue;
        if (!connected) {
            connected = connect(s, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0;
            if (!connected)
                return 1;
        }
        const unsigned char ack[4] = {0, 4, packet[2], packet[3]};
        if (send(s, ack, sizeof ack, 0) != sizeof ack)
            return 1;
        ++expected;
        // Header of 8 bytes with block CRC, 4 without: a block with less
        // than 512 data bytes is the last.
        if (n < 8 + 512)
            break;
    }
    close(s);
    return 0;
}

// Fetches one file through the board's TFTP client, in the board's
// namespaces on the bench: vmb-tftp-fetch [--crc] SERVER FILE OUT. The
// poll unit is 1 ms, so a silent or refused block fails after 3 s. Exit
// status 0 when the file came whole, 1 otherwise; the transfer's state and
// error are printed.
#include "board/paths.h"
#include "web/tftp/tftp.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    int i = 1;
    const bool crc = argc > 1 && strcmp(argv[1], "--crc") == 0;
    if (crc)
        ++i;
    if (argc - i != 3) {
        fprintf(stderr, "usage: vmb-tftp-fetch [--crc] SERVER FILE OUT\n");
        return 2;
    }
    board_set_root("/tmp");
    setenv("VMB_TFTP_POLL_MS", "1", 1);
    in_addr server{};
    if (inet_pton(AF_INET, argv[i], &server) != 1)
        return 2;
    FILE *out = fopen(argv[i + 2], "wb");
    if (!out)
        return 2;
    TftpTransfer *t = TftpOpen(server.s_addr, argv[i + 1]);
    if (!t)
        return 1;
    static unsigned char buf[2048];
    for (;;) {
        const int n = crc ? TftpReadWithCRC(t, buf, sizeof buf) : TftpRead(t, buf, sizeof buf);
        if (n <= 0)
            break;
        fwrite(buf, 1, size_t(n), out);
    }
    fclose(out);
    const u32 status = TftpStatus(t);
    printf("state %u error %u\n", status >> 16, status & 0xFFFF);
    TftpClose(t);
    return (status >> 16) == TFTP_LAST ? 0 : 1;
}

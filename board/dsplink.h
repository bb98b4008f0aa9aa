// The link to the media DSP under the Ethernet transport. On the board it
// is the kernel's DSP socket family; on the bench a local sequenced-packet
// socket to the DSP simulator carrying the same bytes: the 24-byte address,
// the command count and the 1,508-byte command buffers.
#pragma once
#include "board/types.h"

enum {
    DSPLINK_ADDR_LEN = 24,
    DSPLINK_BUF_LEN = 1508,
    DSPLINK_MAX_CMDS = 11,
    DSPLINK_TARGET_LEN = 16,
};

// Opens the link; a descriptor or a negative value.
int board_dsplink_open();
// Closes it; 0 or -1. Wakes a thread blocked in board_dsplink_wait.
int board_dsplink_close(int fd);
// Adds a target device (the 16-byte option value); 0 or -1.
int board_dsplink_add_target(int fd, const u8 *option);
// Sends count buffers of DSPLINK_BUF_LEN bytes to the address; 0 or -1.
int board_dsplink_send(int fd, const u8 *addr, const u8 *bufs, u32 count);
// Waits up to ms for the link to be readable: 1 readable, 0 not, -1 error.
int board_dsplink_wait(int fd, int ms);
// Receives one message: the address, up to max buffers and their count.
// Returns the byte count received (0 or less: nothing).
int board_dsplink_recv(int fd, u8 *addr, u8 *bufs, u32 max, i32 *count);
// Hardware address and index of a network interface; 0 or -1.
int board_dsplink_ifinfo(const char *name, u8 *mac, u32 *ifindex);

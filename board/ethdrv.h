// Private requests of the board's Ethernet driver: the 802.1Q tag of a port,
// the thread-name table that the kernel's crash reports use, and where the
// DSP's memory areas lie. Each request goes on a packet socket with an
// interface request block: the 16-byte interface name, NUL-padded, then 16
// data bytes.
#pragma once
#include "board/types.h"

enum : u32 {
    ETHDRV_VLAN_GET = 0x89F0,   // data in: u16 2; out: bytes 0-1 the tag control field, big-endian
    ETHDRV_VLAN_SET = 0x89F1,   // data in: u32 little-endian (vid & 0xFFF) + (prio & 7) * 8192
    ETHDRV_VLAN_RESET = 0x89F2, // data in: u32 0
    ETHDRV_TIME_DIFF = 0x89F9,  // data in: i32 seconds, big-endian
    ETHDRV_THREADS = 0x89FA,    // buffer request, ops ETHDRV_THREAD_*
    ETHDRV_DSPMEM = 0x89FB,     // buffer request, ops ETHDRV_DSPMEM_*; answer u32 address, u32 size (LE)
};
enum : u8 {
    ETHDRV_THREAD_REGISTER = 0, // u32 pid, u32 tid (LE), name; length = name length + 8
    ETHDRV_THREAD_DELETE = 1,   // u32 pid (0: by tid alone), u32 tid (LE); length 8
    ETHDRV_THREAD_LOOKUP = 2,   // in: u32 id (pid, or -(n+1) for entry n), u32 ~0; out: u32 pid, u32 tid, name
    ETHDRV_THREAD_REVISION = 3, // revision text; length = text length
    ETHDRV_DSPMEM_FREE = 0,     // DSP memory left free
    ETHDRV_DSPMEM_SMI = 1,      // shared memory of the DSP interface
};

// Opens the packet socket the requests go through: a descriptor or -1.
int board_ethdrv_open();
void board_ethdrv_close(int sock);

// A request whose data travels in the block itself (the VLAN requests):
// data holds the 16 data bytes, sent and answered in place. 0, or -1 with
// errno set when the driver refuses.
int board_ethdrv_request(int sock, const char *ifname, u32 request, u8 data[16]);

// A request whose 9 data bytes name a buffer: operation, the buffer's
// address and the length of its contents, both big-endian. *len is the
// length sent and, after success, the length the driver answered. 0, or -1
// with errno set (EFAULT when the buffer lies beyond 32-bit addresses, which
// the driver cannot name).
int board_ethdrv_private(int sock, const char *ifname, u32 request, u8 op, u8 *buf, u32 *len);

// The 9 data bytes of a buffer request, as the driver reads them.
void ethdrv_encode_private(u8 out[9], u8 op, u32 address, u32 len);

// Bench stand-ins for the DSP memory areas (board values come from the driver).
enum : u32 {
    BENCH_DSPMEM_FREE_ADDR = 0x0C000000u,
    BENCH_DSPMEM_FREE_SIZE = 0x00400000u,
    BENCH_DSPMEM_SMI_ADDR = 0x0C400000u,
    BENCH_DSPMEM_SMI_SIZE = 0x00010000u,
};

// On the bench the VLAN tags are kept in board_path("/var/bench/ethdrv"),
// 16 little-endian u32 words, by index:
enum {
    BENCH_ETH_MAGIC = 0,        // 0x48544556, the bytes "VETH"
    BENCH_ETH_VERSION = 1,      // 1
    BENCH_ETH_TAGGED = 2,       // port 0 "eth0", 1 "wan0": words 2 and 3, 1 while tagged
    BENCH_ETH_TCI = 4,          // words 4 and 5: tag control field (prio << 13 | vid)
    BENCH_ETH_TIME_DIFF = 6,    // the last clock step handed over (eth0), seconds
    BENCH_ETH_WORDS = 16,
};
enum : u32 {
    BENCH_ETH_MAGIC_VALUE = 0x48544556u,
    BENCH_ETH_LAYOUT = 1,
};

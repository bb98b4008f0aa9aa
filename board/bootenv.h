// The boot-environment device /dev/bootenv: the boot loader's named text
// variables, the network identity it keeps for the kernel, and raw access to
// the flash sectors. Results as the driver's: 0 (or a count), or -1 with
// errno set when the driver refuses.
#pragma once
#include "board/types.h"

enum : u32 {
    // Network identity; the argument is u32 words in host order.
    BOOTENV_REQ_GET_NET = 0,     // out: address, gateway, netmask
    BOOTENV_REQ_SET_NET = 1,     // in: address, gateway, netmask
    BOOTENV_REQ_GET_MAC = 2,     // out: 8 bytes, the MAC in the first 6
    BOOTENV_REQ_SET_MAC = 3,     // in: 8 bytes, the MAC then 2 zero bytes
    BOOTENV_REQ_GET_SERVER = 4,  // out: one u32, the server address
    BOOTENV_REQ_SET_SERVER = 5,  // in: one u32
    // Variables; the argument is a BOOTENV_VAR_BLOCK-byte block (below).
    BOOTENV_REQ_GET_VAR = 6,
    BOOTENV_REQ_SET_VAR = 7,
    // Flash; through board_bootenv_flash().
    BOOTENV_REQ_FLASH_SECTOR_SIZE = 100, // address in, sector size out (length)
    BOOTENV_REQ_FLASH_ENV_ADDR = 101,    // environment sector's address out
    BOOTENV_REQ_FLASH_READ = 102,        // address, length, buffer; bytes read out
    BOOTENV_REQ_FLASH_WRITE = 103,       // address, length, buffer; bytes written out
    // The driver's own EMAC register block, passed as it is.
    BOOTENV_REQ_EMAC_READ = 0x2000,
};

// Variable request block: i32 index (native order; -1 = by name, n >= 0 =
// the n-th variable, get only), then the name and the value, each a
// NUL-terminated text of at most 255 characters in 256 bytes.
enum : u32 {
    BOOTENV_VAR_INDEX = 0,
    BOOTENV_VAR_NAME = 4,
    BOOTENV_VAR_VALUE = 260,
    BOOTENV_VAR_TEXT = 256,
    BOOTENV_VAR_BLOCK = 516,
};

// Opens the device read-write and non-blocking: a descriptor, or -1.
int board_bootenv_open();
void board_bootenv_close(int fd);

// Requests 0 to 7 and 0x2000, with the argument laid out as above.
int board_bootenv_ioctl(int fd, u32 request, void *arg);

// Requests 100 to 103. The driver's block is three native words: address,
// length, buffer address; *address and *length are sent and take the
// driver's answer. buffer is used by 102 and 103 only.
int board_bootenv_flash(int fd, u32 request, u32 *address, u32 *length, void *buffer);

// The bench device keeps its variables in board_path("/var/bench/bootenv"),
// one "name=value" line each, in the order of their indexes (made with the
// factory values when missing). The network identity is kept in the
// variables "ipaddr", "gatewayip", "netmask" (dotted), "ethaddr"
// (xx:xx:xx:xx:xx:xx) and "serverip". The flash is the 4 MB file
// board_path("/var/bench/flash"): 64 KB sectors, 8 KB ones from 0x3F0000,
// the environment sector at 0x3F2000. Faults for tests: the file
// board_path("/var/bench/bootenv.fault") holding the word "open" makes the
// device absent, "set" makes requests 1, 3, 5 and 7 fail with EIO, "flash"
// makes request 103 fail with EIO.
enum : u32 {
    BENCH_FLASH_SIZE = 0x400000u,
    BENCH_FLASH_SMALL_FROM = 0x3F0000u,
    BENCH_FLASH_ENV_ADDR = 0x3F2000u,
};

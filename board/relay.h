// The RTP relay and IPsec driver, /dev/devNetc. Request blocks are built by
// the callers byte by byte in the driver's (little-endian) layout.
#pragma once
#include "board/types.h"

#include <string>

enum : u32 {
    RELAY_REQ_INIT = 0,
    RELAY_REQ_BIND = 1,
    RELAY_REQ_BIND_SHARED = 3,
    RELAY_REQ_FREE_SHARED = 4,
    RELAY_REQ_ADD_RULE = 5,
    RELAY_REQ_DEL_RULE = 6,
    RELAY_REQ_TRACE = 17,
    RELAY_REQ_MAKE_KEY = 100,
    RELAY_REQ_IPSEC_SA = 101,
};

// Key derivation block (request 100): offsets used by the bench.
enum : u32 {
    RELAY_KEY_INPUT = 8,
    RELAY_KEY_OUTPUT = 2056,
    RELAY_KEY_AREA = 2048,
    RELAY_KEY_INPUT_LEN = 4104,
    RELAY_KEY_BLOCK = 4412,
};

// Opens the device read-write, non-blocking: a descriptor or -1 (errno).
int board_relay_open();

// One request with its block of size bytes (the driver itself takes only
// the address). 0, or -1 with errno set when the driver refuses.
//
// On the bench every request is appended to board_path("/var/bench/relay.log")
// as one line "request <code> <size> <block in hex>", key areas written as
// "xx"; requests succeed unless board_path("/var/bench/relay.faults") has
// a line "refuse <code>" (a line "absent" makes the open fail), and the
// key derivation copies its input to its output. The trace request (17:
// u32 selector, u32 capacity, then the text area) answers with the text of
// board_path("/var/bench/relay.trace"), as much as the area holds, and its
// length in the second word, or the number of a line "tracelen <n>" of the
// faults file.
int board_relay_ioctl(int fd, u32 request, void *block, u32 size);

// The path of one of the driver's text files under /proc/driver
// ("relay_ports", "relay_crypt", "relay_stat", "relay_dump").
std::string board_relay_file(const char *name);

// Writes one command line to the driver's relay_dump file: what fputs gave,
// or minus errno when the file cannot be opened. On the bench each line is
// also appended to board_path("/var/bench/relay.log") as "dump <text>".
int board_relay_dump(const char *text);
// The plain write of board_relay_dump, which both implementations share.
int relay_dump_write(const char *text);

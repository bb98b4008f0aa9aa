// ICMP echo primitives shared by the builds' ping: a packet socket on one
// interface, the echo request (32 data bytes 'a'..'w', TTL 128, the DSCP of
// the settings) and the wait for its reply.
#pragma once
#include "board/types.h"
#include "runtime/ping.h"
#include "runtime/rawframe.h"

#include <sys/time.h>

constexpr u32 PING_FRAME_LEN = 1540;
constexpr u32 ICMP_HLEN = 8;

struct xicmp_device {
    int sock = -1;   // packet socket bound to the IPv4 ethertype, non-blocking
    i32 index = 0;
    u32 ip = 0;      // host order
    u32 netmask = 0;
    u8 mac[6] = {};
};


// Opens the device record of interface 0/1 (socket bound to ethertype); 0 or -1.
int xicmp_allocDevice(u32 interface, xicmp_device *d, u16 ethertype);
// A non-blocking packet socket bound to ethertype on the interface of that
// index; -1 when it cannot be had.
int xicmp_openSocket(i32 ifindex, u16 ethertype);
void xicmp_freeDevice(xicmp_device *d);

// The device and frame buffer of one echo, both let go when it goes.
struct xicmp_echo {
    xicmp_device dev;
    u8 *frame = nullptr;
    // The checks every ping makes, then the device and the frame: 0, or -2
    // no such interface, -4 no destination, -3 no device or no frame.
    int open(u32 interface, const sockaddr_in *destination);
    xicmp_echo() = default;
    xicmp_echo(const xicmp_echo &) = delete;
    xicmp_echo &operator=(const xicmp_echo &) = delete;
    ~xicmp_echo();
};

// Sends a whole frame; 0 or -1.
int xicmp_sendFrame(const xicmp_device *d, const u8 *frame, i32 length);
// Now on the monotonic clock.
timeval xicmp_now();
void xxx_setupICMPEchoRequest(frame_builder *fb, u16 id, u16 seq);
// Sends one echo request to dst (host order) through mac; 0 with the send
// time, -1 not sent.
int xicmp_sendEchoRequest(const xicmp_device *d, u32 dst, u16 seq, const u8 *mac, u8 *frame, timeval *sent);
// Waits for the echo reply (from expect_mac when given); 0 with the arrival
// time, -1 at the time-out (0 counts as 1 ms).
int xicmp_recvEchoReply(const xicmp_device *d, u32 dst, u16 seq, const u8 *expect_mac, u8 *frame,
                        u32 timeout_ms, timeval *received);

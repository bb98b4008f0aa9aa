// Self-built Ethernet/IPv4/UDP frames sent straight to a known MAC, and MAC
// resolution by ARP.
//
// Interfaces by number: 0 "eth0", 1 "wan0", 2 "eth1" (raw send; ARP takes 0
// and 1 only). Frames are written with explicit big-endian byte stores.
#pragma once
#include "board/types.h"

#include <netinet/in.h>

// Frame limits of the Ethernet port.
enum {
    XSEND_IP_MTU = 1500,
    XSEND_ETH_HLEN = 14,
    XSEND_IP_HLEN = 20,
    XSEND_UDP_HLEN = 8,
    // Largest UDP payload an IPv4 datagram can carry.
    XSEND_UDP_MAX = 65535 - XSEND_IP_HLEN - XSEND_UDP_HLEN,
};

// Headers are written backwards in front of the payload: transport header,
// then IP header, then Ethernet header, each adding its length.
struct frame_builder {
    i32 length;    // bytes built so far, from pos on
    i32 eth_len;   // 14
    i32 ip_len;    // 20
    i32 tr_len;    // 8 (UDP, ICMP echo)
    u8 *pos;       // first byte built
};

// Starts a builder over payload bytes already in place at `payload`; the
// caller leaves at least 42 bytes of room in front of it.
void xxx_startFrame(frame_builder *fb, u8 *payload, i32 payload_length);
// UDP header (length = 8 + what was built so far unless udp_length != 0).
void xxx_setupUDP(frame_builder *fb, u16 src_port, u16 dst_port, u16 udp_length, u16 checksum);
// IPv4 header, total length = 20 + what was built so far, checksum filled.
// Addresses in host order; frag holds the flags and the 8-byte-unit offset.
void xxx_setupIP(frame_builder *fb, u8 tos, u16 id, u16 frag, u8 ttl, u8 protocol, u32 src, u32 dst);
void xxx_setupETH(frame_builder *fb, const u8 dst_mac[6], const u8 src_mac[6], u16 type);

// One's-complement sum of the bytes (big-endian 16-bit words, an odd last
// byte as the high half), added to sum, not folded.
u32 xxx_checksum(u32 sum, const void *data, u32 length);
// Folded, inverted checksum of a partial sum.
u16 xxx_checksumFold(u32 sum);
// Checksum of an IP header of the given length (the field itself taken as 0).
u16 xxx_checkIp(const u8 *ip_header, u32 header_length);
// UDP checksum over the pseudo header, the 8-byte UDP header (its checksum
// field taken as 0) and data held apart from it; never 0 (0 means none).
u16 xxx_checksumdata(u32 src, u32 dst, const u8 udp_header[8], const void *data, u32 length);
// Plain checksum of the built part of a builder.
u16 xxx_checksumBuff(const frame_builder *fb);

inline void xxx_put16(u8 *p, u32 off, u16 v) { p[off] = u8(v >> 8); p[off + 1] = u8(v); }
inline void xxx_put32(u8 *p, u32 off, u32 v)
{
    p[off] = u8(v >> 24); p[off + 1] = u8(v >> 16); p[off + 2] = u8(v >> 8); p[off + 3] = u8(v);
}
inline u16 xxx_get16(const u8 *p, u32 off) { return u16((p[off] << 8) | p[off + 1]); }
inline u32 xxx_get32(const u8 *p, u32 off)
{
    return (u32(p[off]) << 24) | (u32(p[off + 1]) << 16) | (u32(p[off + 2]) << 8) | p[off + 3];
}
inline u32 xxx_longSwap(u32 v) { return __builtin_bswap32(v); }
inline u16 xxx_intSwap(u16 v) { return __builtin_bswap16(v); }

// Builds one unfragmented Ethernet/IPv4/UDP frame into `frame` (capacity
// cap): the data is copied to offset 42. Addresses and ports in host order.
// The frame's length, or -1 when it does not fit.
i32 xxx_buildUDPFrame(u8 *frame, u32 cap, const u8 dst_mac[6], const u8 src_mac[6], u32 src, u32 dst,
                      u16 src_port, u16 dst_port, u8 tos, u8 ttl, u16 id, const void *data, u32 length,
                      bool with_checksum);

// Creates the raw-send context (once): 0, or -1 when no packet socket.
int xxx_initXSend();

// Sends a UDP datagram of the bound datagram socket as self-built frames to
// the MAC, on interface 0/1/2. Result: the bytes sent by the last frame, or
// -1 not a datagram socket (or its type unreadable); -2..-5 the socket's
// no-checksum option, TOS, TTL or name unreadable; -6 no context; -7 bad
// interface; -8 interface not present; -9 single frame not sent (also a
// missing destination, MAC or data); -10 first fragment not sent (also a
// datagram longer than XSEND_UDP_MAX); -11 a later fragment not sent.
// A destination equal to the interface's own address goes through the
// socket's ordinary send.
int sendtomac(int sock, u32 interface, const void *data, u32 length, int flags,
              const sockaddr_in *destination, u32 address_length, const u8 *dst_mac);
// The same from explicit addresses and ports (host order), without a
// socket: bytes sent by the last frame or the codes above (-7 to -11).
int sendtoraw(u32 interface, const void *data, u32 length, u32 dst_ip, u32 src_ip, u16 dst_port,
              u16 src_port, int flags, const u8 *dst_mac);
// The raw-send record's MAC and address (host order) of an interface:
// 0, -1 no context, -2 bad interface or not present.
int getlocaladdress(u32 interface, u8 *mac, u32 *ip);

// ARP resolution mode bits.
enum {
    XARP_SEND = 1,          // send the request only
    XARP_WAIT = 2,          // wait for the answer
    XARP_WAIT_STRICT = 4,   // wait; the ARP sender MAC must be the frame's source
    XARP_ASK_OWN = 8,       // ask even for the board's own address
};

// Resolves the target's MAC on interface 0/1 (target address in the socket
// address, network order). 0 resolved (or sent in send-only mode); -1 no
// mode bit; -2 waiting without a MAC buffer; -3 no ARP context; -4 bad
// interface; -5 interface not present; -6 request not sent; -7 time-out
// (0 ms counts as 1). Waits in poll() on the monotonic clock.
int gethwaddress(u32 interface, const sockaddr_in *target, u8 *mac, u32 mode, u32 timeout_ms);
// The same with a given sender address (host order) in the request.
int gethwaddressbysrc(u32 interface, const sockaddr_in *target, u32 src_ip, u8 *mac, u32 mode,
                      u32 timeout_ms);
int xarp_initXArp();

// Reads an interface's kernel index, address and netmask (host order) and
// MAC; each output may be null. 0, -1 bad interface, -2 not present.
int xxx_getIfInfo(u32 interface, i32 *index, u32 *ip, u32 *mask, u8 *mac);

// Prints an interface's MAC and address.
void xxx_test(const char *ifname);

// Milliseconds of the monotonic clock, the time-out clock of the network
// clients.
u64 xxx_monoMs();
// The xxx_monoMs value at which a wait of timeout_ms that starts now is
// over: counted from the next whole millisecond, so that a clock read just
// before a millisecond ends never cuts the wait short.
u64 xxx_deadlineMs(u32 timeout_ms);

// Sends an Ethernet frame of the given protocol on a packet socket to the
// MAC at its start; the result of sendto.
i32 xxx_sendFrame(int sock, i32 ifindex, u16 protocol, const u8 *frame, i32 length, int flags);

// Next frame on a packet socket that this host did not send, waited for
// until the deadline (xxx_monoMs); its length, or -1 at the deadline or on
// a socket error.
i32 xxx_recvFrame(int sock, u8 *buffer, u32 size, u64 deadline);

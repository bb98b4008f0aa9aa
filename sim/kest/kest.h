// The call server's end of the board's packet link, for tests and the bench.
// Frames, checks and acknowledges packets with code of its own (it shares
// only the system's authenticator constants), and can drop, repeat, reorder,
// withhold or corrupt what it sends and receives. Every packet it receives
// is recorded with the time it arrived.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <deque>
#include <atomic>

namespace kest {

// Wire helpers, written from the packet format alone.
std::uint16_t checksum(const std::uint8_t *pkt, std::size_t len);
std::uint16_t authenticator(const std::uint8_t *pkt, std::size_t len, std::uint32_t key, bool full);
// Fills checksum and authenticator of a complete packet (header + payload).
void seal(std::vector<std::uint8_t> &pkt, std::uint32_t key);
std::uint32_t parse_ipv4(const std::string &dotted);
std::string ipv4_text(std::uint32_t ip);

struct Packet {
    std::int64_t t_us = 0;        // arrival, monotonic, from the link's start
    std::uint32_t src_ip = 0;     // host order
    std::uint16_t src_port = 0;
    std::uint8_t tos = 0;         // the IP header's type of service
    std::uint8_t version = 0, sndr = 0, type = 0, flags = 0;
    std::uint16_t len = 0, seq = 0, ref = 0, csum = 0, mac = 0;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> raw;
    bool len_ok = false, csum_ok = false, mac_ok = false;
    bool dup = false;             // a repeat of a reliable packet taken before (RepeatWindow)
    bool dropped = false;         // lost on purpose on the way in
    bool valid() const { return len_ok && csum_ok && mac_ok; }
};

// The call server's repeat check of received reliable packets. A sender
// resends a packet whose ACK came late with its sequence number and bytes
// unchanged, also after other packets of its own went out in between; the
// copy is the same message. So every sequence number of a sender is
// remembered apart: a packet repeats one when the same sender (address and
// port) sent that sequence number with the same checksum less than kHoldUs
// before. Each copy renews the number's time; another checksum under a
// number (a sender that started again) replaces it.
class RepeatWindow {
public:
    static constexpr std::int64_t kHoldUs = 3000000;
    // Takes a packet received at t_us; true when it repeats one.
    bool repeat(std::uint32_t ip, std::uint16_t port, std::uint16_t seq, std::uint16_t csum, std::int64_t t_us);

private:
    struct Seen {
        std::uint32_t ip;
        std::uint16_t port, seq, csum;
        std::int64_t t_us;
    };
    std::vector<Seen> seen_;   // at most what came in the last kHoldUs
};

struct Faults {
    double drop_tx = 0;      // share of sent datagrams lost
    double drop_rx = 0;      // share of received datagrams lost
    bool withhold_acks = false;
    int corrupt_checksum_next = 0; // next N sent packets get a bad checksum
    int corrupt_mac_next = 0;      // next N sent packets get a bad authenticator
    int repeat_next = 0;           // next N sent packets go out twice
    bool reorder_next = false;     // hold the next sent packet until the one after it
    bool nak_next = false;         // answer the next reliable packet with a NAK
    bool retransmit = true;        // resend own reliable packets until acknowledged
    int max_tries = 5;             // sends of one reliable packet before it is given up
};

class Link {
public:
    // Binds a UDP socket to local_ip:local_port (port 0: any) and sends to
    // board_ip:board_port.
    Link(const std::string &local_ip, std::uint16_t local_port, const std::string &board_ip,
         std::uint16_t board_port = 5588, std::uint32_t seed = 1);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    bool ok() const { return fd_ >= 0; }
    std::uint16_t port() const { return port_; }
    std::uint32_t ip() const { return ip_; }
    void set_faults(const Faults &f);
    Faults faults();

    // Sends a packet with sender type 0x21 (call server). Returns its
    // sequence number. A reliable packet is resent until acknowledged, when
    // retransmission is on; at most one reliable packet is outstanding.
    std::uint16_t send(std::uint8_t type, std::uint8_t flags, const std::vector<std::uint8_t> &payload,
                       std::uint8_t sndr = 0x21);
    // An order (MPPP command) carrying a call-server message.
    std::uint16_t send_order(const std::vector<std::uint8_t> &msg, bool reliable = true);
    // Sends raw bytes as they stand (no sealing).
    void send_raw(const std::vector<std::uint8_t> &bytes);
    // A flood: count datagrams evenly over ms milliseconds; the given share
    // of them reliable play orders, sealed, for call ids the board never
    // gave out; the rest random bytes. Blocks until the last is sent.
    void flood(std::uint32_t count, std::uint32_t ms, double share);
    // Waits until no own reliable packet is outstanding.
    bool wait_idle(int timeout_ms);
    // True when the reliable packet seq was acknowledged.
    bool acked(std::uint16_t seq);

    std::vector<Packet> received();
    // Waits for a received packet (from the start index) that matches.
    bool wait_for(const std::function<bool(const Packet &)> &match, int timeout_ms,
                  Packet *out = nullptr, std::size_t from = 0);
    // The next received packet from index *from on; *from moves past it.
    // False when none came in time (or the list was cleared).
    bool next(std::size_t *from, Packet *out, int timeout_ms);
    void clear();
    std::int64_t now_us() const;
    // Counters.
    std::uint64_t sent_datagrams() const { return sent_; }
    std::uint64_t resends() const { return resends_; }

private:
    struct Pending {
        std::vector<std::uint8_t> pkt;
        std::uint16_t seq;
        std::int64_t next_us;
        int tries;
    };
    void rx_loop();
    void xmit(std::vector<std::uint8_t> pkt, bool is_ack);
    void xmit_now(const std::vector<std::uint8_t> &pkt);
    void answer(const Packet &p, bool ack);
    bool roll(double share);

    int fd_ = -1;
    std::uint32_t ip_ = 0, board_ip_ = 0;
    std::uint16_t port_ = 0, board_port_ = 0;
    std::int64_t t0_ = 0;
    std::uint16_t seq_ = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    Faults faults_;
    std::vector<Packet> rx_;
    std::vector<std::uint16_t> acked_;
    std::deque<Pending> pending_;     // own reliable packets, first one outstanding
    std::vector<std::uint8_t> held_;  // packet held back for reordering
    std::mt19937 rng_;
    RepeatWindow repeats_;            // of the reliable packets taken
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0}, resends_{0};
    std::thread thread_;
};

// A call-server message: call id, slot, 0x02, code, element length, elements.
std::vector<std::uint8_t> message(std::uint32_t call_id, std::uint8_t slot, std::uint8_t code,
                                  const std::vector<std::uint8_t> &elements);
// A bundle (code 0x1C) of call-server messages.
std::vector<std::uint8_t> bundle(const std::vector<std::vector<std::uint8_t>> &messages);

} // namespace kest

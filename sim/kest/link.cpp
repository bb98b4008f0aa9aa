// The call server's packet link: one UDP socket, a receive thread that
// checks, acknowledges and records, and resends of its own reliable packets.
#include "sim/kest/kest.h"

#include "board/clock.h"
#include "control/ptstack/kalipcodes.h"
#include "control/ptstack/ptkeys.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace kest {
namespace {

// The board's clock, so that on virtual time packets carry its times.
std::int64_t mono_us() { return board_mono_us(); }

// Multi-byte header fields are big-endian, so bytes 12 34 (hex) read as 0x1234. Going byte by byte
// also works at odd addresses.
std::uint16_t be16(const std::uint8_t *p) { return (std::uint16_t)(p[0] << 8 | p[1]); }

// Fixed key addresses by class, as every device of the system uses them.
std::uint32_t key_for(std::uint8_t type, std::uint8_t flags, std::uint32_t peer)
{
    // The high half of the type is its class: 0x21 is class 2 and falls through to peer, the
    // sender's own address. In class 1, only an ACK or NAK (flags 0x01, 0x02) that also has 0x80
    // takes the control key, so flags 0x81 select it and 0x01 does not.
    std::uint8_t cls = type >> 4;
    if (cls == 1 && (flags & 0x03) && (flags & 0x80))
        return PT_KEY_ADDR_CONTROL;
    if (cls == 3)
        return PT_KEY_ADDR_PPPP;
    if (cls == 4)
        return PT_KEY_ADDR_MPMP;
    return peer;
}

// Header (version 18) and payload; checksum and authenticator still 0.
std::vector<std::uint8_t> make_pkt(std::uint8_t sndr, std::uint8_t type, std::uint8_t flags, std::uint16_t seq,
                                   std::uint16_t ref, const std::vector<std::uint8_t> &payload)
{
    // Layout: 0 version, 1 sender, 2 type, 3 flags, 4-5 payload length, 6-7 sequence, 8-9
    // reference, 10-11 checksum, 12-13 authenticator, then the payload. The length leaves out the
    // 14 header bytes: 300 bytes of payload give 01 2C (hex).
    std::vector<std::uint8_t> pkt(14 + payload.size(), 0);
    pkt[0] = 18;
    pkt[1] = sndr;
    pkt[2] = type;
    pkt[3] = flags;
    pkt[4] = (std::uint8_t)(payload.size() >> 8);
    pkt[5] = (std::uint8_t)payload.size();
    pkt[6] = (std::uint8_t)(seq >> 8);
    pkt[7] = (std::uint8_t)seq;
    pkt[8] = (std::uint8_t)(ref >> 8);
    pkt[9] = (std::uint8_t)ref;
    std::copy(payload.begin(), payload.end(), pkt.begin() + 14);
    return pkt;
}

} // namespace

Link::Link(const std::string &local_ip, std::uint16_t local_port, const std::string &board_ip,
           std::uint16_t board_port, std::uint32_t seed)
    : rng_(seed)
{
    ip_ = parse_ipv4(local_ip);
    board_ip_ = parse_ipv4(board_ip);
    board_port_ = board_port;
    t0_ = mono_us();
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The type of service of each datagram comes with it.
    setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
    // And the kernel's time of its arrival, which is when the board sent it:
    // a link thread that wakes late under load does not make a send look late.
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(local_port);
    a.sin_addr.s_addr = htonl(ip_);
    if (bind(fd, (sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        return;
    }
    socklen_t l = sizeof a;
    // With local_port 0 the kernel picks a port, so the real one is read back.
    getsockname(fd, (sockaddr *)&a, &l);
    port_ = ntohs(a.sin_port);
    // Set only once the socket is bound. The thread starts last because rx_loop() uses the
    // descriptor, addresses and start time set above.
    fd_ = fd;
    thread_ = std::thread([this] { rx_loop(); });
}

Link::~Link()
{
    // rx_loop() looks at the flag after each poll of at most 5 ms. The join must come before the
    // close, or the thread could still poll or read a closed descriptor.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        close(fd_);
}

void Link::set_faults(const Faults &f)
{
    std::lock_guard<std::mutex> g(mu_);
    faults_ = f;
}

Faults Link::faults()
{
    std::lock_guard<std::mutex> g(mu_);
    return faults_;
}

std::int64_t Link::now_us() const { return mono_us() - t0_; }

// Called with mu_ held, as rng_ is shared by the threads. A share of 0 returns before drawing, so
// a fault that is off does not shift the random sequence of a given seed.
bool Link::roll(double share) { return share > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < share; }

void Link::xmit_now(const std::vector<std::uint8_t> &pkt)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(board_port_);
    to.sin_addr.s_addr = htonl(board_ip_);
    sendto(fd_, pkt.data(), pkt.size(), 0, (sockaddr *)&to, sizeof to);
    sent_++;
}

// Called with mu_ held: applies the send-side faults.
void Link::xmit(std::vector<std::uint8_t> pkt, bool is_ack)
{
    // The damage is done after sealing and on this call's own copy, so the packet kept in pending_
    // stays intact and a later resend can go out whole. One packet takes one kind of damage: the
    // checksum count is used up before the authenticator count starts. A packet then lost to
    // drop_tx has still used its count.
    if (faults_.corrupt_checksum_next > 0) {
        faults_.corrupt_checksum_next--;
        pkt[11] ^= 0x5A;
    } else if (faults_.corrupt_mac_next > 0) {
        faults_.corrupt_mac_next--;
        pkt[13] ^= 0x33;
    }
    if (roll(faults_.drop_tx))
        return;
    int copies = 1;
    if (faults_.repeat_next > 0) {
        faults_.repeat_next--;
        copies = 2;
    }
    // The packet waits in held_ until the next one that is not an answer has gone out: A, B leave
    // as B, A. Answers are neither held nor release it. If nothing else is sent, a held reliable
    // packet is released by its own first resend.
    if (faults_.reorder_next && !is_ack) {
        faults_.reorder_next = false;
        held_ = pkt;
        return;
    }
    for (int i = 0; i < copies; i++)
        xmit_now(pkt);
    if (!held_.empty() && !is_ack) {
        xmit_now(held_);
        held_.clear();
    }
}

std::uint16_t Link::send(std::uint8_t type, std::uint8_t flags, const std::vector<std::uint8_t> &payload,
                         std::uint8_t sndr)
{
    std::lock_guard<std::mutex> g(mu_);
    seq_ = (std::uint16_t)(seq_ + 1);
    // 0xFFFF is skipped because it stands in the reference field of packets that answer nothing.
    // After 0xFFFE comes 0.
    if (seq_ == 0xFFFF)
        seq_ = 0;
    std::uint16_t seq = seq_;
    std::vector<std::uint8_t> pkt = make_pkt(sndr, type, flags, seq, 0xFFFF, payload);
    seal(pkt, key_for(type, flags, ip_));
    // With retransmit off, a reliable packet goes out once and never enters pending_, so its ACK
    // is not noted and acked() does not report it.
    if ((flags & 0x04) && faults_.retransmit) {
        pending_.push_back({pkt, seq, 0, 0});
        // Only the head of the queue is in flight. Later packets keep next_us at 0, meaning not
        // yet sent, until rx_loop() removes the one before them by ACK or by giving up.
        if (pending_.size() == 1) {
            pending_.front().next_us = now_us() + 300000;
            pending_.front().tries = 1;
            xmit(pkt, false);
        }
    } else {
        xmit(pkt, false);
    }
    return seq;
}

std::uint16_t Link::send_order(const std::vector<std::uint8_t> &msg, bool reliable)
{
    return send(0x21, reliable ? 0x04 : 0x00, msg);
}

void Link::send_raw(const std::vector<std::uint8_t> &bytes)
{
    // The bytes go out as given: no sequence number, no seal, and none of the send faults.
    std::lock_guard<std::mutex> g(mu_);
    xmit_now(bytes);
}

void Link::flood(std::uint32_t count, std::uint32_t ms, double share)
{
    const std::int64_t t0 = mono_us();
    std::uniform_int_distribution<int> byte(0, 255), size(14, 80);
    for (std::uint32_t i = 0; i < count; i++) {
        // Each time is reckoned from the start, not from the packet before, so a late one does not
        // delay the rest. With 100 packets in 1000 ms, number 50 is due at 500 ms.
        const std::int64_t at = t0 + (std::int64_t)ms * 1000 * i / (count ? count : 1);
        for (std::int64_t now = mono_us(); now < at; now = mono_us()) {
            timespec ts{0, (long)std::min<std::int64_t>(at - now, 1000) * 1000};
            nanosleep(&ts, nullptr);
        }
        // Taken anew for each packet, so rx_loop() can receive and acknowledge in between.
        std::lock_guard<std::mutex> g(mu_);
        if (roll(share)) {
            seq_ = (std::uint16_t)(seq_ + 1);
            if (seq_ == 0xFFFF)
                seq_ = 0;
            const std::uint32_t call_id = 0x7E000000u | (i & 0xFFFFFF);
            const std::vector<std::uint8_t> moh =
                message(call_id, (std::uint8_t)(i & 7), KLP_ORD_MOH_PLAY_START, {KLP_MSG_TYPE_GREETING, 0, 3, 1});
            // Marked reliable but sent past pending_, so these orders are not resent and their
            // ACKs are not recorded.
            std::vector<std::uint8_t> pkt = make_pkt(0x21, 0x21, 0x04, seq_, 0xFFFF, moh);
            seal(pkt, key_for(0x21, 0x04, ip_));
            xmit_now(pkt);
        } else {
            std::vector<std::uint8_t> junk((std::size_t)size(rng_));
            for (auto &b : junk)
                b = (std::uint8_t)byte(rng_);
            xmit_now(junk);
        }
    }
}

bool Link::wait_idle(int timeout_ms)
{
    std::unique_lock<std::mutex> g(mu_);
    // An empty queue does not prove delivery, as packets given up also leave it. acked() tells the
    // two apart.
    return cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [this] { return pending_.empty(); });
}

bool Link::acked(std::uint16_t seq)
{
    std::lock_guard<std::mutex> g(mu_);
    for (auto s : acked_)
        if (s == seq)
            return true;
    return false;
}

std::vector<Packet> Link::received()
{
    std::lock_guard<std::mutex> g(mu_);
    return rx_;
}

bool Link::next(std::size_t *from, Packet *out, int timeout_ms)
{
    std::unique_lock<std::mutex> g(mu_);
    // clear() may have emptied rx_ since the caller's last read. Without this, an old index of 10
    // would wait until the list again held more than 10 packets.
    if (*from > rx_.size())
        *from = rx_.size();
    if (!cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return *from < rx_.size(); }))
        return false;
    *out = rx_[(*from)++];
    return true;
}

void Link::clear()
{
    std::lock_guard<std::mutex> g(mu_);
    rx_.clear();
    acked_.clear();
}

// match runs with mu_ held, so it must not call methods of this Link that take the lock. Unlike
// next(), this passes over packets marked dropped.
bool Link::wait_for(const std::function<bool(const Packet &)> &match, int timeout_ms, Packet *out,
                    std::size_t from)
{
    std::unique_lock<std::mutex> g(mu_);
    std::size_t seen = from;
    // Fixed once, so wakeups for packets that do not match cannot stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        for (; seen < rx_.size(); seen++) {
            if (!rx_[seen].dropped && match(rx_[seen])) {
                if (out)
                    *out = rx_[seen];
                return true;
            }
        }
        if (cv_.wait_until(g, deadline) == std::cv_status::timeout && seen == rx_.size())
            return false;
    }
}

// Called with mu_ held.
void Link::answer(const Packet &p, bool ack)
{
    // The 0x80 bit is copied from the packet being answered and also decides in key_for() whether
    // the answer is sealed with the control key or with the own address.
    std::uint8_t flags = (std::uint8_t)((ack ? 0x01 : 0x02) | (p.flags & 0x80));
    seq_ = (std::uint16_t)(seq_ + 1);
    if (seq_ == 0xFFFF)
        seq_ = 0;
    std::vector<std::uint8_t> pkt = make_pkt(0x21, 0x12, flags, seq_, p.seq, {});
    seal(pkt, key_for(0x12, flags, ip_));
    xmit(pkt, true);
}

void Link::rx_loop()
{
    std::uint8_t buf[2048];
    while (!stop_) {
        pollfd pfd = {fd_, POLLIN, 0};
        // The wait is done without mu_, so senders are not blocked. Its 5 ms limit also bounds how
        // late a resend can be noticed on a quiet line.
        int n = poll(&pfd, 1, 5);
        std::unique_lock<std::mutex> g(mu_);
        // Own resends.
        if (!pending_.empty() && pending_.front().next_us && now_us() >= pending_.front().next_us) {
            Pending &f = pending_.front();
            // tries counts the first send too. A packet given up is not added to acked_, and the
            // next in the queue starts with a fresh count and timer.
            if (f.tries >= faults_.max_tries) {
                pending_.pop_front();
                if (!pending_.empty()) {
                    pending_.front().tries = 1;
                    pending_.front().next_us = now_us() + 300000;
                    xmit(pending_.front().pkt, false);
                }
                cv_.notify_all();
            } else {
                // As the board's own stack resends: at 300, 470, 660 and
                // 870 ms, given up at 1100 ms (the step grows by 20 ms).
                f.next_us = now_us() + (150000 + 20000 * f.tries);
                f.tries++;
                resends_++;
                xmit(f.pkt, false);
            }
        }
        if (n <= 0)
            continue;
        sockaddr_in from{};
        iovec iov{buf, sizeof buf};
        alignas(cmsghdr) std::uint8_t ctl[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(timespec))];
        msghdr mh{};
        mh.msg_name = &from;
        mh.msg_namelen = sizeof from;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = ctl;
        mh.msg_controllen = sizeof ctl;
        ssize_t len = recvmsg(fd_, &mh, 0);
        // Also catches the -1 of a failed read. Anything shorter than a header is not recorded.
        if (len < 14)
            continue;
        Packet p;
        p.t_us = now_us();
        for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS && c->cmsg_len >= CMSG_LEN(1))
                p.tos = *CMSG_DATA(c);
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                c->cmsg_len >= CMSG_LEN(sizeof(timespec)) && !bench_clock_is_virtual()) {
                // The stamp is wall-clock time: only its age counts, taken
                // back from the monotonic time of now.
                timespec k, w;
                std::memcpy(&k, CMSG_DATA(c), sizeof k);
                clock_gettime(CLOCK_REALTIME, &w);
                // The nanosecond difference may be negative and still comes out right: from 9.9997
                // s to 10.0002 s is 1000000 - 999500 = 500 us.
                std::int64_t age = (std::int64_t)(w.tv_sec - k.tv_sec) * 1000000 + (w.tv_nsec - k.tv_nsec) / 1000;
                // An age outside 0 to 10 s, as after a step of the wall clock, is ignored and the
                // time of reading stands.
                if (age > 0 && age < 10000000)
                    p.t_us -= age;
            }
        }
        p.src_ip = ntohl(from.sin_addr.s_addr);
        p.src_port = ntohs(from.sin_port);
        p.raw.assign(buf, buf + len);
        p.version = buf[0];
        p.sndr = buf[1];
        p.type = buf[2];
        p.flags = buf[3];
        p.len = be16(buf + 4);
        p.seq = be16(buf + 6);
        p.ref = be16(buf + 8);
        p.csum = be16(buf + 10);
        p.mac = be16(buf + 12);
        p.payload.assign(buf + 14, buf + len);
        // A length field of 4 needs a datagram of exactly 18 bytes. Checksum and authenticator are
        // compared only if this holds.
        p.len_ok = (std::size_t)p.len + 14 == (std::size_t)len;
        if (p.len_ok) {
            p.csum_ok = checksum(buf, (std::size_t)len) == p.csum;
            p.mac_ok = authenticator(buf, (std::size_t)len, key_for(p.type, p.flags, p.src_ip),
                                     !(p.flags & 0x80)) == p.mac;
        }
        // Such a packet gets no answer and does not count as an ACK, but stays in rx_ with its
        // mark so that a reader can see it came.
        if (roll(faults_.drop_rx)) {
            p.dropped = true;
            rx_.push_back(std::move(p));
            continue;
        }
        if (p.valid() && (p.type >> 4) == 1 && (p.flags & 0x03)) {
            // ACK or NAK of an own reliable packet.
            if (!pending_.empty() && pending_.front().seq == p.ref) {
                if (p.flags & 0x01) {
                    acked_.push_back(p.ref);
                    pending_.pop_front();
                    if (!pending_.empty()) {
                        pending_.front().tries = 1;
                        pending_.front().next_us = now_us() + 300000;
                        xmit(pending_.front().pkt, false);
                    }
                } else {
                    // A NAK makes the resend due at once. The next pass sends it, and it counts
                    // towards max_tries like a timed one.
                    pending_.front().next_us = now_us();
                }
            }
        } else if (p.flags & 0x04) {
            if (!p.valid() || faults_.nak_next) {
                faults_.nak_next = false;
                answer(p, false);
            } else {
                if (!faults_.withhold_acks)
                    answer(p, true);
                // A repeat is acknowledged again, since its sender may have missed the first ACK.
                // It is still recorded, only marked.
                p.dup = repeats_.repeat(p.src_ip, p.src_port, p.seq, p.csum, p.t_us);
            }
        } else if (p.valid() && (p.type >> 4) == 5 && (p.flags & 0x10)) {
            // Echo request: the payload comes back.
            seq_ = (std::uint16_t)(seq_ + 1);
            if (seq_ == 0xFFFF)
                seq_ = 0;
            std::vector<std::uint8_t> pkt = make_pkt(0x21, 0x54, 0x20, seq_, 0xFFFF, p.payload);
            seal(pkt, ip_);
            // Passed as an answer so that the reorder fault does not hold it.
            xmit(pkt, true);
        }
        rx_.push_back(std::move(p));
        // Threads wait on cv_ for different things, an empty queue or a new packet, so all of them
        // must wake and check.
        cv_.notify_all();
    }
}

} // namespace kest

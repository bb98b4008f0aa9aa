// NAT discovery server and parameter-protocol peer of the simulator.
#include "sim/kest/natpeer.h"

#include <chrono>

namespace kest {

namespace {

// High byte first. put32 writes its upper half through this before the lower one, so 0x12345678
// goes out as 12 34 56 78.
void put16(Bytes &b, std::uint16_t v)
{
    b.push_back((std::uint8_t)(v >> 8));
    b.push_back((std::uint8_t)v);
}
void put32(Bytes &b, std::uint32_t v)
{
    put16(b, (std::uint16_t)(v >> 16));
    put16(b, (std::uint16_t)v);
}
std::uint32_t get32(const std::uint8_t *p)
{
    // The casts widen before the shift: a first byte of 0x80 or more, shifted as a plain int,
    // would reach the sign bit.
    return (std::uint32_t)p[0] << 24 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 8 | p[3];
}

void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

} // namespace

// The length field is one byte, so the caller keeps value within 255 bytes for the element to
// parse back.
Bytes tlv(std::uint8_t type, const Bytes &value)
{
    Bytes b{type, (std::uint8_t)value.size()};
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

Bytes nat_addr(std::uint8_t type, std::uint32_t ip, std::uint16_t port)
{
    Bytes v{0, 1};
    put16(v, port);
    put32(v, ip);
    return tlv(type, v);
}

Bytes nat_u16(std::uint8_t type, std::uint16_t x)
{
    Bytes v;
    put16(v, x);
    return tlv(type, v);
}

Bytes nat_message(std::uint8_t msg_type, const std::vector<Bytes> &elements)
{
    Bytes b{1, msg_type};
    for (const auto &e : elements)
        append(b, e);
    return b;
}

const Bytes *NatMsg::find(std::uint8_t t) const
{
    for (const auto &e : elements)
        if (e.first == t)
            return &e.second;
    return nullptr;
}

// Accepts the layout nat_addr writes: eight value bytes with family 1. Either output pointer may
// be null, and on false neither is written.
bool NatMsg::addr(std::uint8_t t, std::uint32_t *ip, std::uint16_t *port) const
{
    const Bytes *v = find(t);
    if (!v || v->size() != 8 || (*v)[1] != 1)
        return false;
    if (port)
        *port = (std::uint16_t)((*v)[2] << 8 | (*v)[3]);
    if (ip)
        *ip = get32(v->data() + 4);
    return true;
}

// Steps from element to element by their length bytes. A failure partway leaves the elements read
// so far in out, so use out only after true. Two bytes alone are a valid message with no elements.
bool parse_nat(const Bytes &p, NatMsg *out)
{
    if (p.size() < 2 || p[0] != 1)
        return false;
    out->type = p[1];
    out->elements.clear();
    std::size_t off = 2;
    while (off < p.size()) {
        // The first test guards the read of p[off + 1] in the second. With 10 bytes and off at 6,
        // a length of 2 ends exactly at 10 and passes, while 3 fails.
        if (off + 2 > p.size() || off + 2 + p[off + 1] > p.size())
            return false;
        out->elements.emplace_back(p[off], Bytes(p.begin() + (long)off + 2,
                                                 p.begin() + (long)off + 2 + p[off + 1]));
        off += 2u + p[off + 1];
    }
    return true;
}

// Without extra the result is 45 bytes: 2 in front, 40 of header elements and 3 of status.
// parse_param takes exactly that size, so it refuses a message with extra bytes.
Bytes param_message(std::uint8_t code, const ParamHdr &h, std::uint8_t status,
                    const std::vector<Bytes> &extra)
{
    Bytes b{2, code};
    Bytes dst_ip, src_ip;
    put32(dst_ip, h.dst_ip);
    put32(src_ip, h.src_ip);
    // The low four bits decide: code 0x12 gets status type 17, code 0x13 gets 33.
    bool request = (code & 0x0F) == 1 || (code & 0x0F) == 2;
    for (const Bytes &e : {nat_u16(49, h.session), nat_u16(50, h.dst_type),
                           tlv(51, Bytes(h.dst_mac.begin(), h.dst_mac.end())), tlv(52, dst_ip),
                           nat_u16(53, h.src_type), tlv(54, Bytes(h.src_mac.begin(), h.src_mac.end())),
                           tlv(55, src_ip), tlv(request ? 17 : 33, {status})})
        append(b, e);
    for (const auto &x : extra)
        append(b, x);
    return b;
}

bool parse_param(const Bytes &p, std::uint8_t *code, ParamHdr *h, std::uint8_t *status_type,
                 std::uint8_t *status)
{
    // The exact size is checked first, which makes the fixed offsets below readable without
    // further bounds tests.
    if (p.size() != 45 || p[0] != 2)
        return false;
    static const std::uint8_t types[8] = {49, 50, 51, 52, 53, 54, 55, 0};
    static const std::uint8_t lens[7] = {2, 2, 6, 4, 2, 6, 4};
    std::size_t off = 2;
    for (int i = 0; i < 7; i++) {
        if (p[off] != types[i] || p[off + 1] != lens[i])
            return false;
        off += 2u + lens[i];
    }
    // off is now 42, the type byte of the status element; the caller gets that type and judges it.
    // Outputs are written only after this test, so false leaves them untouched.
    if (p[off + 1] != 1)
        return false;
    *code = p[1];
    h->session = (std::uint16_t)(p[4] << 8 | p[5]);
    h->dst_type = (std::uint16_t)(p[8] << 8 | p[9]);
    std::copy(p.begin() + 12, p.begin() + 18, h->dst_mac.begin());
    h->dst_ip = get32(p.data() + 20);
    h->src_type = (std::uint16_t)(p[26] << 8 | p[27]);
    std::copy(p.begin() + 30, p.begin() + 36, h->src_mac.begin());
    h->src_ip = get32(p.data() + 38);
    *status_type = p[42];
    *status = p[44];
    return true;
}

// The thread starts in the body, once the members have their initial values, because loop() reads
// them at once. The link is held by reference and must outlive the server.
NatServer::NatServer(Link &link) : link_(link) { thread_ = std::thread([this] { loop(); }); }

NatServer::~NatServer()
{
    // Set before join(), which would otherwise wait forever on the loop.
    stop_ = true;
    thread_.join();
}

void NatServer::loop()
{
    // Index of the first packet not yet looked at; a pass fetches the whole list and handles only
    // what lies beyond it.
    std::size_t seen = 0;
    while (!stop_) {
        std::vector<Packet> rx = link_.received();
        for (; seen < rx.size(); seen++) {
            const Packet &p = rx[seen];
            NatMsg m;
            // A packet passed over here still advances seen, so a request that came in while
            // silent was set gets no late answer.
            if (p.dropped || !p.valid() || p.type != 0x53 || !(p.flags & 0x40) ||
                !parse_nat(p.payload, &m) || m.type != 1 || m.find(65) || m.find(66) || silent)
                continue;
            // A mapped_ip of 0 means no translation, and mapped_port is then ignored. Element 2
            // carries the real source in both cases.
            std::uint32_t ip = mapped_ip ? mapped_ip : p.src_ip;
            std::uint16_t port = mapped_ip ? mapped_port : p.src_port;
            Bytes rep = nat_message(2, {nat_addr(1, link_.ip(), link_.port()),
                                        nat_addr(2, p.src_ip, p.src_port), nat_addr(129, ip, port),
                                        nat_addr(130, 0, 6254)});
            link_.send(0x54, 0x44, rep);
            answered++;
        }
        // If the list has shrunk, say from 5 handled packets to 2, seen drops to 2; left at 5, it
        // would pass over the next arrivals.
        if (rx.size() < seen)
            seen = rx.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace kest

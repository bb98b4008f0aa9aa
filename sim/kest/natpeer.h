// NAT discovery server and parameter-protocol peer on top of the call
// server's link: message bytes written from the message layout alone, and a
// server thread that answers binding requests the way a discovery server
// does (optionally as if a NAT stood between it and the board).
#pragma once
#include "sim/kest/kest.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kest {

using Bytes = std::vector<std::uint8_t>;

// One element: type, length, value.
Bytes tlv(std::uint8_t type, const Bytes &value);
// An IPv4 address element (value: 0, family 1, port, address).
Bytes nat_addr(std::uint8_t type, std::uint32_t ip, std::uint16_t port);
Bytes nat_u16(std::uint8_t type, std::uint16_t v);
// 01, message type, then the elements.
Bytes nat_message(std::uint8_t msg_type, const std::vector<Bytes> &elements);

// Parsed NAT message: each element found (type -> value); false when the
// bytes are not a well-formed NAT message.
struct NatMsg {
    std::uint8_t type = 0;
    std::vector<std::pair<std::uint8_t, Bytes>> elements;
    const Bytes *find(std::uint8_t t) const;
    bool addr(std::uint8_t t, std::uint32_t *ip, std::uint16_t *port) const;
};
bool parse_nat(const Bytes &payload, NatMsg *out);

// Parameter message: 02, code, the seven header elements, a status element
// (type 17 in requests, 33 in replies), then any extra elements.
struct ParamHdr {
    std::uint16_t session = 0, dst_type = 0, src_type = 0;
    std::array<std::uint8_t, 6> dst_mac{}, src_mac{};
    std::uint32_t dst_ip = 0, src_ip = 0;
};
Bytes param_message(std::uint8_t code, const ParamHdr &h, std::uint8_t status,
                    const std::vector<Bytes> &extra = {});
bool parse_param(const Bytes &payload, std::uint8_t *code, ParamHdr *h, std::uint8_t *status_type,
                 std::uint8_t *status);

// Answers plain binding requests arriving on the link: a binding response
// with the requester's address as seen (or `mapped_ip:mapped_port` when
// set, as a NAT would show it), or nothing while `silent` is set. Requests
// with a response address or a change request are left unanswered (the
// link has one address and port only).
class NatServer {
public:
    explicit NatServer(Link &link);
    ~NatServer();
    std::uint32_t mapped_ip = 0;
    std::uint16_t mapped_port = 0;
    std::atomic<bool> silent{false};
    std::atomic<int> answered{0};

private:
    void loop();
    Link &link_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace kest

// The start-up failure path: a board without its network identity keeps a
// reachable fallback identity in the boot environment.
#include "fixture.h"
#include "control/devstate.h"

#include <arpa/inet.h>

#include "board/bootenv.h"
#include "runtime/config.h"

namespace {

// Stores a network identity, runs main_write_fallback_identity() and reads the result back from
// the boot environment. Address, gateway and netmask are judged one by one: a usable stored value
// is kept, and a missing or unusable one is replaced by its default. The devices must be open and
// the store loaded first, because the function reads the one and writes to the other.
struct FallbackCase {
    const char *name;
    u8 dhcp;
    const char *address, *gateway, *netmask;   // stored keys, nullptr missing
    const char *want_address, *want_gateway, *want_netmask;
};

class Fallback : public BoardFixture, public ::testing::WithParamInterface<FallbackCase> {};

// The boot environment holds addresses in host order, while inet_ntoa() expects network order. The
// std::string copies the text out of the static buffer that the next call overwrites.
std::string Dotted(u32 host)
{
    struct in_addr a;
    a.s_addr = htonl(host);
    return inet_ntoa(a);
}

TEST_P(Fallback, WritesTheStoredOrFallbackIdentity)
{
    const FallbackCase &c = GetParam();
    _InitDev();
    ASSERT_GE(dev_state().bootenv_fd, 0);
    ASSERT_EQ(ConfigParamInit(), 0);
    const char *keys[3] = {"IF0IPADDRESS", "IF0IPGATEWAY", "IF0IPNETMASK"};
    const char *vals[3] = {c.address, c.gateway, c.netmask};
    // A nullptr leaves its key unwritten, which is how the first row gets a board with nothing
    // stored.
    for (int i = 0; i < 3; i++)
        if (vals[i])
            ConfigSetParam(keys[i], vals[i]);
    ConfigSetParam("IF0DHCP", c.dhcp ? "DHCP" : "FIXED");
    ConfigCommit();
    set_dhcp_mode(c.dhcp);

    main_write_fallback_identity();

    u32 net[3] = {0, 0, 0};
    ASSERT_EQ(board_bootenv_ioctl(dev_state().bootenv_fd, BOOTENV_REQ_GET_NET, net), 0);
    EXPECT_EQ(Dotted(net[0]), c.want_address);
    EXPECT_EQ(Dotted(net[1]), c.want_gateway);
    EXPECT_EQ(Dotted(net[2]), c.want_netmask);
    u32 server = 0;
    ASSERT_EQ(board_bootenv_ioctl(dev_state().bootenv_fd, BOOTENV_REQ_GET_SERVER, &server), 0);
    EXPECT_EQ(Dotted(server), FALLBACK_SERVER_IP);

    // DHCP mode is switched to fixed in the store, and that is committed.
    ASSERT_EQ(ConfigParamInit(), 0);
    char mode[16] = {0};
    ASSERT_EQ(ConfigGetParam("IF0DHCP", mode, sizeof mode), 0);
    EXPECT_STREQ(mode, "FIXED");
}

INSTANTIATE_TEST_SUITE_P(
    Identities, Fallback,
    ::testing::Values(
        FallbackCase{"dhcp_nothing_stored", 1, nullptr, nullptr, nullptr, "10.10.10.246",
                     "10.10.10.1", "255.255.255.0"},
        FallbackCase{"fixed_stored", 0, "192.168.1.20", "192.168.1.1", "255.255.0.0",
                     "192.168.1.20", "192.168.1.1", "255.255.0.0"},
        FallbackCase{"zero_and_garbage", 1, "0.0.0.0", "gateway", "255.255.255.128",
                     "10.10.10.246", "10.10.10.1", "255.255.255.128"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

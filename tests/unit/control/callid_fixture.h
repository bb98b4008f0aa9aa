// The call-id set fixture: a board with a known own and call-server
// identity, in DHCP mode so that no test reboots unless it asks.
#pragma once
#include "tests/unit/control/fixture.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "control/boardorders.h"
#include "runtime/config.h"

class CallIdSet : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        ASSERT_EQ(ConfigParamInit(), 0);
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        set_own_mac(mac);
        set_own_ip(inet_addr("10.10.10.246"));
        set_router_ip(inet_addr("10.10.10.1"));
        set_own_netmask(inet_addr("255.255.255.0"));
        set_kest_ip(inet_addr("10.10.10.2"));
        set_kest_netmask(0);
        g_priv_ipaddr = g_priv_netmask = 0;
        g_dw2ndPrivateIpAddr = g_dw2ndPrivateNetMaskAddr = 0;
        memset(g_oKESPMacAddr, 0, sizeof g_oKESPMacAddr);
        memset(g_oTempKESPMacAddr, 0, sizeof g_oTempKESPMacAddr);
        str_kesp_macaddr[0] = '\0';
        set_remote_mode(0);
        set_direct_send_mode(1);
        set_dhcp_mode(1);   // no address changes, so no reboot, unless a test asks
        g_callid_send = 0;
        g_wslot = 0;
        retry_interval = 5;
    }
    void TearDown() override
    {
        g_callid_send = 0;
        g_wslot = 0;
    }
    void Take(std::vector<u8> ies, u8 envSlot = 4)
    {
        callid_set_ack(0, envSlot, ies.data(), static_cast<u16>(ies.size()));
    }
};

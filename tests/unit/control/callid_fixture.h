// The call-id set fixture: a board with a known own and call-server
// identity, in DHCP mode so that no test reboots unless it asks.
#pragma once
#include "tests/unit/control/fixture.h"
#include "control/callidstate.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "control/regstate.h"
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
        callid_state().priv_ip = callid_state().priv_mask = 0;
        callid_state().priv2_ip = callid_state().priv2_mask = 0;
        memset(g_oKESPMacAddr, 0, sizeof g_oKESPMacAddr);
        memset(callid_state().temp_kesp_mac, 0, sizeof callid_state().temp_kesp_mac);
        str_kesp_macaddr[0] = '\0';
        set_remote_mode(0);
        set_direct_send_mode(1);
        set_dhcp_mode(1);   // no address changes, so no reboot, unless a test asks
        callid_state().send_call_id = 0;
        callid_state().wslot = 0;
        reg_state().retry_ticks = 5;
    }
    void TearDown() override
    {
        callid_state().send_call_id = 0;
        callid_state().wslot = 0;
    }
    void Take(std::vector<u8> ies, u8 envSlot = 4)
    {
        callid_set_ack(0, envSlot, ies.data(), static_cast<u16>(ies.size()));
    }
};

// The board-order fixture: the devices opened, the stored settings loaded,
// a known MAC, and DHCP mode so that no test reboots unless it asks.
#pragma once
#include "tests/unit/control/fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "control/boardorders.h"
#include "runtime/config.h"

class BoardOrders : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        _InitDev();
        ASSERT_EQ(ConfigParamInit(), 0);
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x0A};
        set_own_mac(mac);
        set_dhcp_mode(1);   // no identity reboot unless a test asks
        str_kesp_macaddr[0] = '\0';
    }
    static std::string Get(const char *key)
    {
        char buf[128] = {0};
        return ConfigGetParam(key, buf, sizeof buf) == 0 ? buf : "<missing>";
    }
    void Attributes(std::vector<u8> ies) { set_board_attributes(ies.data(), static_cast<u16>(ies.size())); }
};

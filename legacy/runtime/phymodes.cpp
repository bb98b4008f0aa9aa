// The PHY's modes in the older build: every access goes straight to the
// DSP's MDIO commands, without the retry layer and whatever a read gives;
// forced modes are set only on a live link, the configured mode is what
// getphylink reports, and an auto-negotiation on a dead link keeps the
// configured speed and duplex.
#include "runtime/phy.h"
#include "runtime/phy_impl.h"

namespace {

// The longest wait for the link after forcing a mode: the partner has
// settled by then or will not.
constexpr int kLinkPolls = 500;   // 10 ms apart

u16 rd(u32 phy, u32 reg) { return g_phyMdio.read ? g_phyMdio.read(phy, reg) : u16(MDIO_FAILED); }
bool read_any(u32 phy, u32 reg, u16 *value)
{
    *value = rd(phy, reg);
    return true;
}
bool wr(u32 phy, u32 reg, u32 value) { return g_phyMdio.write && g_phyMdio.write(phy, reg, value & 0xFFFF) != -1; }
bool link_up(u32 phy) { return (rd(phy, MII_STATUS) & MII_ST_LINK) != 0; }

bool wait_reset(u32 phy, u16 *ctl)
{
    for (int polls = 0; polls < PHY_RESET_POLLS; polls++) {
        if (!((*ctl = rd(phy, MII_CONTROL)) & MII_CTL_RESET))
            return true;
        phy_sleep_ms(10);
    }
    return false;
}

// The negotiation goes on whatever its status polls and the partner's
// register give.
bool negotiate(u32 phy, u16 ctl, u16 adv, u16 *status, u16 *partner)
{
    if (!wr(phy, MII_ADVERTISE, adv) || !wr(phy, MII_CONTROL, ctl | MII_CTL_ANEG_RESTART))
        return false;
    phy_sleep_ms(2000);
    u16 now = 0;
    for (int i = 0; i < PHY_STATUS_POLLS && !(now = rd(phy, MII_STATUS)); i++)
        phy_sleep_ms(10);
    *status = now;
    *partner = rd(phy, MII_PARTNER);
    return true;
}

} // namespace

const PhyAccess kPhyAccess = {read_any, wr, wait_reset, negotiate, false};

int setphylink(int port, u32 full, u32 speed100)
{
    const u32 phy = phy_address_of(port);
    u16 ctl = 0;
    if (!link_up(phy) || !wr(phy, MII_CONTROL, rd(phy, MII_CONTROL) | MII_CTL_RESET) || !wait_reset(phy, &ctl))
        return 0;
    ctl = u16((ctl & 0xCEFF) + (full ? MII_CTL_FULL : 0) + (speed100 ? MII_CTL_SPEED100 : 0));
    if (!wr(phy, MII_CONTROL, ctl))
        return 0;
    for (int i = 0; i < kLinkPolls; i++) {
        if (link_up(phy))
            return 1;
        phy_sleep_ms(10);
    }
    return 0;
}

int getphylink(int port, u32 *full, u32 *speed100, u32 *link)
{
    const u32 phy = phy_address_of(port);
    phy_control_mode(rd(phy, MII_CONTROL), full, speed100);
    if (link)
        *link = link_up(phy) ? 1 : 0;
    return 1;
}

int setphyregister(int port, u32 reg, u32 value)
{
    return g_phyMdio.write ? g_phyMdio.write(phy_address_of(port), reg & 31, value & 0xFFFF) : -1;
}

// The PHY's modes in the older build: every access goes straight to the
// DSP's MDIO commands, without the retry layer; forced modes are set only
// on a live link, the configured mode is what getphylink reports, and an
// auto-negotiation on a dead link keeps the configured speed and duplex.
#include "runtime/phy.h"
#include "runtime/phy_impl.h"

namespace {

// The longest wait for the link after forcing a mode: the partner has
// settled by then or will not.
constexpr int kLinkPolls = 500;   // 10 ms apart

u16 rd(u32 phy, u32 reg) { return g_phyMdio.read ? g_phyMdio.read(phy, reg) : u16(MDIO_FAILED); }
bool wr(u32 phy, u32 reg, u32 value) { return g_phyMdio.write && g_phyMdio.write(phy, reg, value & 0xFFFF) != -1; }
bool link_up(u32 phy) { return (rd(phy, MII_STATUS) & MII_ST_LINK) != 0; }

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

const PhyAccess kDirect = {wr, negotiate};

int powerdown(int port, bool down)
{
    const u32 phy = phy_address_of(port);
    const u16 ctl = rd(phy, MII_CONTROL);
    return wr(phy, MII_CONTROL, down ? u16(ctl | MII_CTL_POWERDOWN) : u16(ctl & ~MII_CTL_POWERDOWN)) ? 0 : -1;
}

} // namespace

int setphylink(int port, u32 full, u32 speed100)
{
    const u32 phy = phy_address_of(port);
    if (!link_up(phy))
        return 0;
    if (!wr(phy, MII_CONTROL, rd(phy, MII_CONTROL) | MII_CTL_RESET))
        return 0;
    u16 ctl = 0;
    int polls = 0;
    for (; polls < PHY_RESET_POLLS; polls++) {
        ctl = rd(phy, MII_CONTROL);
        if (!(ctl & MII_CTL_RESET))
            break;
        phy_sleep_ms(10);
    }
    if (polls == PHY_RESET_POLLS)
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

int miiautonego(int port, u32 *full, u32 *speed100)
{
    const u32 phy = phy_address_of(port);
    const u32 want_full = full && *full, want_speed = speed100 && *speed100;
    const u16 st = rd(phy, MII_STATUS);
    u16 ctl = rd(phy, MII_CONTROL);
    if (!(st & MII_ST_LINK))
        return wr(phy, MII_CONTROL, u16((ctl & 0xB37F) | MII_CTL_ANEG)) ? 0 : -1;
    if (!wr(phy, MII_CONTROL, ctl | MII_CTL_RESET))
        return -1;
    int polls = 0;
    for (; polls < PHY_RESET_POLLS && ((ctl = rd(phy, MII_CONTROL)) & MII_CTL_RESET); polls++)
        phy_sleep_ms(10);
    if (polls == PHY_RESET_POLLS)
        return -1;
    return phy_autonegotiate(kDirect, phy, ctl, st, want_speed, want_full, full, speed100);
}

int getphylink(int port, u32 *full, u32 *speed100, u32 *link)
{
    const u32 phy = phy_address_of(port);
    phy_control_mode(rd(phy, MII_CONTROL), full, speed100);
    if (link)
        *link = link_up(phy) ? 1 : 0;
    return 1;
}

int downlinkphy(int port) { return powerdown(port, true); }
int uplinkphy(int port) { return powerdown(port, false); }
int setphyregister(int port, u32 reg, u32 value)
{
    return g_phyMdio.write ? g_phyMdio.write(phy_address_of(port), reg & 31, value & 0xFFFF) : -1;
}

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
    ctl = u16((ctl & ~(MII_CTL_LOOPBACK | MII_CTL_POWERDOWN | MII_CTL_ISOLATE | MII_CTL_COLTEST)) | MII_CTL_ANEG);
    if (!wr(phy, MII_CONTROL, ctl))
        return -1;
    if (!(st & MII_ST_ANEG_ABLE))
        return -2;

    const u16 adv = phy_advertised(st, want_speed, want_full);
    if (!wr(phy, MII_ADVERTISE, adv) || !wr(phy, MII_CONTROL, ctl | MII_CTL_ANEG_RESTART))
        return -1;
    phy_sleep_ms(2000);
    u16 now = 0;
    for (int i = 0; i < PHY_STATUS_POLLS && !(now = rd(phy, MII_STATUS)); i++)
        phy_sleep_ms(10);
    const u16 lpa = rd(phy, MII_PARTNER);
    if (lpa & MII_LPA_REMOTE_FAULT)
        return -3;
    bool fast, duplex;
    ctl = phy_negotiated(ctl, now, lpa, want_speed, want_full, &fast, &duplex);
    if (speed100)
        *speed100 = fast;
    if (full)
        *full = duplex;
    return wr(phy, MII_CONTROL, ctl) ? 0 : -1;
}

int getphylink(int port, u32 *full, u32 *speed100, u32 *link)
{
    const u32 phy = phy_address_of(port);
    const u16 ctl = rd(phy, MII_CONTROL);
    if (full)
        *full = (ctl & MII_CTL_FULL) ? 1 : 0;
    if (speed100)
        *speed100 = (ctl & MII_CTL_SPEED100) ? 1 : 0;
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

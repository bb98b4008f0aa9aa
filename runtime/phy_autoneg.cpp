// The auto-negotiation, the power-down, and the mode the control register
// sets: both builds' PHY modes, each through its own register access.
#include "runtime/phy.h"
#include "runtime/phy_impl.h"

// Clears the test and power bits and sets the negotiation bit before st is looked at, so a PHY
// that ends in -2 has already had that control word written. The wanted speed and duplex shape
// both the advertisement and the final choice. *full and *speed100 are filled before the last
// register write, so they can hold the new mode although the result is -1.
int phy_autonegotiate(const PhyAccess &a, u32 phy, u16 ctl, u16 st, bool want_speed, bool want_full, u32 *full,
                      u32 *speed100)
{
    ctl = u16((ctl & ~(MII_CTL_LOOPBACK | MII_CTL_POWERDOWN | MII_CTL_ISOLATE | MII_CTL_COLTEST)) | MII_CTL_ANEG);
    if (!a.write(phy, MII_CONTROL, ctl))
        return -1;
    if (!(st & MII_ST_ANEG_ABLE))
        return -2;

    const u16 adv = phy_advertised(st, want_speed, want_full);
    u16 lpa;
    // st is overwritten with the status after the negotiation: phy_advertised worked from the old
    // one, phy_negotiated needs the new one.
    if (!a.negotiate(phy, ctl, adv, &st, &lpa))
        return -1;
    if (lpa & MII_LPA_REMOTE_FAULT)
        return -3;

    bool fast, duplex;
    ctl = phy_negotiated(ctl, st, lpa, want_speed, want_full, &fast, &duplex);
    if (speed100)
        *speed100 = fast;
    if (full)
        *full = duplex;
    return a.write(phy, MII_CONTROL, ctl) ? 0 : -1;
}

void phy_control_mode(u16 ctl, u32 *full, u32 *speed100)
{
    if (full)
        *full = (ctl & MII_CTL_FULL) ? 1 : 0;
    if (speed100)
        *speed100 = (ctl & MII_CTL_SPEED100) ? 1 : 0;
}

int miiautonego(int port, u32 *full, u32 *speed100)
{
    const PhyAccess &a = kPhyAccess;
    const u32 phy = phy_address_of(port);
    // The outputs are also inputs, so the wishes are taken here, before anything overwrites them;
    // a null pointer counts as not wanted.
    const u32 want_full = full && *full, want_speed = speed100 && *speed100;
    u16 ctl, st;
    if (!a.read(phy, MII_STATUS, &st) || !a.read(phy, MII_CONTROL, &ctl))
        return -1;
    // With no link this path returns at once and leaves *full and *speed100 as the caller set
    // them.
    if (!(st & MII_ST_LINK)) {
        // Negotiation starts once the link comes up.
        ctl &= u16(~(MII_CTL_LOOPBACK | MII_CTL_POWERDOWN | MII_CTL_ISOLATE | MII_CTL_COLTEST));
        if (a.dead_link_takes_wanted)
            ctl = u16((ctl & ~(MII_CTL_SPEED100 | MII_CTL_FULL)) | (want_full ? MII_CTL_FULL : 0) |
                      (want_speed ? MII_CTL_SPEED100 : 0));
        return a.write(phy, MII_CONTROL, u16(ctl | MII_CTL_ANEG)) ? 0 : -1;
    }
    // The reset bit goes on top of the configured word; ctl is then replaced by what wait_reset
    // reads back, while st stays the status from before the reset.
    if (!a.write(phy, MII_CONTROL, ctl | MII_CTL_RESET) || !a.wait_reset(phy, &ctl))
        return -1;
    return phy_autonegotiate(a, phy, ctl, st, want_speed, want_full, full, speed100);
}

namespace {
// Reads, changes one bit and writes back, so that the other control bits survive.
int powerdown(int port, bool down)
{
    const PhyAccess &a = kPhyAccess;
    const u32 phy = phy_address_of(port);
    u16 ctl;
    if (!a.read(phy, MII_CONTROL, &ctl))
        return -1;
    ctl = down ? u16(ctl | MII_CTL_POWERDOWN) : u16(ctl & ~MII_CTL_POWERDOWN);
    return a.write(phy, MII_CONTROL, ctl) ? 0 : -1;
}
} // namespace

int downlinkphy(int port) { return powerdown(port, true); }
int uplinkphy(int port) { return powerdown(port, false); }

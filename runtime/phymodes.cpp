// The PHY's modes in the main build: forced modes that the partner learns
// first, the live link with the negotiated mode, and single register
// writes; every access through the MDIO retry layer.
#include "runtime/phy.h"
#include "runtime/phy_impl.h"

// The entries follow the member order of PhyAccess; the final true makes miiautonego put the
// wanted speed and duplex in the control register when the link is down.
const PhyAccess kPhyAccess = {phy_rd, phy_wr, phy_wait_reset, phy_negotiate, true};

// Returns 1 when the mode was advertised to the partner first, 4 when the partner then reported a
// remote fault, 2 when the PHY cannot negotiate and the mode was only forced, and -1 on a failed
// access. The mode is forced in the 4 case too.
int setphylink(int port, u32 full, u32 speed100)
{
    const u32 phy = phy_address_of(port);
    u16 ctl, st;
    if (!phy_wait_reset(phy, &ctl))
        return -1;
    ctl = u16((ctl & ~(MII_CTL_LOOPBACK | MII_CTL_ISOLATE | MII_CTL_COLTEST)) | MII_CTL_ANEG);
    if (!phy_wr(phy, MII_CONTROL, ctl) || !phy_rd(phy, MII_STATUS, &st))
        return -1;
    int result = 2;
    const u16 mode = u16((speed100 ? MII_CTL_SPEED100 : 0) | (full ? MII_CTL_FULL : 0));
    if (st & MII_ST_ANEG_ABLE) {
        // Tell the partner this one mode, so that it settles on it too.
        ctl = u16((ctl & ~(MII_CTL_SPEED100 | MII_CTL_FULL)) | mode);
        if (!phy_wr(phy, MII_CONTROL, ctl))
            return -1;
        u16 adv;
        // Full duplex is advertised only if st shows it: speed100 and full give 0x101 with
        // MII_ST_100FULL, else 0x81.
        if (speed100 && (st & MII_ST_100HALF))
            adv = (full && (st & MII_ST_100FULL)) ? 0x101 : 0x81;
        else if (st & MII_ST_10HALF)
            adv = (full && (st & MII_ST_10FULL)) ? 0x41 : 0x21;
        else
            adv = 0x01;
        u16 lpa;
        if (!phy_negotiate(phy, ctl, adv, &st, &lpa))
            return -1;
        result = (lpa & MII_LPA_REMOTE_FAULT) ? 4 : 1;
    }
    // Dropping the negotiation bit is what forces the mode, so it has to come after phy_negotiate.
    ctl = u16((ctl & ~(MII_CTL_SPEED100 | MII_CTL_FULL | MII_CTL_ANEG)) | mode);
    if (!phy_wr(phy, MII_CONTROL, ctl))
        return -1;
    return result;
}

int getphylink(int port, u32 *full, u32 *speed100, u32 *link)
{
    const u32 phy = phy_address_of(port);
    if (full)
        *full = 0;
    if (speed100)
        *speed100 = 0;
    if (link)
        *link = 0;
    u16 st = 0;
    bool have_st = false;
    if (full || speed100) {
        u16 own;
        if (!phy_rd(phy, MII_PHY_STATUS, &own) || !phy_rd(phy, MII_STATUS, &st))
            return -1;
        have_st = true;
        // Three bits give the mode: own = 0x18 gives 6, which is full duplex at 100. Values 0 and
        // 7, or a missing link, fall back to the control register's setting.
        u32 mode = (own >> 2) & 7;
        if ((st & MII_ST_LINK) && mode != 0 && mode != 7) {
            if (mode == 3)
                return -3;
            if (mode == 4)
                return -4;
            if (full)
                *full = mode >= 5;
            if (speed100)
                *speed100 = mode == 2 || mode == 6;
        } else {
            u16 ctl;
            if (!phy_rd(phy, MII_CONTROL, &ctl))
                return -1;
            phy_control_mode(ctl, full, speed100);
        }
    }
    if (link) {
        // The status is read here only if the mode part above has not already done so.
        if (!have_st && !phy_rd(phy, MII_STATUS, &st))
            return -1;
        *link = (st & MII_ST_LINK) ? 1 : 0;
    }
    return 0;
}

// The mask keeps the register number in 0 to 31, so 33 addresses register 1.
int setphyregister(int port, u32 reg, u32 value) { return writeRegMDIO(phy_address_of(port), reg & 31, value); }

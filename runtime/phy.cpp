#include "runtime/phy.h"

#include "runtime/config.h"
#include "runtime/print.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

phy_mdio_ops g_phyMdio;

namespace {

constexpr int MDIO_ATTEMPTS = 11;
constexpr u32 MDIO_RETRY_MS = 10;
// A reset ends within 0.5 s on any clause-22 PHY; a negotiation has had
// its 2 s before the status is polled.
constexpr int RESET_POLLS = 100;
constexpr int STATUS_POLLS = 300;

void _sleep_ms(u32 ms)
{
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

const char *_key_of(int port) { return port == 0 ? "APPDB_LINKA_STATUS" : "APPDB_LINKB_STATUS"; }

// Reads a register; false when the PHY could not be read.
bool _rd(u32 phy, u32 reg, u16 *value)
{
    *value = readRegMDIO(phy, reg);
    return *value != MDIO_FAILED;
}

bool _wr(u32 phy, u32 reg, u32 value) { return writeRegMDIO(phy, reg, value) == 0; }

// Waits for the reset bit to clear; false (and reported) when it never does.
bool _wait_reset(u32 phy, u16 *control)
{
    for (int i = 0; i < RESET_POLLS; ++i) {
        if (!_rd(phy, MII_CONTROL, control))
            return false;
        if (!(*control & MII_CTL_RESET))
            return true;
        _sleep_ms(10);
    }
    mt_printf(" PHY(%u) reset does not end\n\r", phy);
    return false;
}

// After a negotiation: waits for a non-zero status.
bool _wait_status(u32 phy, u16 *status)
{
    for (int i = 0; i < STATUS_POLLS; ++i) {
        if (!_rd(phy, MII_STATUS, status))
            return false;
        if (*status)
            return true;
        _sleep_ms(10);
    }
    mt_printf(" PHY(%u) status stays 0 after auto-negotiation\n\r", phy);
    return false;
}

// Advertises adv, restarts the negotiation with control ctl and gives it
// two seconds; then the status and the partner's abilities.
bool _negotiate(u32 phy, u16 ctl, u16 adv, u16 *status, u16 *partner)
{
    if (!_wr(phy, MII_ADVERTISE, adv) || !_wr(phy, MII_CONTROL, ctl | MII_CTL_ANEG_RESTART))
        return false;
    _sleep_ms(2000);
    return _wait_status(phy, status) && _rd(phy, MII_PARTNER, partner);
}

void _config_texts(u32 autoneg, u32 full, u32 speed100, const char **a, const char **b, const char **c)
{
    if (autoneg) {
        *a = "AutoNego";
        *b = "";
        *c = "";
    } else {
        *a = "Manual";
        *b = speed100 ? "/100Mbps" : "/10Mbps";
        *c = full ? "/FULL" : "/HALF";
    }
}

bool _stored(int port, long *value)
{
    char text[32];
    if (ConfigGetParam(_key_of(port), text, sizeof text) != 0)
        return false;
    *value = std::strtol(text, nullptr, 10);
    return true;
}

} // namespace

u32 phy_address_of(int port) { return port == 0 ? 2 : 1; }

u16 readRegMDIO(u32 phy_address, u32 reg)
{
    u16 v = MDIO_FAILED;
    for (int i = 0; i < MDIO_ATTEMPTS; ++i) {
        if (i)
            _sleep_ms(MDIO_RETRY_MS);
        v = g_phyMdio.read ? g_phyMdio.read(phy_address, reg) : MDIO_FAILED;
        if (v != MDIO_FAILED)
            return v;
    }
    return v;
}

i32 writeRegMDIO(u32 phy_address, u32 reg, u32 value)
{
    i32 rc = -1;
    for (int i = 0; i < MDIO_ATTEMPTS; ++i) {
        if (i)
            _sleep_ms(MDIO_RETRY_MS);
        rc = g_phyMdio.write ? g_phyMdio.write(phy_address, reg, value & 0xFFFF) : -1;
        if (rc != -1)
            return rc;
    }
    return rc;
}

// ---------------------------------------------------------- stored setting

int RdPsysLinkSet(int port, u32 *autoneg, u32 *full, u32 *speed100)
{
    long v = 7;
    _stored(port, &v);
    if (autoneg)
        *autoneg = v & 1;
    if (full)
        *full = (v >> 1) & 1;
    if (speed100)
        *speed100 = (v >> 2) & 1;
    return 1;
}

void WrPsysLinkSet(int port, u32 autoneg, u32 full, u32 speed100)
{
    long old = 0;
    bool had = _stored(port, &old);
    long v = (old & ~7L) | (autoneg ? 1 : 0) | (full ? 2 : 0) | (speed100 ? 4 : 0);
    if (had && v == old)
        return;
    char text[24];
    std::snprintf(text, sizeof text, "%ld", v);
    ConfigSetParam(_key_of(port), text);
    mt_printf(" ParamValue0  : %s\n\r", _key_of(port));
}

// ------------------------------------------------------------------- modes

int setphylink(int port, u32 full, u32 speed100)
{
    const u32 phy = phy_address_of(port);
    u16 ctl, st;
    if (!_wait_reset(phy, &ctl))
        return -1;
    ctl = u16((ctl & ~(MII_CTL_LOOPBACK | MII_CTL_ISOLATE | MII_CTL_COLTEST)) | MII_CTL_ANEG);
    if (!_wr(phy, MII_CONTROL, ctl) || !_rd(phy, MII_STATUS, &st))
        return -1;
    int result = 2;
    const u16 mode = u16((speed100 ? MII_CTL_SPEED100 : 0) | (full ? MII_CTL_FULL : 0));
    if (st & MII_ST_ANEG_ABLE) {
        // Tell the partner this one mode, so that it settles on it too.
        ctl = u16((ctl & ~(MII_CTL_SPEED100 | MII_CTL_FULL)) | mode);
        if (!_wr(phy, MII_CONTROL, ctl))
            return -1;
        u16 adv;
        if (speed100 && (st & MII_ST_100HALF))
            adv = (full && (st & MII_ST_100FULL)) ? 0x101 : 0x81;
        else if (st & MII_ST_10HALF)
            adv = (full && (st & MII_ST_10FULL)) ? 0x41 : 0x21;
        else
            adv = 0x01;
        u16 lpa;
        if (!_negotiate(phy, ctl, adv, &st, &lpa))
            return -1;
        result = (lpa & MII_LPA_REMOTE_FAULT) ? 4 : 1;
    }
    ctl = u16((ctl & ~(MII_CTL_SPEED100 | MII_CTL_FULL | MII_CTL_ANEG)) | mode);
    if (!_wr(phy, MII_CONTROL, ctl))
        return -1;
    return result;
}

int miiautonego(int port, u32 *full, u32 *speed100)
{
    const u32 phy = phy_address_of(port);
    const u32 want_full = full && *full, want_speed = speed100 && *speed100;
    u16 ctl, st;
    if (!_rd(phy, MII_STATUS, &st) || !_rd(phy, MII_CONTROL, &ctl))
        return -1;
    if (!(st & MII_ST_LINK)) {
        ctl &= u16(~(MII_CTL_LOOPBACK | MII_CTL_SPEED100 | MII_CTL_POWERDOWN | MII_CTL_ISOLATE | MII_CTL_FULL |
                     MII_CTL_COLTEST));
        ctl |= u16((want_full ? MII_CTL_FULL : 0) | (want_speed ? MII_CTL_SPEED100 : 0) | MII_CTL_ANEG);
        return _wr(phy, MII_CONTROL, ctl) ? 0 : -1;
    }
    if (!_wr(phy, MII_CONTROL, ctl | MII_CTL_RESET) || !_wait_reset(phy, &ctl))
        return -1;
    ctl = u16((ctl & ~(MII_CTL_LOOPBACK | MII_CTL_POWERDOWN | MII_CTL_ISOLATE | MII_CTL_COLTEST)) | MII_CTL_ANEG);
    if (!_wr(phy, MII_CONTROL, ctl))
        return -1;
    if (!(st & MII_ST_ANEG_ABLE))
        return -2;

    u16 adv = MII_ADV_SELECTOR;
    if ((st & MII_ST_100HALF) && want_speed)
        adv = ((st & MII_ST_100FULL) && want_full) ? 0x181 : 0x81;
    if (st & MII_ST_10HALF) {
        adv |= MII_ADV_10HALF;
        if ((st & MII_ST_10FULL) && want_full)
            adv |= MII_ADV_10FULL;
    }
    u16 lpa;
    if (!_negotiate(phy, ctl, adv, &st, &lpa))
        return -1;
    if (lpa & MII_LPA_REMOTE_FAULT)
        return -3;

    const bool fast = (st & MII_ST_100HALF) && want_speed && (lpa & 0x4080) == 0x4080;
    const bool duplex = (lpa & MII_LPA_ACK) && want_full && want_speed &&
                        (((st & MII_ST_100FULL) && (lpa & MII_ADV_100FULL)) ||
                         ((st & MII_ST_10FULL) && (lpa & MII_ADV_10FULL)));
    ctl = u16((ctl & ~(MII_CTL_SPEED100 | MII_CTL_FULL)) | (fast ? MII_CTL_SPEED100 : 0) |
              (duplex ? MII_CTL_FULL : 0));
    if (speed100)
        *speed100 = fast;
    if (full)
        *full = duplex;
    return _wr(phy, MII_CONTROL, ctl) ? 0 : -1;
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
        if (!_rd(phy, MII_PHY_STATUS, &own) || !_rd(phy, MII_STATUS, &st))
            return -1;
        have_st = true;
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
            if (!_rd(phy, MII_CONTROL, &ctl))
                return -1;
            if (full)
                *full = (ctl & MII_CTL_FULL) ? 1 : 0;
            if (speed100)
                *speed100 = (ctl & MII_CTL_SPEED100) ? 1 : 0;
        }
    }
    if (link) {
        if (!have_st && !_rd(phy, MII_STATUS, &st))
            return -1;
        *link = (st & MII_ST_LINK) ? 1 : 0;
    }
    return 0;
}

// -------------------------------------------------------- console and web

namespace {
// Prints the stored setting and the live link; a PHY already known not to
// answer is not asked again (each unanswered read costs the DSP's waits).
void _print_link(int port, bool phy_answers)
{
    u32 a, f, s;
    RdPsysLinkSet(port, &a, &f, &s);
    const char *t1, *t2, *t3;
    _config_texts(a, f, s, &t1, &t2, &t3);
    mt_printf(" --- PHY Link Status ---\n\r");
    mt_printf(" Configuration: %s%s%s\n\r", t1, t2, t3);
    u32 full, fast, link;
    int rc = phy_answers ? getphylink(port, &full, &fast, &link) : -1;
    if (rc == 0)
        mt_printf(" Link Status  : %s\n\r Speed Select : %s\n\r Duplex Mode  : %s\n\r", link ? "UP" : "DOWN",
                  fast ? "100Mbps" : "10Mbps", full ? "FULL" : "HALF");
    else if (rc == -3)
        mt_printf("Device is in default operation!\n\r");
    else
        mt_printf("Unknown state is returned!\n\r");
}
} // namespace

void mnt_printLink(int port) { _print_link(port, true); }

void mnt_EthSetupLink(int port, i32 full, i32 speed100)
{
    if (full == -1 || speed100 == -1) {
        mt_printf("\r\n [usage] linkset speed(10|100) duplex(half|full)\r\n");
        return;
    }
    WrPsysLinkSet(port, 0, u32(full), u32(speed100));
    mt_printf(" updating...\n\r");
    int rc = setphylink(port, u32(full), u32(speed100));
    _print_link(port, rc != -1);
}

void mnt_EthAutoLink(int port)
{
    mt_printf(" starting the AutoNego...\n\r");
    WrPsysLinkSet(port, 1, 1, 1);
    u32 full = 1, fast = 1;
    if (miiautonego(port, &full, &fast) == 0) {
        mt_printf(" End of AutoNego\n\r");
        mnt_printLink(port);
    } else {
        mt_printf(" error during auto-nego. process\n\r");
    }
}

void SetEthLink(int port, u32 autoneg, u32 full, u32 speed100)
{
    if (autoneg)
        mnt_EthAutoLink(port);
    else
        mnt_EthSetupLink(port, full ? 1 : 0, speed100 ? 1 : 0);
}

void GW_CheckPHY()
{
    u32 a, f, s;
    RdPsysLinkSet(1, &a, &f, &s);
    const char *t1, *t2, *t3;
    _config_texts(a, f, s, &t1, &t2, &t3);
    mt_printf("GW_CheckPHY() >>> Configuration: %s%s%s\n\r", t1, t2, t3);
    if (!a)
        mnt_EthSetupLink(1, i32(f), i32(s));
}

void system_configurePhyLink()
{
    u32 a, f, s;
    RdPsysLinkSet(0, &a, &f, &s);
    if (a)
        return;
    mt_printf("[INIT_SYS] LAN%d, manual link setup(%dMbps/%s)...\n\r", 1, s ? 100 : 10, f ? "Full" : "Half");
    setphylink(0, f, s);
}

// --------------------------------------------------------- single registers

int getlinkstatus(int port)
{
    u16 st;
    if (!_rd(phy_address_of(port), MII_STATUS, &st))
        return -1;
    return (st & MII_ST_LINK) ? 1 : 0;
}

namespace {
int _powerdown(int port, bool down)
{
    const u32 phy = phy_address_of(port);
    u16 ctl;
    if (!_rd(phy, MII_CONTROL, &ctl))
        return -1;
    ctl = down ? u16(ctl | MII_CTL_POWERDOWN) : u16(ctl & ~MII_CTL_POWERDOWN);
    return _wr(phy, MII_CONTROL, ctl) ? 0 : -1;
}
} // namespace

int downlinkphy(int port) { return _powerdown(port, true); }
int uplinkphy(int port) { return _powerdown(port, false); }

int getlinkpowerdown(int port)
{
    u16 ctl;
    if (!_rd(phy_address_of(port), MII_CONTROL, &ctl))
        return -1;
    return (ctl & MII_CTL_POWERDOWN) ? 0 : 1;
}

int getphyregister(int port, u32 reg)
{
    u16 v;
    return _rd(phy_address_of(port), reg & 31, &v) ? int(v) : -1;
}

int setphyregister(int port, u32 reg, u32 value) { return writeRegMDIO(phy_address_of(port), reg & 31, value); }

/*
 * Keeps each port's link setting, applies it to the PHY and prints the result. Register access
 * goes through the bound g_phyMdio functions with retries, and phy_rd and phy_wr reduce the
 * outcome to true or false for the reset, negotiation and mode helpers above them. The console
 * operations store the setting first, then drive the PHY, then read the live link back, so a
 * setting stays stored even when the PHY does not answer. The start-up functions act on manual
 * settings and leave a port set to auto-negotiation alone.
 */
#include "runtime/phy.h"
#include "runtime/phy_impl.h"

#include "board/clock.h"

#include "runtime/config.h"
#include "runtime/print.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

phy_mdio_ops g_phyMdio;

namespace {

constexpr int MDIO_ATTEMPTS = 11;
constexpr u32 MDIO_RETRY_MS = 10;

} // namespace

// The product is formed in 64 bits, as a u32 of microseconds would overflow after about 71
// minutes.
void phy_sleep_ms(u32 ms) { board_sleep_until_us(board_mono_us() + i64(ms) * 1000); }

const char *phy_key_of(int port) { return port == 0 ? "APPDB_LINKA_STATUS" : "APPDB_LINKB_STATUS"; }

// Reads a register; false when the PHY could not be read.
bool phy_rd(u32 phy, u32 reg, u16 *value)
{
    *value = readRegMDIO(phy, reg);
    return *value != MDIO_FAILED;
}

bool phy_wr(u32 phy, u32 reg, u32 value) { return writeRegMDIO(phy, reg, value) == 0; }

// Waits for the reset bit to clear; false (and reported) when it never does.
bool phy_wait_reset(u32 phy, u16 *control)
{
    // Polls 10 ms apart. A failed read ends the wait at once without the message below; on success
    // control holds the value read with the reset bit clear.
    for (int i = 0; i < PHY_RESET_POLLS; ++i) {
        if (!phy_rd(phy, MII_CONTROL, control))
            return false;
        if (!(*control & MII_CTL_RESET))
            return true;
        phy_sleep_ms(10);
    }
    mt_printf(" PHY(%u) reset does not end\n\r", phy);
    return false;
}

// After a negotiation: waits for a non-zero status.
bool phy_wait_status(u32 phy, u16 *status)
{
    for (int i = 0; i < PHY_STATUS_POLLS; ++i) {
        if (!phy_rd(phy, MII_STATUS, status))
            return false;
        if (*status)
            return true;
        phy_sleep_ms(10);
    }
    mt_printf(" PHY(%u) status stays 0 after auto-negotiation\n\r", phy);
    return false;
}

// Advertises adv, restarts the negotiation with control ctl and gives it
// two seconds; then the status and the partner's abilities.
bool phy_negotiate(u32 phy, u16 ctl, u16 adv, u16 *status, u16 *partner)
{
    // The abilities must be in the advertisement register before the restart bit is set, because
    // the negotiation sends what it finds there.
    if (!phy_wr(phy, MII_ADVERTISE, adv) || !phy_wr(phy, MII_CONTROL, ctl | MII_CTL_ANEG_RESTART))
        return false;
    phy_sleep_ms(2000);
    return phy_wait_status(phy, status) && phy_rd(phy, MII_PARTNER, partner);
}

u16 phy_advertised(u16 st, bool want_speed, bool want_full)
{
    // Offers what the PHY can do and the caller wants. The 10 Mbit/s modes are offered whatever
    // want_speed says, so a slower partner can still link. With status 0x7800 and both wishes the
    // result is 0x181 | 0x20 | 0x40 = 0x1E1; without want_speed it is 0x61.
    u16 adv = MII_ADV_SELECTOR;
    if ((st & MII_ST_100HALF) && want_speed)
        adv = ((st & MII_ST_100FULL) && want_full) ? 0x181 : 0x81;
    if (st & MII_ST_10HALF) {
        adv |= MII_ADV_10HALF;
        if ((st & MII_ST_10FULL) && want_full)
            adv |= MII_ADV_10FULL;
    }
    return adv;
}

u16 phy_negotiated(u16 ctl, u16 st, u16 lpa, bool want_speed, bool want_full, bool *fast, bool *duplex)
{
    *fast = (st & MII_ST_100HALF) && want_speed && (lpa & 0x4080) == 0x4080;
    *duplex = (lpa & MII_LPA_ACK) && want_full && want_speed &&
              (((st & MII_ST_100FULL) && (lpa & MII_ADV_100FULL)) || ((st & MII_ST_10FULL) && (lpa & MII_ADV_10FULL)));
    // Control bits other than speed and duplex pass through unchanged. With ctl 0x1000, status
    // 0x7800, partner 0x45E1 and both wishes, fast and duplex are true and the result is 0x3100.
    return u16((ctl & ~(MII_CTL_SPEED100 | MII_CTL_FULL)) | (*fast ? MII_CTL_SPEED100 : 0) |
               (*duplex ? MII_CTL_FULL : 0));
}

namespace {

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
    // On failure value is left untouched, so the caller's preset acts as the default.
    if (ConfigGetParam(phy_key_of(port), text, sizeof text) != 0)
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
            phy_sleep_ms(MDIO_RETRY_MS);
        // An unbound read counts as a failed attempt and is retried like the others, so a failing
        // call sleeps ten times, about 100 ms, before it returns.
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
            phy_sleep_ms(MDIO_RETRY_MS);
        rc = g_phyMdio.write ? g_phyMdio.write(phy_address, reg, value & 0xFFFF) : -1;
        // Only -1 is retried; any other code, negative ones included, goes straight back to the
        // caller.
        if (rc != -1)
            return rc;
    }
    return rc;
}

// ---------------------------------------------------------- stored setting

int RdPsysLinkSet(int port, u32 *autoneg, u32 *full, u32 *speed100)
{
    // 7 sets all three flags, so a port without a setting negotiates. A stored 6 gives autoneg 0,
    // full 1 and speed100 1.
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
    // Replaces the three low bits and keeps the rest: an old value of 15 with autoneg 0, full 1
    // and speed100 1 becomes 8 + 6 = 14.
    long v = (old & ~7L) | (autoneg ? 1 : 0) | (full ? 2 : 0) | (speed100 ? 4 : 0);
    // had matters because a missing key also leaves old at 0, which equals manual 10 Mbit/s half
    // duplex; that choice must still be written the first time.
    if (had && v == old)
        return;
    char text[24];
    std::snprintf(text, sizeof text, "%ld", v);
    ConfigSetParam(phy_key_of(port), text);
    mt_printf(" ParamValue0  : %s\n\r", phy_key_of(port));
}

// ------------------------------------------------------------------- modes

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
    // The three outputs are read only when rc is 0, since other results may leave them unset.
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
    // One missing value is enough to stop here, before anything is stored or sent to the PHY.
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
    // Storing the same flags again changes nothing in WrPsysLinkSet, so this call in effect
    // applies the mode and prints the link.
    if (!a)
        mnt_EthSetupLink(1, i32(f), i32(s));
}

// Port 0's counterpart of GW_CheckPHY: it applies a manual mode directly, without storing it or
// printing the live link.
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
    if (!phy_rd(phy_address_of(port), MII_STATUS, &st))
        return -1;
    return (st & MII_ST_LINK) ? 1 : 0;
}

int getlinkpowerdown(int port)
{
    u16 ctl;
    if (!phy_rd(phy_address_of(port), MII_CONTROL, &ctl))
        return -1;
    // The sense is inverted: a set power-down bit gives 0, a clear one gives 1.
    return (ctl & MII_CTL_POWERDOWN) ? 0 : 1;
}

int getphyregister(int port, u32 reg)
{
    u16 v;
    // The mask keeps the number within the 32 MII registers, so 33 reads register 1. A register
    // that really holds 0xFFFF cannot be told from a failed read and also gives -1.
    return phy_rd(phy_address_of(port), reg & 31, &v) ? int(v) : -1;
}



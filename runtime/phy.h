// Link settings of the board's two Ethernet ports: kept in the
// configuration store, applied to the PHYs with the standard MII registers
// (reached through the media DSP's MDIO access), and the live link read back.
//
// Port 0 is PHY address 2 ("APPDB_LINKA_STATUS"); any other port is PHY
// address 1 ("APPDB_LINKB_STATUS"). A stored setting is a decimal number:
// bit 0 auto-negotiation, bit 1 full duplex, bit 2 100 Mbit/s.
#pragma once
#include "board/types.h"

// MII registers and bits (IEEE 802.3 clause 22).
inline constexpr u32 MII_CONTROL = 0;
inline constexpr u32 MII_STATUS = 1;
inline constexpr u32 MII_ADVERTISE = 4;
inline constexpr u32 MII_PARTNER = 5;
inline constexpr u32 MII_PHY_STATUS = 31;
inline constexpr u32 MII_CTL_RESET = 0x8000;
inline constexpr u32 MII_CTL_LOOPBACK = 0x4000;
inline constexpr u32 MII_CTL_SPEED100 = 0x2000;
inline constexpr u32 MII_CTL_ANEG = 0x1000;
inline constexpr u32 MII_CTL_POWERDOWN = 0x0800;
inline constexpr u32 MII_CTL_ISOLATE = 0x0400;
inline constexpr u32 MII_CTL_ANEG_RESTART = 0x0200;
inline constexpr u32 MII_CTL_FULL = 0x0100;
inline constexpr u32 MII_CTL_COLTEST = 0x0080;
inline constexpr u32 MII_ST_100FULL = 0x4000;
inline constexpr u32 MII_ST_100HALF = 0x2000;
inline constexpr u32 MII_ST_10FULL = 0x1000;
inline constexpr u32 MII_ST_10HALF = 0x0800;
inline constexpr u32 MII_ST_ANEG_ABLE = 0x0008;
inline constexpr u32 MII_ST_LINK = 0x0004;
inline constexpr u32 MII_ADV_100FULL = 0x0100;
inline constexpr u32 MII_ADV_100HALF = 0x0080;
inline constexpr u32 MII_ADV_10FULL = 0x0040;
inline constexpr u32 MII_ADV_10HALF = 0x0020;
inline constexpr u32 MII_ADV_SELECTOR = 0x0001;
inline constexpr u32 MII_LPA_ACK = 0x4000;
inline constexpr u32 MII_LPA_REMOTE_FAULT = 0x2000;

// A register value that means the read failed: the DSP did not answer.
constexpr u16 MDIO_FAILED = 0xFFFF;

// MDIO access to the PHYs, through the media DSP: the voice channels'
// register access, bound by apps/ at start-up. Unbound, every access fails.
struct phy_mdio_ops {
    u16 (*read)(u32 phy_address, u32 reg);               // MDIO_FAILED: no answer
    i32 (*write)(u32 phy_address, u32 reg, u32 value);   // -1: failed
};
// Bound by the program (apps/) on the main thread at start-up.
extern phy_mdio_ops g_phyMdio;

// PHY register access through the DSP, 11 attempts 10 ms apart: the value
// (MDIO_FAILED when every attempt failed); 0 written, -1 every attempt
// failed, other negative codes of the DSP command.
u16 readRegMDIO(u32 phy_address, u32 reg);
i32 writeRegMDIO(u32 phy_address, u32 reg, u32 value);

u32 phy_address_of(int port);

// Stored setting as three 0/1 flags (a missing key counts as 7); always 1.
int RdPsysLinkSet(int port, u32 *autoneg, u32 *full, u32 *speed100);
// Stores the setting when it differs (other bits kept; no commit).
void WrPsysLinkSet(int port, u32 autoneg, u32 full, u32 speed100);

// Console and web operations: store the setting, apply it, print the link.
void mnt_EthSetupLink(int port, i32 full, i32 speed100);   // -1: not given
void mnt_EthAutoLink(int port);
void SetEthLink(int port, u32 autoneg, u32 full, u32 speed100);
void mnt_printLink(int port);
// Start-up: prints port 1's setting and applies it when it is manual.
void GW_CheckPHY();
void system_configurePhyLink();

// Forces a mode (after telling the partner that one mode by one
// negotiation): 1 done, 2 the PHY cannot negotiate, 4 remote fault;
// -1 the PHY did not answer or its reset did not end.
int setphylink(int port, u32 full, u32 speed100);
// Runs auto-negotiation: 0 (and the mode negotiated), -2 the PHY cannot
// negotiate, -3 remote fault, -1 the PHY did not answer or did not settle.
int miiautonego(int port, u32 *full, u32 *speed100);
// Live mode: 0, -3 or -4 (the PHY reports modes 3 or 4), -1 the PHY did
// not answer. Outputs may be null.
int getphylink(int port, u32 *full, u32 *speed100, u32 *link);

// Single-register operations: status bit 2; set or clear power down;
// 1 when not powered down; raw access. -1 when the PHY did not answer.
int getlinkstatus(int port);
int downlinkphy(int port);
int uplinkphy(int port);
int getlinkpowerdown(int port);
int getphyregister(int port, u32 reg);
int setphyregister(int port, u32 reg, u32 value);

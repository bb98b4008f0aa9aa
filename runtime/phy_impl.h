// The PHY helpers shared by the files of the PHY settings.
#pragma once
#include "board/types.h"

// A reset ends within 0.5 s on any clause-22 PHY; a negotiation has had
// its 2 s before the status is polled (polls 10 ms apart).
inline constexpr int PHY_RESET_POLLS = 100;
inline constexpr int PHY_STATUS_POLLS = 300;

void phy_sleep_ms(u32 ms);
const char *phy_key_of(int port);
// A register through the retry layer; false when the PHY could not be read.
bool phy_rd(u32 phy, u32 reg, u16 *value);
bool phy_wr(u32 phy, u32 reg, u32 value);
// Waits for the reset bit to clear; false (and reported) when it never does.
bool phy_wait_reset(u32 phy, u16 *control);
bool phy_wait_status(u32 phy, u16 *status);
// Advertises adv, restarts the negotiation and gives it two seconds; then
// the status and the partner's abilities.
bool phy_negotiate(u32 phy, u16 ctl, u16 adv, u16 *status, u16 *partner);
// Auto-negotiation: the abilities of status st to advertise for the wanted
// speed and duplex; then, from the status and the partner's abilities lpa,
// the mode it settled on (*fast, *duplex) and control word ctl set to it.
u16 phy_advertised(u16 st, bool want_speed, bool want_full);
u16 phy_negotiated(u16 ctl, u16 st, u16 lpa, bool want_speed, bool want_full, bool *fast, bool *duplex);

// The register access of one build's PHY modes: a read (false when the
// PHY could not be read), a write, the wait for the end of a reset, and
// the step that advertises adv, restarts the negotiation and gives its
// status and the partner's abilities; false when an access failed. The
// negotiation on a dead link sets the wanted speed and duplex (else it
// keeps the configured ones).
struct PhyAccess {
    bool (*read)(u32 phy, u32 reg, u16 *value);
    bool (*write)(u32 phy, u32 reg, u32 value);
    bool (*wait_reset)(u32 phy, u16 *control);
    bool (*negotiate)(u32 phy, u16 ctl, u16 adv, u16 *status, u16 *partner);
    bool dead_link_takes_wanted;
};
// The program's access (its PHY modes' file).
extern const PhyAccess kPhyAccess;
// The auto-negotiation of a live link after its reset (control ctl, status
// st): 0 with the negotiated mode in *full and *speed100 and the control
// register, -1 a failed access, -2 a PHY that cannot negotiate, -3 the
// partner's remote fault.
int phy_autonegotiate(const PhyAccess &a, u32 phy, u16 ctl, u16 st, bool want_speed, bool want_full, u32 *full,
                      u32 *speed100);
// The duplex and speed that control word ctl sets.
void phy_control_mode(u16 ctl, u32 *full, u32 *speed100);

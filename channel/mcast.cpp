// Multicast registration: a new group's MAC filter goes to the DSP once.
#include "channel/mcast.h"

#include "channel/dsp/passthru.h"

static u32 g_mcaddr[MC_GROUPS];   // groups as stored (network order), 0 free

void mc_clear_groups()
{
    for (u32 &g : g_mcaddr) g = 0;
}

u8 register_mcaddress(u32 group)
{
    int slot = -1;
    for (int i = 0; i < MC_GROUPS; i++) {
        if (g_mcaddr[i] == group) return 2;
        if (g_mcaddr[i] == 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0) return 0;
    g_mcaddr[slot] = group;
    // 01:00:5E and the low 23 bits of the group, at command offsets 10-15.
    const u8 *a = (const u8 *)&group;
    const u8 mac[4] = {0x5E, (u8)(a[1] & 0x7F), a[2], a[3]};
    passthru_patch_send(PT_DEVICE, 23, [&](PassThruEntry &e) { e.put_bytes(12, mac, 4); });
    return 1;
}

// DSP start-up, the packet routing defaults of the device and the DSP
// connection of each port.
#pragma once
#include "board/types.h"
#include "dsp/vdl.h"

u32 dsp_dev_id();                     // DSP device id, 0
// The DSP's own address as GlobalInit sets it.
const SVdlIpAddrInfo &dsp_ip_addr_info();
extern const u8 astTdmSetupParams_g[24];
extern const u8 aucDesMacAddr1_g[6];  // default destination MAC of DSP packets
// The network interface selected last, -1 none.
i32 last_lan_id();
void set_last_lan_id(i32 nif);
// A port's UD trace commands were applied when its connection was made.
u8 ud_applied(u8 port);
// The UD trace destination: 0 by IP, 1 by MAC (the console sets it).
u8 ud_trace_dir();
void set_ud_trace_dir(u8 dir);

// The start-up sequence; a failed code version check enters DSP fault
// mode and does not return.
void Vdl_Init_Dev();
// Settles the own VLAN tag for the DSP's Ethernet set-up (after the relay
// driver opens, before the DSP's addresses are sent).
void va_settleDspFrameTag();

void Vdl_Create_Channel(u8 port);
void Vdl_Destroy_Channel(u8 port);
i32 CreatePOTSEndPointPort(u8 port, u32 devId, u8 mode, u16 connType);
void re_enable_tx_channel(u8 port);
// The trace-redirect commands of a port's connection when it is created
// with its UD trace on, and when it is destroyed after that.
void ud_redirect_on(u8 port);
void ud_redirect_off(u8 port);

// Packet routing of the device's network interfaces (0 to 5).
i32 vdl_selectNIF(u32 nif);
i32 vdl_setDefaultDest(u8 nif, i32 dest);
i32 vdl_setDefaultPktDest(u8 nif, i32 type, i32 dest);
i32 vdl_setupRtpPortRange(u8 nif, u16 lo, u16 hi);
i32 vdl_pktRuleConfigDestIpUdpPort(u8 nif, u32 ip, u16 lo, u16 hi);
void mc_receive();
u8 vdl_select_mch(u8 n);

void set_dbgmode(u8 module, u8 level);
u16 msp_intSwap(u16 x);

// Start-up configuration, network identity and the start of the call-server
// protocol stack.
#pragma once
#include "board/types.h"
#include "runtime/netident.h"

extern u32 g_router_ip;
extern u32 g_netmask;
extern u8 g_bdhcp_mode;
extern u8 g_bremote_mode;
extern u8 g_use_direct_send;
extern char str_kesp_ipaddr[20];
extern u32 g_kest_ipaddr;  // network byte order
extern char str_kesp_macaddr[20];
extern u8 g_oKESPMacAddr[7];
extern u32 g_kest_netmask;
extern u32 g_null_packet;
extern u8 g_ucRtpDSCPParam;
extern char g_adwIPSecDefaultKey[40];
extern char g_adwIPSecSharedKey[40];
// Source MAC of the DSP's frames: the board's own, set with the identity.
extern u8 aucSrcMacAddr1_g[6];

// Fallback server address written by the start-up failure path.
constexpr const char *FALLBACK_SERVER_IP = "10.10.10.2";

int _InitVal();
void _InitializeMiscConfigParams();
void _InitializeDiffServParam();
int init_kalipprot();
int GetLocalNetInfo();
int SetLocalNetwork(u32 address, u32 netmask, u32 gateway);
int SetLocalServerIP(u32 address);
u32 GetLocalServerIP();
int SetLocalMacAddress(const u8 mac[6]);
int get_my_ip_addr(u32 *out);
int get_my_netmask_addr(u32 *out);
int get_my_gateway_addr(u32 *out);
void mcast_mbship_add_drop();
void check_mcast_mbship_add_drop(u32 group);
int check_netmask_with_dstip(u32 destination, u8 *mac);

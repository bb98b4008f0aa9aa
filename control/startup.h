// Start-up configuration, network identity and the start of the call-server
// protocol stack.
#pragma once
#include "board/types.h"
#include "runtime/netident.h"

// The board's addressing and modes, taken from the configuration store at
// start (main thread) and changed by the call server's orders (main
// thread); the voice channels, the console and the mail read them.
u32 router_ip();                  // network byte order
void set_router_ip(u32 ip);
u32 own_netmask();                // network byte order
void set_own_netmask(u32 mask);
u8 dhcp_mode();                   // 1 dynamic (IF0DHCP), 0 fixed
void set_dhcp_mode(u8 on);
u8 remote_mode();                 // 1 when IPMODE is REMOTE
void set_remote_mode(u8 on);
u8 direct_send_mode();            // 1: DIRECTSEND
void set_direct_send_mode(u8 on);
u32 kest_ip();                    // the call server's address, network byte order
void set_kest_ip(u32 ip);
u32 kest_netmask();
void set_kest_netmask(u32 mask);
u32 null_packet();                // NULLPACKET (5 until read)
void set_null_packet(u32 value);
u8 rtp_dscp();                    // DIFFSERV_RTP's TOS byte
void set_rtp_dscp(u8 tos);

// The call server's address and MAC as texts and bytes: written by the
// start-up and the call server's orders (boardorders.cpp, callid.cpp,
// restart.cpp), all on the main thread; read wherever the board sends to
// the server.
extern char str_kesp_ipaddr[20];
extern char str_kesp_macaddr[20];
extern u8 g_oKESPMacAddr[7];
// Media encryption keys, loaded at start (24 characters each).
const char *ipsec_default_key();
const char *ipsec_shared_key();
// Source MAC of the DSP's frames: the board's own, set with the identity.
const u8 *dsp_src_mac();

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

// The values every floor reads, in one record: the board's own address and
// MAC, the DiffServ and VLAN values of its frames, the main loop's tick
// counters, the trace switches and the watchdog switch. Each has one writer
// (named where its functions are declared) and readers on every thread:
// the scalars are relaxed atomics; the MAC is written once a start-up or an
// identity order, before the threads that send with it run.
#include "runtime/gpio.h"
#include "runtime/netident.h"
#include "runtime/relaxed.h"
#include "runtime/ticks.h"
#include "runtime/trace.h"

#include <cstring>

namespace {

struct shared_values {
    relaxed<u32> local_ip;
    u8 mac[6];
    relaxed<u16> vlan_tag{65535};
    relaxed<u8> priority_tag;
    relaxed<u8> dscp;
    relaxed<u32> timer_ticks;
    relaxed<u32> second_ticks;
    relaxed<u8> trace[TR_AREAS] = {1, 0, 0, 0, 0, 0, 0};
    relaxed<u8> watchdog;
};

shared_values g_values;

} // namespace

u32 own_ip() { return g_values.local_ip; }
void set_own_ip(u32 ip) { g_values.local_ip = ip; }
const u8 *own_mac() { return g_values.mac; }
void set_own_mac(const u8 *mac) { std::memcpy(g_values.mac, mac, sizeof g_values.mac); }
u16 own_vlan_tag() { return g_values.vlan_tag; }
void set_own_vlan_tag(u16 tag) { g_values.vlan_tag = tag; }
u8 own_priority_tag() { return g_values.priority_tag; }
void set_own_priority_tag(u8 priority) { g_values.priority_tag = priority; }
u8 own_dscp() { return g_values.dscp; }
void set_own_dscp(u8 dscp) { g_values.dscp = dscp; }

u32 timer_ticks() { return g_values.timer_ticks; }
void set_timer_ticks(u32 ticks) { g_values.timer_ticks = ticks; }
u32 second_ticks() { return g_values.second_ticks; }
void set_second_ticks(u32 ticks) { g_values.second_ticks = ticks; }

u8 trace_switch(TraceArea area) { return area < TR_AREAS ? (u8)g_values.trace[area] : 0; }
void set_trace_switch(TraceArea area, u8 value)
{
    if (area < TR_AREAS) g_values.trace[area] = value;
}

u8 watchdog_switch() { return g_values.watchdog; }
void set_watchdog_switch(u8 on) { g_values.watchdog = on; }

// Port records, their frame input and output, and the copy of the first
// port that the views read.
#include "lldp/port.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lldp/rx.h"
#include "lldp/trace.h"
#include "lldp/tx.h"
#include "runtime/netif.h"

static lldp_port *lldp_ports;

lldp_port *lldp_first_port() { return lldp_ports; }
void lldp_set_first_port(lldp_port *p) { lldp_ports = p; }

namespace {

// Guards g_view and g_viewSet together. The port list itself has no lock, which is why other
// threads get a copy and never a port pointer.
std::mutex g_viewLock;
lldp_port_view g_view;
bool g_viewSet;

void _getmac(lldp_port *p) { netif_get_hwaddr(p->socket, p->if_name, p->source_mac); }

void _getip(lldp_port *p)
{
    u32 address;
    if (netif_get_addr(p->socket, p->if_name, &address) == 0) {
        std::memcpy(p->source_ipaddr, &address, 4);
    } else {
        debug_lldp_printf(DEBUG_INT, "SIOCGIFADDR returned an error: %d\n", errno);
        std::memset(p->source_ipaddr, 0, 4);
    }
}

} // namespace

lldp_port *lldp_port_alloc(const char *if_name, u32 if_index, int socket, u32 mtu)
{
    auto *p = static_cast<lldp_port *>(std::calloc(1, sizeof(lldp_port)));
    if (!p) return nullptr;
    p->socket = socket;
    std::strncpy(p->if_name, if_name ? if_name : "", sizeof p->if_name - 1);
    p->if_index = if_index;
    p->mtu = mtu;
    // An MTU of 1500 gives 1518 bytes for receiving and 1498 for sending.
    p->rx.framesize = mtu + LLDP_RX_HEADROOM;
    p->tx.framesize = mtu > 2 ? mtu - 2 : 0;
    p->rx.frame = static_cast<u8 *>(std::calloc(1, p->rx.framesize));
    // Asks for at least one byte, since calloc may return null for size 0 and that would look like
    // a lack of memory.
    p->tx.frame = static_cast<u8 *>(std::calloc(1, p->tx.framesize ? p->tx.framesize : 1));
    // One check covers both buffers because free accepts null. The socket is not closed here; on
    // failure it stays with the caller.
    if (!p->rx.frame || !p->tx.frame) {
        debug_lldp_printf(0, "[ERROR] Unable to malloc buffer in %s() at line: %d!\n", __func__, __LINE__);
        std::free(p->rx.frame);
        std::free(p->tx.frame);
        std::free(p);
        return nullptr;
    }
    return p;
}

void lldp_port_free(lldp_port *p)
{
    if (!p) return;
    // The neighbour entries hang off the port and must go before it. The caller has already taken
    // the port out of the list.
    mibDeleteAll(p);
    if (p->socket >= 0) close(p->socket);
    std::free(p->rx.frame);
    std::free(p->tx.frame);
    std::free(p);
}

void lldp_port_start(lldp_port *p)
{
    p->tx.state = TX_LLDP_INITIALIZE;
    txInitializeLLDP(p);
    p->rx.state = LLDP_WAIT_PORT_OPERATIONAL;
    rxInitializeLLDP(p);
    // Holds the receive machine in LLDP_WAIT_PORT_OPERATIONAL until portEnabled becomes 1.
    p->portEnabled = 0;
    p->adminStatus = LLDP_ENABLED_RX_TX;
    txChangeToState(p, TX_IDLE);
    // The frame has to be built before txFrame sends it; this first one does not wait for a tick.
    mibConstrInfoLLDPDU(p);
    txFrame(p);
}

void lldp_port_tick(lldp_port *p)
{
    // Up only during these two runs. lldp_port_frame runs the receive machine with tick at 0, so
    // arriving frames do not make the neighbours age faster.
    p->tick = 1;
    txStatemachineRun(p);
    rxStatemachineRun(p);
    p->tick = 0;
}

void lldp_port_frame(lldp_port *p)
{
    p->rx.rcvFrame = 1;
    rxStatemachineRun(p);
}

void refreshInterfaceData(lldp_port *p)
{
    _getmac(p);
    _getip(p);
}

i32 lldp_read(lldp_port *p)
{
    // MSG_DONTWAIT returns -1 with EAGAIN when nothing is queued, so a false wake-up cannot stall
    // the other ports. A frame larger than the buffer is cut to framesize.
    const ssize_t n = recvfrom(p->socket, p->rx.frame, p->rx.framesize, MSG_DONTWAIT, nullptr, nullptr);
    p->rx.recvsize = static_cast<i32>(n);
    return static_cast<i32>(n);
}

i32 lldp_write(lldp_port *p)
{
    // Capped at the buffer size, so a sendsize that is too large cannot read past the allocation.
    const size_t n = p->tx.sendsize < p->tx.framesize ? p->tx.sendsize : p->tx.framesize;
    return static_cast<i32>(sendto(p->socket, p->tx.frame, n, 0, nullptr, 0));
}

void lldp_port_view_publish(const lldp_port *p)
{
    // Only the first port of the list is shown.
    if (!p || p != lldp_ports) return;
    std::lock_guard<std::mutex> g(g_viewLock);
    std::memcpy(g_view.if_name, p->if_name, sizeof g_view.if_name);
    g_view.if_index = p->if_index;
    std::memcpy(g_view.source_mac, p->source_mac, 6);
    std::memcpy(g_view.source_ipaddr, p->source_ipaddr, 4);
    g_view.txTTL = p->tx.txTTL;
    g_viewSet = true;
}

void lldp_port_view_clear()
{
    std::lock_guard<std::mutex> g(g_viewLock);
    g_view = {};
    g_viewSet = false;
}

bool lldp_port_view_get(lldp_port_view *out)
{
    std::lock_guard<std::mutex> g(g_viewLock);
    // Copied under the lock, so all fields stem from the same publish. A null out just asks
    // whether a port exists; without one the copy is all zeros.
    if (out) *out = g_view;
    return g_viewSet;
}

/*
 * Configures the board's network interfaces, ARP entries, routes, VLAN tags and a few kernel
 * settings through ioctls, sysctl files and the route command. Interfaces mostly come in as
 * numbers, which are range-checked and turned into names through one table. IPv4 addresses are
 * handled in host byte order and swapped where they enter or leave a kernel structure; get_inet is
 * the exception and hands out network order. ifconfig_interface joins the parts in a fixed order:
 * MAC, address, mask, broadcast, interface up, then routes. Apart from the rotating text buffers
 * of ipv4_inet_htoa, no state is kept between calls.
 */
#include "runtime/netif.h"

#include "board/ethdrv.h"
#include "board/kernel.h"
#include "board/shell.h"
#include "runtime/print.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/if_ether.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The interface number is the index here, and netif_index_of returns that same index, so the order
// must stay in step with the NETIF_ numbers.
const char *const k_ifnames[NETIF_COUNT] = {"eth0", "wan0", "eth1"};

// The routing requests need an address family socket; every operation opens
// its own for the call.
int _inet_socket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

// Clearing the whole field and copying one byte less than its size keeps the name terminated: a
// longer one is cut to 15 characters.
void _copy_ifname(char *dst, const char *src)
{
    std::memset(dst, 0, IFNAMSIZ);
    std::strncpy(dst, src, IFNAMSIZ - 1);
}

void _put_sin(sockaddr *sa, u32 host_addr)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(host_addr);
    std::memcpy(sa, &sin, sizeof sin);
}

// The inverse of _put_sin: the result is in host order and can be compared with masks and caller
// values directly.
u32 _get_sin(const sockaddr *sa)
{
    sockaddr_in sin;
    std::memcpy(&sin, sa, sizeof sin);
    return ntohl(sin.sin_addr.s_addr);
}

// Writes one decimal number to a file under /proc/sys; false when refused.
bool _write_sysctl(const char *name, u32 value)
{
    // The largest u32 has ten digits; with the newline and the NUL that is 12 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%u\n", value);
    return board_sysctl_write(name, text);
}

// The driver's tag requests work on an interface request block: the name in
// bytes 0-15, 16 data bytes after it.
int _vlan_request_on(int fd, u32 interface, u32 request, u8 data[16])
{
    return board_ethdrv_request(fd, k_ifnames[interface], request, data) < 0 ? -3 : 0;
}

// Opens the driver for this one request. Returns -1 for an interface past wan0, -2 if the driver
// does not open and -3 if it refuses the request.
int _vlan_request(u32 interface, u32 request, u8 data[16])
{
    if (interface > NETIF_WAN0)
        return -1;
    int fd = board_ethdrv_open();
    if (fd < 0)
        return -2;
    int rc = _vlan_request_on(fd, interface, request, data);
    board_ethdrv_close(fd);
    return rc;
}

// Accepts 1 to 15 characters, since IFNAMSIZ counts the NUL. The narrow character set keeps out
// slashes, blanks and control characters.
bool _valid_ifname_text(const char *name)
{
    if (!name)
        return false;
    size_t n = std::strlen(name);
    if (n == 0 || n >= IFNAMSIZ)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// The parameter is unsigned, so a negative number passed in becomes a huge one and also yields
// null.
const char *netif_name(u32 interface)
{
    return interface < NETIF_COUNT ? k_ifnames[interface] : nullptr;
}

// Exact, case-sensitive match; -1 for null or a foreign name. add_route relies on this to refuse
// interfaces that are not in the table.
int netif_index_of(const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < NETIF_COUNT; ++i)
        if (std::strcmp(name, k_ifnames[i]) == 0)
            return i;
    return -1;
}

// ---------------------------------------------------------------- VLAN tag

namespace {
// The first byte holds the priority in its top three bits and the upper four bits of the VLAN id
// in its low ones; bit 4 is ignored. Bytes 0xA0 0x64 give priority 5 and VLAN 100. Either output
// may be null.
void _decode_tag(const u8 data[16], u32 *priority, u32 *vlan)
{
    if (priority)
        *priority = (data[0] >> 5) & 7;
    if (vlan)
        *vlan = data[1] + (data[0] & 15) * 256u;
}
} // namespace

// The same 16 bytes carry the request out and the tag back, so they are decoded only after a
// result of 0; on failure the outputs keep their old values.
int getvlantag(u32 interface, u32 *priority, u32 *vlan)
{
    u8 data[16] = {};
    data[0] = 2; // u16 2, native order
    int rc = _vlan_request(interface, ETHDRV_VLAN_GET, data);
    if (rc == 0)
        _decode_tag(data, priority, vlan);
    return rc;
}

// Works like getvlantag but on a driver descriptor the caller has already opened and goes on
// owning, so repeated reads need no open and close. It has no -2 result.
int netif_vlan_get(int fd, u32 interface, u32 *priority, u32 *vlan)
{
    if (interface > NETIF_WAN0)
        return -1;
    u8 data[16] = {};
    data[0] = 2;
    int rc = _vlan_request_on(fd, interface, ETHDRV_VLAN_GET, data);
    if (rc == 0)
        _decode_tag(data, priority, vlan);
    return rc;
}

int setvlantag(u32 interface, u32 priority, u32 vlan)
{
    // Excess bits are dropped, not refused: priority 9 becomes 1. Priority 5 with VLAN 100 gives 5
    // * 8192 + 100 = 41060, or 0xA064.
    u32 value = (vlan & 0xFFF) + (priority & 7) * 8192u;
    u8 data[16] = {};
    // The value goes out low byte first, 0x64 then 0xA0 in the example, while _decode_tag reads
    // the high byte first. Do not share one packing routine between the two.
    data[0] = u8(value);
    data[1] = u8(value >> 8);
    data[2] = u8(value >> 16);
    data[3] = u8(value >> 24);
    return _vlan_request(interface, ETHDRV_VLAN_SET, data);
}

int resetvlantag(u32 interface)
{
    u8 data[16] = {};
    return _vlan_request(interface, ETHDRV_VLAN_RESET, data);
}

// ---------------------------------------------------------------- ARP table

namespace {
// Clearing the request first leaves arp_flags at 0, which the get and delete requests send as it
// is, and keeps the device name terminated.
void _fill_arpreq(arpreq *req, u32 interface, u32 ip)
{
    std::memset(req, 0, sizeof *req);
    _put_sin(&req->arp_pa, ip);
    req->arp_ha.sa_family = ARPHRD_ETHER;
    std::strncpy(req->arp_dev, k_ifnames[interface], sizeof req->arp_dev - 1);
}

// One request on the ARP table through a socket of its own: -1002 without
// the socket, -errno when the table refuses it, 0 when done.
int _arp_ioctl(unsigned long request, arpreq *req)
{
    int fd = _inet_socket();
    if (fd < 0)
        return -1002;
    int rc = ioctl(fd, request, req);
    // close may change errno, so the ioctl's error is saved before it.
    int err = errno;
    close(fd);
    return rc < 0 ? -err : 0;
}
} // namespace

// Adds or replaces the entry for ip, given in host order. The -1000 range of the argument errors
// stays apart from the -errno results of _arp_ioctl, because Linux error numbers for these calls
// are far smaller.
int setarpentry(u32 interface, u32 ip, const u8 *mac, u32 permanent)
{
    if (interface > NETIF_WAN0)
        return -1000;
    if (!mac)
        return -1001;
    arpreq req;
    _fill_arpreq(&req, interface, ip);
    std::memcpy(req.arp_ha.sa_data, mac, 6);
    // ATF_COM marks the entry as complete with its hardware address; ATF_PERM also keeps the
    // kernel from ageing it out.
    req.arp_flags = permanent ? (ATF_COM | ATF_PERM) : ATF_COM;
    return _arp_ioctl(SIOCSARP, &req);
}

// Writes mac only when it returns 0. A missing socket stays visible as -1002, while a refused
// lookup and an unfinished entry both become -4.
int getarpentry(u32 interface, u32 ip, u8 *mac)
{
    if (interface > NETIF_WAN0)
        return -1000;
    if (!mac)
        return -1001;
    arpreq req;
    _fill_arpreq(&req, interface, ip);
    int rc = _arp_ioctl(SIOCGARP, &req);
    if (rc == -1002)
        return rc;
    // The kernel can list an address whose resolution is still pending; without ATF_COM its
    // hardware address means nothing.
    if (rc < 0 || !(req.arp_flags & ATF_COM))
        return -4;
    std::memcpy(mac, req.arp_ha.sa_data, 6);
    return 0;
}

int delarpentry(u32 interface, u32 ip)
{
    if (interface > NETIF_WAN0)
        return -1000;
    arpreq req;
    _fill_arpreq(&req, interface, ip);
    return _arp_ioctl(SIOCDARP, &req);
}

// ------------------------------------------------------------------ routes

int add_route(int sock, const char *ifname, u32 destination, u32 gateway, u32 mask)
{
    // Only the board's own interfaces, and a real netmask.
    if (netif_index_of(ifname) < 0 || !ipv4_is_netmask(mask))
        return EINVAL;
    // rt_dev is a non-const pointer, so the name goes into a local buffer that lives until the
    // ioctl returns.
    char dev[IFNAMSIZ];
    _copy_ifname(dev, ifname);
    rtentry rt{};
    if (gateway) {
        _put_sin(&rt.rt_dst, 0);
        _put_sin(&rt.rt_genmask, 0);
        _put_sin(&rt.rt_gateway, gateway);
        rt.rt_flags = RTF_UP | RTF_GATEWAY;
    } else {
        _put_sin(&rt.rt_dst, destination & mask);
        _put_sin(&rt.rt_genmask, mask);
        _put_sin(&rt.rt_gateway, 0);
        rt.rt_flags = RTF_UP;
    }
    rt.rt_dev = dev;
    int rc = ioctl(sock, SIOCADDRT, &rt);
    // Failure is a positive errno value here and in del_route, unlike the negative codes of most
    // functions around them. Test for 0, not for a negative result.
    return rc >= 0 ? rc : errno;
}

// Works on a copy, so the caller's entry and its name buffer stay unchanged. An entry without a
// device name is passed on without one, and the kernel then matches by the other fields.
int del_route(int sock, const rtentry *entry)
{
    if (!entry)
        return EINVAL;
    rtentry rt = *entry;
    char dev[IFNAMSIZ] = {};
    if (entry->rt_dev) {
        _copy_ifname(dev, entry->rt_dev);
        rt.rt_dev = dev;
    }
    int rc = ioctl(sock, SIOCDELRT, &rt);
    return rc >= 0 ? rc : errno;
}

int route(u32 interface, u32 address, u32 mask)
{
    if (interface >= NETIF_COUNT)
        return -1;
    if (!ipv4_is_netmask(mask))
        return -1;
    int fd = _inet_socket();
    if (fd < 0)
        return -2;
    // Gateway 0 selects the on-link form of add_route, which makes the network reachable directly
    // through the interface.
    add_route(fd, k_ifnames[interface], address & mask, 0, mask);
    close(fd);
    return 0;
}

// Finds route n, counted from 0, and returns n, or walks to the end and returns the number of
// routes; n = -1 matches nothing and so just counts. Before the call entry->rt_dev must be null or
// point to IFNAMSIZ writable bytes, because it is read as well as kept.
int get_route(i32 n, rtentry *entry)
{
    FILE *f = board_routes_open();
    if (!f) {
        std::printf("get_route(): Cannot open proc route file (%m)");
        return 0;
    }
    char line[256];
    int count = 0;
    // The first line of the table holds the column titles.
    bool header = true;
    while (std::fgets(line, sizeof line, f)) {
        // A line longer than the buffer is read on as its own lines; a
        // route line never is.
        if (header) {
            header = false;
            continue;
        }
        char name[21];
        unsigned long dst, gw, mask, mtu, window;
        unsigned short flags, irtt;
        short metric;
        // Of the eleven columns, the reference and use counts are skipped, which leaves nine
        // values; a line that yields fewer is not a route and is not counted. The width of 20 fits
        // name[21] with its NUL.
        int got = std::sscanf(line, "%20s %lX %lX %hX %*d %*u %hd %lX %lu %lu %hu", name, &dst, &gw,
                              &flags, &metric, &mask, &mtu, &window, &irtt);
        if (got != 9)
            continue;
        if (count == n) {
            if (entry) {
                // The caller's buffer pointer is saved because the memset below would erase it.
                char *dev = entry->rt_dev;
                std::memset(entry, 0, sizeof *entry);
                // The file holds the addresses in network byte order.
                _put_sin(&entry->rt_dst, ntohl(u32(dst)));
                _put_sin(&entry->rt_gateway, ntohl(u32(gw)));
                _put_sin(&entry->rt_genmask, ntohl(u32(mask)));
                entry->rt_flags = flags;
                entry->rt_metric = metric;
                entry->rt_mtu = mtu;
                entry->rt_window = window;
                entry->rt_irtt = irtt;
                entry->rt_dev = dev;
                if (dev) {
                    // The name, cut to an interface name and padded with NULs.
                    std::memset(dev, 0, IFNAMSIZ);
                    std::memcpy(dev, name, strnlen(name, IFNAMSIZ - 1));
                }
            }
            std::fclose(f);
            return n;
        }
        ++count;
    }
    std::fclose(f);
    return count;
}

// Returns 1 if a route with exactly this network, mask and gateway exists, on whichever interface.
// Arguments are in host order; an on-link route has gateway 0.
int checkroutes(u32 network, u32 mask, u32 gateway)
{
    int count = get_route(-1, nullptr);
    for (int i = 0; i < count; ++i) {
        rtentry rt;
        char dev[IFNAMSIZ];
        rt.rt_dev = dev;
        // The table is read anew for every index, so it can change during the loop; a different
        // result ends the search.
        if (get_route(i, &rt) != i)
            return 0;
        if (_get_sin(&rt.rt_gateway) == gateway && _get_sin(&rt.rt_dst) == network &&
            _get_sin(&rt.rt_genmask) == mask)
            return 1;
    }
    return 0;
}

int staticroutes(u32 add, u32 network, u32 mask, u32 gateway, u32 interface)
{
    // The command is made from numbers and a fixed name only, and only for a
    // route the kernel can hold.
    if (!ipv4_is_netmask(mask) || (network & ~mask) != 0)
        return -1;
    if (gateway != 0 && !ipv4_is_unicast(gateway))
        return -1;
    const char *dev = interface == 0 ? "eth0" : "wan0";
    const char *op = add ? "add" : "del";
    // With three addresses of 15 characters the command stays under 80 characters. Up to three
    // ipv4_inet_htoa results are used in one call, which works because each has its own buffer.
    char cmd[160];
    if (gateway)
        std::snprintf(cmd, sizeof cmd, "route %s -net %s netmask %s gw %s %s", op,
                      ipv4_inet_htoa(network), ipv4_inet_htoa(mask), ipv4_inet_htoa(gateway), dev);
    else
        std::snprintf(cmd, sizeof cmd, "route %s -net %s netmask %s %s", op, ipv4_inet_htoa(network),
                      ipv4_inet_htoa(mask), dev);
    mt_printf("Static Routes : %s\r\n", cmd);
    return board_system(cmd);
}

namespace {
// Calls fn for every route of the interface, newest table read each time.
template <class Fn> int _for_routes(u32 interface, Fn fn)
{
    int count = get_route(-1, nullptr);
    int done = 0;
    for (int i = 0; i < count; ++i) {
        rtentry rt;
        char dev[IFNAMSIZ];
        // get_route writes the name through this pointer, so it must be set again for each fresh
        // rt.
        rt.rt_dev = dev;
        if (get_route(i, &rt) != i)
            break;
        if (std::strcmp(dev, k_ifnames[interface]) != 0)
            continue;
        // rt and the name it points to live only for this pass; a callback that keeps a route must
        // copy both. The second argument numbers the matching routes from 0.
        fn(rt, done);
        ++done;
    }
    return done;
}
} // namespace

// Returns how many routes the kernel really removed, or -1 for a bad interface or no socket. At
// most 64 routes are handled in one call.
int routedelete(u32 interface)
{
    if (interface >= NETIF_COUNT)
        return -1;
    int fd = _inet_socket();
    if (fd < 0)
        return -1;
    // Collect first: deleting while walking the table would skip entries.
    rtentry list[64];
    // Each saved route gets its own name buffer, since rt.rt_dev points into the loop of
    // _for_routes and would dangle afterwards.
    char devs[64][IFNAMSIZ];
    int n = 0;
    _for_routes(interface, [&](const rtentry &rt, int) {
        if (n < 64) {
            list[n] = rt;
            std::memcpy(devs[n], rt.rt_dev, IFNAMSIZ);
            list[n].rt_dev = devs[n];
            ++n;
        }
    });
    int deleted = 0;
    for (int i = 0; i < n; ++i)
        if (del_route(fd, &list[i]) == 0)
            ++deleted;
    close(fd);
    return deleted;
}

// Returns the number of routes printed. The index in brackets counts this interface's routes, not
// lines of the whole table.
int routeprint(u32 interface)
{
    if (interface >= NETIF_COUNT)
        return -1;
    return _for_routes(interface, [](const rtentry &rt, int i) {
        u32 d = _get_sin(&rt.rt_dst), m = _get_sin(&rt.rt_genmask), g = _get_sin(&rt.rt_gateway);
        mt_printf(" [%d] %s addr=%d.%d.%d.%d mask=%d.%d.%d.%d gateway=%d.%d.%d.%d\n\r", i, rt.rt_dev,
                  int(d >> 24), int((d >> 16) & 255), int((d >> 8) & 255), int(d & 255), int(m >> 24),
                  int((m >> 16) & 255), int((m >> 8) & 255), int(m & 255), int(g >> 24),
                  int((g >> 16) & 255), int((g >> 8) & 255), int(g & 255));
    });
}

// --------------------------------------------------------------- addresses

const char *ipv4_inet_htoa(u32 ip)
{
    static char buffers[16][16];
    static std::atomic<u32> next{0};
    // The atomic counter gives threads different slots, and since 16 divides the counter's range,
    // the rotation goes on evenly when it wraps.
    char *b = buffers[next.fetch_add(1, std::memory_order_relaxed) & 15];
    std::snprintf(b, 16, "%d.%d.%d.%d", int(ip >> 24), int((ip >> 16) & 255), int((ip >> 8) & 255),
                  int(ip & 255));
    return b;
}

int ipv4_inet_atoh(const char *text, u32 *out)
{
    if (!text || !out)
        return 0;
    u32 value = 0;
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.')
                return 0;
            ++p;
        }
        // A leading zero would make the part octal to inet_addr.
        if (p[0] == '0' && p[1] >= '0' && p[1] <= '9')
            return 0;
        int digits = 0;
        u32 octet = 0;
        while (*p >= '0' && *p <= '9') {
            octet = octet * 10 + u32(*p - '0');
            // Stopping at the fourth digit keeps octet at 999 or less, so it cannot overflow
            // before the range check.
            if (++digits > 3)
                return 0;
            ++p;
        }
        // No digits means an empty part, as in 1..2.3.
        if (digits == 0 || octet > 255)
            return 0;
        value = (value << 8) | octet;
    }
    // Trailing characters, even a blank, make the whole text invalid.
    if (*p != 0)
        return 0;
    *out = value;
    return 1;
}

bool ipv4_is_netmask(u32 mask)
{
    u32 inv = ~mask;
    return (inv & (inv + 1)) == 0;
}

bool ipv4_is_unicast(u32 ip)
{
    u32 first = ip >> 24;
    // Leaves out 0.x.x.x, loopback 127.x.x.x, and everything from 224 up, which is multicast,
    // reserved or broadcast.
    return ip != 0 && first != 0 && first != 127 && first < 224;
}

u32 getbcastaddress(u32 address, u32 mask)
{
    u32 net = address & mask;
    if (mask == 0)
        return 0xFFFFFFFFu;
    u32 low = mask & (~mask + 1); // lowest set bit
    return net | (low - 1);
}

// Address and port come in host order and are stored in network order; a null sa is ignored.
void set_sockaddr(sockaddr_in *sa, u32 address, u16 port)
{
    if (!sa)
        return;
    std::memset(sa, 0, sizeof *sa);
    sa->sin_family = AF_INET;
    sa->sin_addr.s_addr = htonl(address);
    sa->sin_port = htons(port);
}

// -------------------------------------------------------------- interfaces

namespace {
bool _if_exists(int fd, const char *name)
{
    ifconf ifc{};
    ifreq reqs[10];
    ifc.ifc_len = sizeof reqs;
    ifc.ifc_req = reqs;
    // The list holds configured (addressed) interfaces; the index request
    // finds the others.
    if (ioctl(fd, SIOCGIFCONF, &ifc) == 0) {
        // The kernel sets ifc_len to the bytes it filled in, so this is the number of entries
        // returned, at most ten.
        int n = ifc.ifc_len / int(sizeof(ifreq));
        for (int i = 0; i < n; ++i)
            if (std::strncmp(reqs[i].ifr_name, name, IFNAMSIZ) == 0)
                return true;
    }
    ifreq r{};
    _copy_ifname(r.ifr_name, name);
    return ioctl(fd, SIOCGIFINDEX, &r) == 0;
}

// Reads the flags first so that the other bits survive, and sends nothing if the interface is
// already in the wanted state.
bool _if_set_up(int fd, const char *name, bool up)
{
    ifreq r{};
    _copy_ifname(r.ifr_name, name);
    if (ioctl(fd, SIOCGIFFLAGS, &r) < 0)
        return false;
    short want = up ? short(r.ifr_flags | IFF_UP) : short(r.ifr_flags & ~IFF_UP);
    if (want == r.ifr_flags)
        return true;
    r.ifr_flags = want;
    return ioctl(fd, SIOCSIFFLAGS, &r) == 0;
}

bool _if_set_addr(int fd, const char *name, unsigned long request, u32 addr)
{
    ifreq r{};
    _copy_ifname(r.ifr_name, name);
    // Address, netmask and broadcast address share one union in ifreq, so this single assignment
    // serves the set request for each of them.
    _put_sin(&r.ifr_addr, addr);
    return ioctl(fd, request, &r) == 0;
}
} // namespace

// The address selects the action: 0xFFFFFFFF brings the interface up, 0 takes it down, and another
// value configures it. Returns -1 for a bad number, -2 without a socket, -3 if the interface does
// not exist and -4 when a step fails.
int ifconfig_interface(u32 interface, u32 address, u32 mask, u32 gateway, const u8 *mac)
{
    if (interface >= NETIF_COUNT)
        return -1;
    const char *name = k_ifnames[interface];
    int fd = _inet_socket();
    if (fd < 0)
        return -2;
    int rc = 0;
    if (!_if_exists(fd, name)) {
        rc = -3;
    } else if (address == 0xFFFFFFFFu) {
        rc = _if_set_up(fd, name, true) ? 0 : -4;
    } else if (address == 0) {
        rc = _if_set_up(fd, name, false) ? 0 : -4;
    } else {
        if (mac) {
            ifreq r{};
            _copy_ifname(r.ifr_name, name);
            // An equal MAC is left alone, which spares the link an interruption. Many drivers
            // refuse to change it while the interface is up, hence the down and up around the
            // change.
            if (ioctl(fd, SIOCGIFHWADDR, &r) == 0 && std::memcmp(r.ifr_hwaddr.sa_data, mac, 6) != 0) {
                _if_set_up(fd, name, false);
                r.ifr_hwaddr.sa_family = ARPHRD_ETHER;
                std::memcpy(r.ifr_hwaddr.sa_data, mac, 6);
                if (ioctl(fd, SIOCSIFHWADDR, &r) < 0)
                    rc = -4;
                _if_set_up(fd, name, true);
            }
        }
        if (mask != 0 && !ipv4_is_netmask(mask))
            rc = -4;
        if (rc == 0) {
            if (mask == 0) {
                ifreq r{};
                _copy_ifname(r.ifr_name, name);
                if (ioctl(fd, SIOCGIFNETMASK, &r) == 0)
                    mask = _get_sin(&r.ifr_netmask);
            }
            if (!_if_set_addr(fd, name, SIOCSIFADDR, address))
                rc = -4;
            else {
                // Mask and broadcast belong to the address just set and would be replaced by a
                // later address change, so they follow it.
                if (mask)
                    _if_set_addr(fd, name, SIOCSIFNETMASK, mask);
                _if_set_addr(fd, name, SIOCSIFBRDADDR, getbcastaddress(address, mask));
                if (!_if_set_up(fd, name, true))
                    rc = -4;
            }
        }
        // Runs once the interface is up, as the kernel takes no routes for one that is down. The
        // on-link route comes before the default route because a gateway must already be
        // reachable. Only eth0 gets a default route.
        if (rc == 0 && gateway && mask) {
            routedelete(interface);
            add_route(fd, name, address & mask, 0, mask);
            if (interface == NETIF_ETH0)
                add_route(fd, name, 0, gateway, 0);
        }
    }
    close(fd);
    return rc;
}

// Each output may be null and is then not queried. A failed query gives -3 but does not stop the
// others, so an interface without an address can still deliver its MAC.
int ipconfig(u32 interface, u32 *address, u32 *mask, u8 *mac)
{
    if (interface >= NETIF_COUNT)
        return -1;
    int fd = _inet_socket();
    if (fd < 0)
        return -2;
    int rc = 0;
    // One request block serves the three queries: the replies go into the union behind the name,
    // which stays valid.
    ifreq r{};
    _copy_ifname(r.ifr_name, k_ifnames[interface]);
    if (address) {
        if (ioctl(fd, SIOCGIFADDR, &r) == 0)
            *address = _get_sin(&r.ifr_addr);
        else
            rc = -3;
    }
    if (mask) {
        if (ioctl(fd, SIOCGIFNETMASK, &r) == 0)
            *mask = _get_sin(&r.ifr_netmask);
        else
            rc = -3;
    }
    if (mac) {
        if (ioctl(fd, SIOCGIFHWADDR, &r) == 0)
            std::memcpy(mac, r.ifr_hwaddr.sa_data, 6);
        else
            rc = -3;
    }
    close(fd);
    return rc;
}

// Returns 0 when renamed and -1 otherwise; both names must pass _valid_ifname_text before a socket
// is opened.
int ifchangename(const char *oldname, const char *newname)
{
    if (!_valid_ifname_text(oldname) || !_valid_ifname_text(newname))
        return -1;
    int fd = _inet_socket();
    if (fd < 0)
        return -1;
    ifreq r{};
    _copy_ifname(r.ifr_name, oldname);
    if (ioctl(fd, SIOCGIFFLAGS, &r) < 0) {
        mt_printf("ifchangename: no if(%s) exist!\n", oldname);
        close(fd);
        return -1;
    }
    bool was_up = r.ifr_flags & IFF_UP;
    // Linux traditionally refuses to rename an interface that is up, so it is taken down for the
    // change.
    if (was_up)
        _if_set_up(fd, oldname, false);
    ifreq n{};
    _copy_ifname(n.ifr_name, oldname);
    _copy_ifname(n.ifr_newname, newname);
    int rc = ioctl(fd, SIOCSIFNAME, &n);
    if (rc < 0)
        mt_printf("ifchangename: rename if(%s) err=%d!\n", oldname, errno);
    // The interface goes by the new name only if the rename worked; after a failure it must be
    // brought up under the old one.
    if (was_up)
        _if_set_up(fd, rc == 0 ? newname : oldname, true);
    close(fd);
    return rc < 0 ? -1 : 0;
}

int enableemac() { return 0; }

// ---------------------------------------------------------- kernel settings

int setipoptions(u32, u32 value)
{
    // Only the low byte is used, so 300 would set a TTL of 44. This is the system's default, not a
    // setting of one interface.
    return _write_sysctl("net/ipv4/ip_default_ttl", value & 0xFF) ? 0 : -2;
}

int setigmpversion(u32, u32 version)
{
    if (!_write_sysctl("net/ipv4/conf/all/force_igmp_version", version)) {
        mt_printf("sysctl - igmp_version err=%d\n", errno);
        return -2;
    }
    return 0;
}

// Tries all three settings even if one fails and returns the negated sum of the failures: 1 for
// time, 2 for probes, 4 for interval. A result of -5 means time and interval were refused. Times
// are in seconds.
int settcpkeepalive(u32 time, u32 interval, u32 probes)
{
    int failed = 0;
    if (!_write_sysctl("net/ipv4/tcp_keepalive_time", time))
        failed |= 1;
    if (!_write_sysctl("net/ipv4/tcp_keepalive_probes", probes))
        failed |= 2;
    if (!_write_sysctl("net/ipv4/tcp_keepalive_intvl", interval))
        failed |= 4;
    return -failed;
}

// ---- requests about a named interface ----

namespace {
// The block starts zeroed and the last byte is never written, so the name is always terminated.
ifreq named_request(const char *name)
{
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name, sizeof ifr.ifr_name - 1);
    return ifr;
}

// On the caller's socket, or on one of our own for this request alone.
int request_on(int sock, unsigned long request, ifreq *ifr)
{
    if (sock != NETIF_OWN_SOCKET)
        return ioctl(sock, request, ifr);
    // No socket gives -2, which a caller can tell from the -1 of a failed ioctl.
    const int own = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (own < 0)
        return -2;
    const int rc = ioctl(own, request, ifr);
    // Restored after close, so that callers still find the ioctl's own error in errno.
    const int err = errno;
    close(own);
    errno = err;
    return rc;
}

// Copies the four bytes as the kernel stores them, so *out is in network order, whereas ipconfig
// returns host order. Convert before using it with the ipv4_ functions. A null out only tests
// whether the query succeeds.
int get_inet(int sock, unsigned long request, const char *name, u32 *out)
{
    ifreq ifr = named_request(name);
    ifr.ifr_addr.sa_family = AF_INET;
    const int rc = request_on(sock, request, &ifr);
    if (rc == 0 && out) std::memcpy(out, &reinterpret_cast<const sockaddr_in *>(&ifr.ifr_addr)->sin_addr, 4);
    return rc;
}
} // namespace

int netif_get_addr(int sock, const char *name, u32 *address) { return get_inet(sock, SIOCGIFADDR, name, address); }

int netif_get_netmask(int sock, const char *name, u32 *mask) { return get_inet(sock, SIOCGIFNETMASK, name, mask); }

// mac must have room for 6 bytes and is written only on success.
int netif_get_hwaddr(int sock, const char *name, u8 mac[6])
{
    ifreq ifr = named_request(name);
    const int rc = request_on(sock, SIOCGIFHWADDR, &ifr);
    if (rc == 0) std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return rc;
}

int netif_get_flags(int sock, const char *name, short *flags)
{
    ifreq ifr = named_request(name);
    const int rc = request_on(sock, SIOCGIFFLAGS, &ifr);
    if (rc == 0) *flags = ifr.ifr_flags;
    return rc;
}

// Replaces the whole flags word, so to change one bit read the present value with netif_get_flags
// first and pass it back modified.
int netif_set_flags(int sock, const char *name, short flags)
{
    ifreq ifr = named_request(name);
    ifr.ifr_flags = flags;
    return request_on(sock, SIOCSIFFLAGS, &ifr);
}

// As with the flags, *mtu keeps its old value when the request fails.
int netif_get_mtu(int sock, const char *name, int *mtu)
{
    ifreq ifr = named_request(name);
    const int rc = request_on(sock, SIOCGIFMTU, &ifr);
    if (rc == 0) *mtu = ifr.ifr_mtu;
    return rc;
}

// The agent's thread: port discovery, the raw 0x88CC sockets, the control
// socket, the one-second tick and the process signal handlers it installs.
#include "lldp/agent.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "board/paths.h"
#include "channel/dsp/passthru.h"
#include "lldp/lldp.h"
#include "lldp/port.h"
#include "lldp/trace.h"
#include "lldp/tx.h"
#include "lldp/values.h"
#include "runtime/crash.h"
#include "runtime/netif.h"
#include "runtime/monotime.h"
#include "runtime/thread.h"

static u8 g_ucLLDPEnable;
static u8 g_ucLLDPMEDEnable;

u8 lldp_enabled() { return __atomic_load_n(&g_ucLLDPEnable, __ATOMIC_RELAXED); }
u8 lldp_med_enabled() { return __atomic_load_n(&g_ucLLDPMEDEnable, __ATOMIC_RELAXED); }
void set_lldp_enabled(u8 on) { __atomic_store_n(&g_ucLLDPEnable, on, __ATOMIC_RELAXED); }
void set_lldp_med_enabled(u8 on) { __atomic_store_n(&g_ucLLDPMEDEnable, on, __ATOMIC_RELAXED); }
static pthread_t g_tidLldpEvtThread;
static int neighbor_local_sd = -1;   // control socket, never read
// Zero lets each interface through; lldp_only_interface sets it, and must do so before
// initializeLLDP compares names.
static u8 iface_filter;
static char iface_list[16];

void lldp_only_interface(const char *name)
{
    iface_filter = 1;
    std::memset(iface_list, 0, sizeof iface_list);
    std::strncpy(iface_list, name, sizeof iface_list - 1);
}

namespace {

constexpr char kControlPath[] = "/var/run/lldpd.sock";
constexpr u32 kTickMs = 1000;
// Interfaces are found by trying the indexes 1 to 253 in turn; one with a higher index is not
// served.
constexpr u32 kLastIndex = 253;
// The pre-built command that lets LLDP frames (01-80-C2-00-00-0E) through the DSP.
constexpr u8 kLldpPassThruEntry = 64;

// Start and stop of the thread: one at a time; a start ends the previous
// run (its generation no longer matches) and joins it.
std::mutex g_startLock;
// True from a successful create until the join, so that each thread is joined once. Read and
// written under g_startLock.
bool g_threadJoinable;
// Raised by a stop as well as by a start. The first start makes it 1; a second start first raises
// it to 2, which ends thread 1, and then to 3 for the new thread.
u32 g_generation;
// Made by the first start and kept for later runs. At -1 a stop still works, but the thread
// notices it only when its poll runs out at the next tick.
int g_wakeFd = -1;

// The control socket's node, resolved before the handlers may need it.
char g_controlNode[sizeof(sockaddr_un{}.sun_path)];

// The tick follows the monotonic clock: the call server sets the wall clock.
u64 now_ms() { return static_cast<u64>(mono_ms()); }

// Two ways to end the loop: the switch turned off, or a newer generation. Turning off the switch
// does not wake the poll, so the thread may need until the next tick to see it.
bool running(u32 generation)
{
    return __atomic_load_n(&g_ucLLDPEnable, __ATOMIC_RELAXED) &&
           __atomic_load_n(&g_generation, __ATOMIC_ACQUIRE) == generation;
}

// ------------------------------------------------------------ signals

void write_text(int fd, const char *text)
{
    // Uses write() because this runs inside a signal handler, where stdio could deadlock on a lock
    // held by the interrupted thread.
    const size_t n = std::strlen(text);
    if (write(fd, text, n) < 0) return;
}

void cleanupLLDP(int)
{
    // Ports stay as they are: the agent may be using them, and the process ends.
    if (g_controlNode[0]) unlink(g_controlNode);
    // _exit skips static destructors and atexit handlers, which must not run in signal context
    // while other threads are still at work.
    _exit(0);
}

void handle_segfault(int sig)
{
    write_text(STDERR_FILENO, "[FATAL] SIGSEGV  (Segmentation Fault)!\n");
    // The handover comes before the exit; _exit(255) is reached only if it returns.
    crash_handover(sig);
    _exit(255);
}

// SIGHUP would end the process by default; an empty handler makes it harmless.
void handle_hup(int) {}

void install_signal_handlers()
{
    // Comes before the handlers are installed, because handle_segfault calls into the same crash
    // code as soon as a fault occurs.
    crash_prepare();
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    // Lets interrupted calls such as read resume. poll is not restarted even so, which is why
    // lldp_run_pass accepts EINTR.
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = cleanupLLDP;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    sa.sa_handler = handle_hup;
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = handle_segfault;
    // The default action is back in place while the handler runs, so a second fault during the
    // handover ends the process instead of entering the handler again.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGSEGV, &sa, nullptr);
}

// ------------------------------------------------------------ control socket

void open_control_socket()
{
    const std::string node = board_path(kControlPath);
    // The terminating zero needs room too: with a 108-byte sun_path the longest usable path has
    // 107 characters.
    if (node.size() >= sizeof g_controlNode) {
        debug_lldp_printf(0, "[Error] Unable to bind to the unix domain socket for client registration!\n");
        return;
    }
    neighbor_local_sd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (neighbor_local_sd < 0) {
        debug_lldp_printf(0, "[Error] Unable to open unix domain socket for client registration!\n");
        return;
    }
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, node.c_str(), node.size() + 1);
    // A node left by an earlier run would make bind fail with EADDRINUSE, even though nobody
    // listens on it any more.
    unlink(sa.sun_path);
    if (bind(neighbor_local_sd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        debug_lldp_printf(0, "[Error] Unable to bind to the unix domain socket for client registration!\n");
        return;
    }
    // Recorded only once bind has succeeded, because cleanupLLDP and close_control_socket unlink
    // whatever path stands here.
    std::memcpy(g_controlNode, sa.sun_path, sizeof g_controlNode);
    if (listen(neighbor_local_sd, 5) != 0)
        debug_lldp_printf(0, "[Error] Unable to listen to the unix domain socket for client registration!\n");
    if (chmod(sa.sun_path, 0002) != 0)
        debug_lldp_printf(0, "[Error] Unable to set permissions for domain socket!\n");
}

void close_control_socket()
{
    // Descriptor and path are checked separately, so this also cleans up after an open that
    // stopped halfway, for example at bind.
    if (neighbor_local_sd >= 0) close(neighbor_local_sd);
    neighbor_local_sd = -1;
    if (g_controlNode[0]) unlink(g_controlNode);
    g_controlNode[0] = 0;
}

// ------------------------------------------------------------ ports

int raw_socket() { return socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(LLDP_ETHERTYPE)); }

void set_allmulti(int sock, const char *name)
{
    // The first read only serves the trace about a missing or downed interface. The second
    // supplies the flags to which IFF_ALLMULTI is added, so that the others stay as they are.
    // Failures are traced and the port is set up all the same.
    short flags = 0;
    if (netif_get_flags(sock, name, &flags) != 0) {
        debug_lldp_printf(0, "Can't get flags for interface '%s' in %s():%d!\n", name, __func__, __LINE__);
    } else if (!(flags & IFF_UP)) {
        debug_lldp_printf(0, "Interface '%s' is down. portEnabled = 0.\n", name);
    }
    if (netif_get_flags(sock, name, &flags) != 0) {
        debug_lldp_printf(0, "Can't get flags for interface '%s' in %s():%d!\n", name, __func__, __LINE__);
        return;
    }
    if (netif_set_flags(sock, name, static_cast<short>(flags | IFF_ALLMULTI)) != 0)
        debug_lldp_printf(0, "Can't set flags for interface '%s' in %s():%d!\n", name, __func__, __LINE__);
}

} // namespace

lldp_port *socketInitializeLLDP(const char *name, u32 index)
{
    if (!name) {
        debug_lldp_printf(0, "Got NULL interface in %s():%d\n", __func__, __LINE__);
        return nullptr;
    }
    if (index == 0) {
        debug_lldp_printf(0, "'%s' does not appear to be a valid interface name!\n", name);
        return nullptr;
    }
    // The socket belongs to this function until lldp_port_alloc succeeds, so each failure before
    // that closes it. Afterwards the port owns it and lldp_port_free closes it.
    const int sock = raw_socket();
    if (sock < 0) {
        debug_lldp_printf(0, "Couldn't initialize raw socket for interface %s!\n", name);
        return nullptr;
    }
    // Binding to both protocol and index limits the socket to LLDP frames of this one interface.
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(LLDP_ETHERTYPE);
    sll.sll_ifindex = static_cast<int>(index);
    if (bind(sock, reinterpret_cast<sockaddr *>(&sll), sizeof sll) != 0) {
        debug_lldp_printf(0, "Error binding raw socket to interface %s in %s():%d!\n", name, __func__, __LINE__);
        close(sock);
        return nullptr;
    }
    set_allmulti(sock, name);
    int mtu = 0;
    // The MTU sizes both frame buffers, so a value below the smallest LLDP frame is refused here.
    if (netif_get_mtu(sock, name, &mtu) != 0 || mtu < static_cast<int>(LLDP_MIN_FRAME)) {
        debug_lldp_printf(0, "Can't determine MTU for interface '%s' in %s():%d!\n", name, __func__, __LINE__);
        close(sock);
        return nullptr;
    }
    lldp_port *p = lldp_port_alloc(name, index, sock, static_cast<u32>(mtu));
    if (!p) {
        debug_lldp_printf(0, "[ERROR] Unable to malloc buffer in %s() at line: %d!\n", __func__, __LINE__);
        close(sock);
        return nullptr;
    }
    // The addresses must be in the port before the caller starts it, because lldp_port_start
    // builds and sends a frame at once.
    refreshInterfaceData(p);
    return p;
}

int initializeLLDP()
{
    // Counts matching interfaces, including those whose port could not be made; a non-zero result
    // therefore does not prove that the list holds a port.
    int found = 0;
    for (u32 index = 1; index <= kLastIndex; index++) {
        char name[IF_NAMESIZE + 1] = {};
        if (!if_indextoname(index, name)) continue;
        if (iface_filter && std::strncmp(name, iface_list, sizeof iface_list) != 0) {
            debug_lldp_printf(0, "Skipping interface %s (not %s)\n", name, iface_list);
            continue;
        }
        found++;
        lldp_port *p = socketInitializeLLDP(name, index);
        if (!p) {
            debug_lldp_printf(0, "[ERROR] Problem initializing socket for %s\n", name);
            continue;
        }
        lldp_port_start(p);
        // Each new port goes to the head of the list. Publishing has to come after that, since
        // lldp_port_view_publish ignores a port that is not the head.
        p->next = lldp_first_port();
        lldp_set_first_port(p);
        lldp_port_view_publish(p);
    }
    initializeTLVFunctionValidators();
    install_signal_handlers();
    return found;
}

void lldp_release_ports()
{
    // The view is emptied first, so other threads are no longer shown a port that is about to be
    // freed.
    lldp_port_view_clear();
    while (lldp_first_port()) {
        lldp_port *p = lldp_first_port();
        // The head moves on before the free, as p->next is gone afterwards.
        lldp_set_first_port(p->next);
        lldp_port_free(p);
    }
}

void lldp_run_pass(u64 *nextTick, int wakeFd)
{
    // One slot for the wake descriptor and eight for ports. Ports beyond the eighth are not
    // polled, though the tick below still reaches them.
    pollfd fds[1 + 8];
    nfds_t n = 0;
    if (wakeFd >= 0) fds[n++] = {wakeFd, POLLIN, 0};
    lldp_port *polled[8];
    u32 ports = 0;
    for (lldp_port *p = lldp_first_port(); p && ports < 8; p = p->next) {
        polled[ports++] = p;
        fds[n++] = {p->socket, POLLIN, 0};
    }
    const u64 now = now_ms();
    // With a deadline of 5000 and now at 4300 the wait is 700 ms. A deadline already passed gives
    // 0, which also keeps the unsigned subtraction from wrapping.
    const int timeout = *nextTick > now ? static_cast<int>(*nextTick - now) : 0;
    const int r = poll(fds, n, timeout);
    if (r > 0) {
        // Port entries start at 1 when the wake descriptor holds slot 0, otherwise at 0; fds[first
        // + i] then belongs to polled[i].
        const nfds_t first = wakeFd >= 0 ? 1 : 0;
        if (first && (fds[0].revents & POLLIN)) {
            eventfd_t v;
            // Reading resets the counter. Left unread, it would make each later poll return at
            // once.
            eventfd_read(wakeFd, &v);
        }
        for (u32 i = 0; i < ports; i++) {
            // POLLERR counts as well: the receive call fetches and clears the pending socket
            // error, which would otherwise keep waking the poll.
            if (!(fds[first + i].revents & (POLLIN | POLLERR))) continue;
            lldp_port *p = polled[i];
            const i32 got = lldp_read(p);
            if (got > 0) {
                debug_lldp_printf(0, "Got an LLDP frame %d bytes long on %s!\n", got, p->if_name);
                debug_hex_dump(0, p->rx.frame, static_cast<u32>(got));
                lldp_port_frame(p);
            } else if (got < 0 && errno != EAGAIN && errno != ENETDOWN) {
                std::printf("Error: (%d) : %s (%s:%d)\n", errno, std::strerror(errno), "_lldpEvtThread", 431);
                std::fflush(stdout);
            }
        }
    } else if (r < 0 && errno != EINTR) {
        debug_lldp_printf(0, "[ERROR!!!!!!!!] %s\n", std::strerror(errno));
    }
    const u64 after = now_ms();
    // The deadline moves on by a fixed second, so small delays do not add up: due at 1000 and
    // handled at 1030, the next is 2000. Handled at 3500 instead, 2000 has already passed and the
    // next becomes 4500.
    if (after >= *nextTick) {
        for (lldp_port *p = lldp_first_port(); p; p = p->next) lldp_port_tick(p);
        *nextTick += kTickMs;
        // A thread held up for longer does not tick in a burst afterwards.
        if (*nextTick <= after) *nextTick = after + kTickMs;
    }
}

void *_lldpEvtThread(void *argument)
{
    // The generation travels by value inside the pointer, so the thread needs no memory from its
    // starter.
    const u32 generation = static_cast<u32>(reinterpret_cast<uintptr_t>(argument));
    debug_set_flags(255);
    debug_lldp_printf(0, "[INIT] Start LLDP Service !!!!!!!!!!!!!!\n");
    lldp_only_interface("eth0");
    debug_lldp_printf(0, "[NORMAL] Using interface %s\n", iface_list);
    open_control_socket();

    // Without the right to open raw sockets the agent cannot work; the
    // board goes on without it.
    const int probe = raw_socket();
    // Only a lack of permission ends the thread here. After any other failure it goes on, and each
    // interface tries its own socket.
    if (probe < 0 && (errno == EPERM || errno == EACCES)) {
        debug_lldp_printf(0, "You must be running as root to run %s!\n", "");
        close_control_socket();
        return nullptr;
    }
    if (probe >= 0) close(probe);

    if (initializeLLDP() == 0) debug_lldp_printf(0, "No interface found to listen on\n");
    get_sys_desc();
    get_sys_fqdn();
    debug_lldp_printf(0, "[LLDP] %s():%d >>> start !!! while(1)\n", __func__, __LINE__);
    // The first pass ticks at once.
    u64 nextTick = now_ms();
    while (running(generation)) lldp_run_pass(&nextTick, g_wakeFd);
    // Released on this thread before it returns, so once stop_previous has joined it, the next run
    // finds an empty port list and no control socket.
    lldp_release_ports();
    close_control_socket();
    return nullptr;
}

int get_sys_desc() { return 0; }
int get_sys_fqdn() { return 0; }

namespace {

// Under g_startLock: a previous run, perhaps still in its loop, is ended
// and waited for.
void stop_previous()
{
    if (!g_threadJoinable) return;
    // The generation changes before the wake-up. The other way round, the thread could wake, still
    // find its own number and go back to waiting until the next tick.
    __atomic_add_fetch(&g_generation, 1, __ATOMIC_RELEASE);
    if (g_wakeFd >= 0) eventfd_write(g_wakeFd, 1);
    pthread_join(g_tidLldpEvtThread, nullptr);
    g_threadJoinable = false;
}

} // namespace

void lldp_stop_agent()
{
    // Leaves the enable flag alone and does nothing when no thread is joinable.
    std::lock_guard<std::mutex> g(g_startLock);
    stop_previous();
}

int startLLDPService()
{
    int rc;
    {
        std::lock_guard<std::mutex> g(g_startLock);
        // Non-blocking, so that the agent's read of it cannot hang.
        if (g_wakeFd < 0) g_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        stop_previous();
        // Falls between the end of the old thread and the start of the new one, when no agent
        // thread is running.
        lldp_clear_working_strings();
        const u32 generation = __atomic_add_fetch(&g_generation, 1, __ATOMIC_RELEASE);
        rc = vm_ThreadStart(&g_tidLldpEvtThread, "_lldpEvtThread", _lldpEvtThread,
                            reinterpret_cast<void *>(static_cast<uintptr_t>(generation)), 0, false);
        if (rc != 0) debug_lldp_printf(0, "CAUTION!! SM Service thread create fail.\r\n");
        else g_threadJoinable = true;
    }
    // Outside the lock's scope, so a stop or another start need not wait these two seconds. The
    // pause also follows a failed start.
    sleep(2);
    return rc;
}

int LLDPService()
{
    Set_PassThru_Cmd_Device(kLldpPassThruEntry);
    // Has to precede the start because it fills the enable flags: with LLDP still at 0, running()
    // would be false and the thread would leave without a single pass.
    lldp_init_val();
    return startLLDPService();
}

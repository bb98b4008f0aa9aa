// Call-server orders as the receive path queues them for the main thread:
// the queue message is read, the envelope checked against the call ids and
// the order's handler run. Input: one option byte, then the envelope and
// its elements as they came in the datagram (length field as sent, so it
// may claim more than there is).
// Options: bits 0-2 the call id put in front (0: as in the input, 1: the
// any-slot id, 2-7: the call id of slot 1..6), bit 3 the board is still
// unregistered (every call id 0), bit 4 a download is running, bit 5 a
// registered board (cadence set), bit 6 the order comes with the sender's
// address information, bit 7 traces on.
//
// The board keeps DHCP and remote mode, so no order can change its
// identity; a reboot is taken by the reboot hook and ends only the input.
// Runs in its own namespaces (scripts/isolate): routes and the clock the
// orders touch are the sandbox's.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "board/gpio.h"
#include "board/paths.h"
#include "board/reboot.h"
#include "channel/channel.h"
#include "console/console.h"
#include "mail/transfer.h"
#include "mail/worker.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/devices.h"
#include "control/devstate.h"
#include "control/dispatch.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "control/startup.h"
#include "runtime/config.h"
#include "web/web.h"
#include "tests/tmpdir.h"

namespace {

struct Rebooted {};
[[noreturn]] void TakeReboot() { throw Rebooted{}; }

i32 g_events = -1;
std::string g_root;

void setup()
{
    const std::string root = test_tmp::make_for_process("vmb-fuzz-orders-");
    if (root.empty())
        abort();
    g_root = root;
    for (const char *d : {"/home", "/var", "/var/bench", "/dev", "/etc", "/tmp", "/mnt"})
        mkdir((root + d).c_str(), 0755);
    board_set_root(root);
    _InitGpio();
    _InitDev();
    if (ConfigParamInit() != 0)
        abort();
    ConfigSetParam("IF0DHCP", "DHCP");
    ConfigSetParam("IPMODE", "REMOTE");
    ConfigCommit();
    board_set_reboot_hook(TakeReboot);

    ptMsgQInitialize();
    main_state().queue_id[APP_MAIN] = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
    main_state().queue_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
    g_events = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV_NB, 1);
    snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");
    snprintf(str_kesp_macaddr, sizeof str_kesp_macaddr, "0011223344ff");
    const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    set_own_mac(mac);
}

// State every input starts from.
void reset_state(u8 opt)
{
    set_dhcp_mode(1);
    set_remote_mode(1);
    dev_state().link_status = 1;
    set_watchdog_switch(0);
    g_bDownloading = (opt & 0x10) ? 1 : 0;
    reg_state().cadence_set = (opt & 0x20) ? 1 : 0;
    reg_state().callid_set = reg_state().cadence_set;
    set_trace_switch(TR_CALLS, (opt & 0x80) ? 1 : 0);
    set_trace_switch(TR_MESSAGES, trace_switch(TR_CALLS));
    reg_state().retry_ticks = 1000000;
    for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++)
        init_channel(ch);
    for (u32 i = 0; i < 8; i++)
        callid_state().call_id[i] = (opt & 0x08) ? 0 : 0x01010101u * (i + 1);
    // No mail waits and no transfer runs (no workers here): either would
    // make a call-id set find a busy board, which halts.
    init_vm_q();
    Initialize_SpBackup_FtpCli();
}

// Drops what the board sent, so the queue never fills.
void drain()
{
    u8 buf[PT_MSGQ_MAX_LEN];
    while (ptMsgQReceive(g_events, buf, sizeof buf) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (setup(), true);
    (void)ready;
    if (size < 1)
        return 0;
    const u8 opt = data[0];
    reset_state(opt);

    u8 msg[PT_MSGQ_MAX_PARAM];
    size_t n = size - 1;
    const u32 room = PT_MSGQ_MAX_PARAM - 12 - ((opt & 0x40) ? sizeof(PtAddrInfo) : 0);
    if (n > room)
        n = room;
    memcpy(msg, data + 1, n);
    const u8 which = opt & 7;
    if (which != 0 && n >= 4) {
        const u32 id = which == 1 ? 0xDDCCBBAAu : callid_state().call_id[which - 1];
        memcpy(msg, &id, 4);
    }

    PtAddrInfo from {};
    u8 q[PT_MSGQ_MAX_LEN];
    const u32 plen = ptMsgQWriteParamType3(q, 2, (opt & 0x40) ? &from : nullptr,
                                           (opt & 0x40) ? sizeof from : 0, msg, static_cast<u32>(n));
    if (plen == 0)
        return 0;
    ptMsgQWriteHeaderAll(q, PROT_RX, MPPPCmd, plen);
    try {
        process_kalip_msg(q);
    } catch (const Rebooted &) {
    }
    drain();
    return 0;
}

// The transfer order 0xAA: a free slot for the peer server, the station's
// messages listed into it, the slot armed for the transfer client, and the
// answer 0xA8.
#include "channel/spbackup.h"
#include "channel/admin/storage.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "channel/channel.h"
#include "channel/numtext.h"
#include "channel/preamble.h"
#include "control/kalipmsg.h"
#include "control/startup.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

// Turns a transfer order into an armed slot of gsFTPCliSock: rumo_send_msg_to_vp reads the order's
// elements, FindEmptyPlace picks an idle slot and rumo_get_usr_file_list fills its name list from
// two message directories. A slot's cState is the hand-over point: the other fields are written
// while it is still idle, then FTPCLI_C_CONNECT is stored and the eventfd is rung. The order is
// answered in each case, with 1 as the last byte when a slot was armed and 2 otherwise.
SpBackupSlot gsFTPCliSock[SPBACKUP_SLOTS];

namespace {
int s_wake_fd = -1;

u16 be16(const u8 *p)
{
    return u16(p[0] << 8 | p[1]);
}
} // namespace

int spbackup_wake_fd()
{
    // Created on first use; a failed eventfd leaves -1, so the next call tries again.
    if (s_wake_fd < 0)
        s_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return s_wake_fd;
}

void spbackup_wake()
{
    const int fd = spbackup_wake_fd();
    const u64 one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
        // a full counter still wakes the reader
    }
}

int FindEmptyPlace(u32 server)
{
    // The duplicate check goes through every slot before one is chosen, because an idle slot 0 may
    // precede a busy slot 2 for the same server. The address left in an idle slot does not count.
    for (const SpBackupSlot &s : gsFTPCliSock) {
        if (s.cState.load(std::memory_order_acquire) != FTPCLI_C_IDLE && s.dwServerIp == server) {
            mt_printf(" **** Server Duplicated ****\r\n");
            return -1;
        }
    }
    // The slot is found, not reserved: it stays idle until the caller stores another state.
    for (int i = 0; i < SPBACKUP_SLOTS; i++) {
        if (gsFTPCliSock[i].cState.load(std::memory_order_acquire) == FTPCLI_C_IDLE) {
            mt_printf("EmptyPlace[%d]\r\n", i);
            return i;
        }
    }
    return -1;
}

int rumo_get_usr_file_list(int slot, const char *station)
{
    SpBackupSlot &s = gsFTPCliSock[slot];
    int count = 0;
    const size_t sl = std::strlen(station);
    for (const char *dir : {"/mnt/nand1/msg", "/mnt/nand2"}) {
        for (const std::string &name : usr_dir_names(dir)) {
            if (count >= SPBACKUP_FILES)
                return count;
            const std::string path = std::string(dir) + "/" + name;
            const i32 fd = VmFileOpen(path.c_str(), 0);
            if (fd < 0)
                continue;
            // A message counts only when the whole header can be read and its last byte is 0.
            u8 h[USR_HEADER_LEN];
            const bool whole = VmFileRead(fd, sizeof h, h) == i32(sizeof h);
            VmFileClose(fd);
            // The callee text up to its NUL within 6 bytes must be the
            // station's: station 200 never lists station 2001's messages.
            if (!whole || h[USR_HEADER_LEN - 1] != 0 || strnlen(reinterpret_cast<const char *>(h), 6) != sl ||
                std::memcmp(h, station, sl) != 0)
                continue;
            // The name is listed without its last four characters, so a 12-character name keeps
            // its first 8.
            std::snprintf(s.acFileList[count], sizeof s.acFileList[count], "%.*s", int(name.size() - 4), name.c_str());
            count++;
        }
    }
    return count;
}

void rumo_send_msg_to_vp(u8 ch, u8 *order)
{
    const u16 len = be16(order + 1);
    const u8 *list = order + 3;
    // Gives the value of an element, or nullptr when it is absent or shorter than the bytes read
    // from it; a longer one is accepted.
    auto value = [&](u8 id, u16 need) -> const u8 * {
        const u8 *ie = search_ie(list, id, len);
        return ie && kalip_ie_value_len(list, len, ie) >= need ? ie + 2 : nullptr;
    };
    const u8 *kind = value(KLP_XFER_IE_KIND, 2), *sta = value(KLP_XFER_IE_STATION, 2);
    const u8 *srv = value(KLP_XFER_IE_SERVER, 4), *port = value(KLP_XFER_IE_PORT, 2);
    const u8 *req = value(KLP_XFER_IE_REQUEST, 2);
    const u8 type = kind ? kind[0] : 0, sub = kind ? kind[1] : 0;
    const u16 station = sta ? be16(sta) : 0, request = req ? be16(req) : 0;
    u8 result = 2;
    if (type == 1 && srv) {
        const u32 server = u32(srv[0]) << 24 | u32(srv[1]) << 16 | u32(srv[2]) << 8 | srv[3];
        const int slot = FindEmptyPlace(server);
        if (slot >= 0) {
            SpBackupSlot &s = gsFTPCliSock[slot];
            char text[8] = "";
            change_physical_to_string(station, text);
            const int n = station ? rumo_get_usr_file_list(slot, text) : 0;
            // With no message found the slot is left idle and free for the next order.
            if (n > 0) {
                s.iFileCount = n;
                s.wPort = port ? be16(port) : 0;
                s.ucType = 1;
                s.iFileIndex = 0;
                s.xServerAddr = sockaddr_in {};
                s.xServerAddr.sin_family = AF_INET;
                s.xServerAddr.sin_port = htons(s.wPort);
                s.xServerAddr.sin_addr.s_addr = htonl(server);
                s.dwServerIp = server;
                // Stored last and with release order, so that a thread that loads this state with
                // acquire also sees the list, count and address above.
                s.cState.store(FTPCLI_C_CONNECT, std::memory_order_release);
                spbackup_wake();
                result = 1;
            }
        }
    }
    // Elements of id, length and value: 4 + 4 + 8 + 4 + 3 = 23 bytes.
    const u8 answer[23] = {6,  2, type, sub, 1, 2, u8(station >> 8), u8(station),
                           14, 6, own_mac()[0], own_mac()[1], own_mac()[2], own_mac()[3], own_mac()[4], own_mac()[5],
                           15, 2, u8(request >> 8), u8(request), 7, 1, result};
    orz_send_event_to_kesp(ch, KLP_EVT_TRANSFER_RESULT, sizeof answer, answer);
}

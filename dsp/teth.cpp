// Ethernet transport: one link for all DSP devices, one target per device
// MAC, the conversion between the library's commands and the link's command
// buffers, and the receive thread that hands everything to the read callback.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "board/dsplink.h"
#include "dsp/vdl_priv.h"

// Commands go out through TETH_Write, which has TETH_BuildBuffers lay them out and sends them to
// the address block made by TETH_Open. In the other direction TETH_RcvThread waits on the link,
// and TETH_RcvHandler finds the device by its MAC, rebuilds the message with TETH_ParseBuffers and
// passes it to the callback. TETH_Init must come first: it opens the link, fills the operations
// table and starts the thread. TETH_Shutdown undoes this and empties the MAC table. The link
// descriptor, the callback and the table are shared by all devices.
static int iSockFd_g = -1;
static u8 startedEncaps;
// Run flag of the receive thread, which tests it before and after each wait.
static volatile u8 bStartedCbThread_g;
static SThread *pstCbThread_g;
static PFN_GTL_READ_CB gtl_read_cb;
// Held while one received message is delivered; closing a device takes it
// so that no delivery is half-way through the records it frees.
static std::mutex rxGate_g;

// A std::mutex cannot be taken twice by the same thread, so the read callback, which runs with the
// gate held, must not call this.
void TETH_RxGateLock() { rxGate_g.lock(); }
void TETH_RxGateUnlock() { rxGate_g.unlock(); }

// BUF_WORDS is the number of 16-bit data words that fit behind the 8-byte header of a link buffer;
// both conversions cap their word counts with it.
enum { CMOE_FAMILY = 27, CMOE_PROTO = 0x889B, BUF_WORDS = (DSPLINK_BUF_LEN - 8) / 2 };

struct SEthNode {
    u8 aucMac[6];
    u32 uiDevId;
    SEthNode *pstNext;
};
// The 1024 chains match the 0x3FF mask in eth_bucket; change one only with the other.
static SEthNode *apstEthTable[1024];

// Folds the last four MAC bytes into a chain number. For 00:11:22:33:44:55 that is 0x2233 ^ 0x4455
// = 0x6666, masked to 0x266. Different MACs can share a chain, so the users compare all six bytes.
static u32 eth_bucket(const u8 *m)
{
    return (((u32)m[2] * 256 + m[3]) ^ ((u32)m[4] * 256 + m[5])) & 0x3FF;
}

i32 add_eth_deviceId(const u8 *mac, u32 devId)
{
    VDL_TRACE(2, 1, "add_eth_deviceId: ENTRY");
    // pp points at the link and not at the node, so after the loop it is the place to append, for
    // an empty chain too. A MAC already present returns 0 and keeps the device id it first got.
    SEthNode **pp = &apstEthTable[eth_bucket(mac)];
    for (; *pp; pp = &(*pp)->pstNext)
        if (std::memcmp((*pp)->aucMac, mac, 6) == 0) return 0;
    SEthNode *n = (SEthNode *)calloc(1, sizeof(SEthNode));
    if (!n) return TETH_ERR_NOMEM;
    std::memcpy(n->aucMac, mac, 6);
    n->uiDevId = devId;
    *pp = n;
    VDL_TRACE(2, 1, "add_eth_deviceId: EXIT");
    return 0;
}

// Leaves devId untouched when the MAC is unknown.
i32 eth_deviceId_lookup(const u8 *mac, u32 *devId)
{
    VDL_TRACE(2, 1, "eth_deviceId_lookup: ENTRY");
    for (SEthNode *n = apstEthTable[eth_bucket(mac)]; n; n = n->pstNext) {
        if (std::memcmp(n->aucMac, mac, 6) == 0) {
            *devId = n->uiDevId;
            VDL_TRACE(2, 1, "eth_deviceId_lookup: EXIT");
            return 0;
        }
    }
    VDL_TRACE(2, 1, "eth_deviceId_lookup: EXIT");
    return TETH_ERR_UNKNOWN_MAC;
}

void rem_all_devices()
{
    // head is a reference to the table slot, so each chain is left empty and the table can be
    // filled again.
    for (SEthNode *&head : apstEthTable) {
        while (head) {
            SEthNode *n = head;
            head = n->pstNext;
            free(n);
        }
    }
}

i32 TETH_GetInterfaceMac(const char *name, u8 *mac)
{
    if (!name || !mac) return -1;
    u32 idx;
    return board_dsplink_ifinfo(name, mac, &idx) == 0 ? 0 : -1;
}

void TETH_PrintCmoeMsg(const u8 *b)
{
    if (vdl_severity(2) > 1) return;
    UT_VxLog(2, 1, "Index:%x Length:%x\r\n", b[0], b[1]);
    UT_VxLog(2, 1, "cmdclass:%x cmdtype:%x\r\n", b[2], b[3]);
    UT_VxLog(2, 1, "fcode:%x\r\n", msp_get16(b + 4));
}

void print_devinfo(const SCmoeDevInfo *info)
{
    if (vdl_severity(2) > 2) return;
    if (!info) {
        UT_VxLog(2, 2, "Device Info is NULL\r\n");
        return;
    }
    UT_VxLog(2, 2, "Device Info: \r\n");
    UT_VxLog(2, 2, "Device MAC: ");
    for (int i = 0; i < 5; i++) UT_VxLog(2, 2, "%x:", info->aucDevMac[i]);
    UT_VxLog(2, 2, "%x\r\n", info->aucDevMac[5]);
    UT_VxLog(2, 2, "is Ack required: %x\r\n", info->uiAckReq);
}

i32 TETH_Init(PFN_GTL_READ_CB cb, SGtlItfOps *ops, SGtlDevice *, u32)
{
    VDL_TRACE(2, 1, "TETH_Init: ENTRY");
    if (startedEncaps) {
        UT_ErrorLog(2, " TETH_Init : CMOE Already Started.....");
        return TETH_ERR_ALREADY_STARTED;
    }
    if (!cb || !ops) {
        UT_ErrorLog(2, " TETH_Init : GTL Call back is NULL.");
        return TETH_ERR_NULL_POINTER;
    }
    iSockFd_g = board_dsplink_open();
    if (iSockFd_g < 0) {
        UT_ErrorLog(2, "TETH_Init : CMOE Start failed");
        return TETH_ERR_START;
    }
    // The callback is stored before the thread starts, so the first message already finds it.
    gtl_read_cb = cb;
    ops->pfnOpen = TETH_Open;
    ops->pfnClose = TETH_Close;
    ops->pfnReset = TETH_Reset;
    ops->pfnWrite = TETH_Write;
    ops->pfnShutdown = TETH_Shutdown;
    startedEncaps = 1;
    if (!bStartedCbThread_g) {
        // Set before the thread is created, since its loop would end at once on a zero flag.
        bStartedCbThread_g = 1;
        pstCbThread_g = UT_ThreadCreate(TETH_RcvThread, nullptr);
        if (!pstCbThread_g) {
            bStartedCbThread_g = 0;
            UT_ErrorLog(2, "TETH_Init : Thread creation FAILED");
            board_dsplink_close(iSockFd_g);
            iSockFd_g = -1;
            startedEncaps = 0;
            return TETH_ERR_START;
        }
    }
    VDL_TRACE(2, 1, "TETH_Init : CMOE  Started .....");
    VDL_TRACE(2, 1, "TETH_Init: EXIT");
    return 0;
}

i32 TETH_Open(u32 devId, void *itfData, void **handle, u8)
{
    if (!startedEncaps) {
        UT_ErrorLog(2, " TETH_Open : CMOE Not Started.....");
        return TETH_ERR_NOT_STARTED;
    }
    const SCmoeDevInfo *info = (const SCmoeDevInfo *)itfData;
    u8 *addr = (u8 *)calloc(1, DSPLINK_ADDR_LEN);
    if (!addr) {
        UT_ErrorLog(2, " TETH_Open : Error Allocating Memory");
        return TETH_ERR_NOMEM;
    }
    u32 ifindex = 0;
    // The interface's own MAC goes to offset 14. In a received address the same place holds the
    // sender's MAC, which TETH_RcvHandler looks up.
    if (!info || board_dsplink_ifinfo(info->pcItfName, addr + 14, &ifindex) != 0) {
        UT_ErrorLog(2, " TETH_Open : Can not get Interface Mac");
        free(addr);
        return TETH_ERR_MAC;
    }
    u16 fam = CMOE_FAMILY;
    std::memcpy(addr, &fam, 2);
    // Written byte by byte, 0x88 then 0x9B, so the order on the wire does not depend on the host.
    addr[2] = CMOE_PROTO >> 8;
    addr[3] = CMOE_PROTO & 0xFF;
    std::memcpy(addr + 4, &ifindex, 4);
    std::memcpy(addr + 8, info->aucDevMac, 6);
    u16 kind = 1;
    std::memcpy(addr + 20, &kind, 2);
    if (add_eth_deviceId(info->aucDevMac, devId) != 0) {
        UT_ErrorLog(2, "TETH_Open : Unable to add target ");
        free(addr);
        return TETH_ERR_ADD_TARGET;
    }
    *handle = addr;
    u8 opt[DSPLINK_TARGET_LEN] = {};
    std::memcpy(opt, info->aucDevMac, 6);
    std::memcpy(opt + 8, &ifindex, 4);
    // The link's flag is the inverse of uiAckReq: 0 gives 1, any other value gives 0.
    opt[12] = info->uiAckReq == 0 ? 1 : 0;
    if (board_dsplink_add_target(iSockFd_g, opt) != 0) {
        UT_ErrorLog(2, "TETH_Open :cannot set  CMOE socket option");
        return TETH_ERR_MAC;
    }
    VDL_TRACE(2, 1, "TETH_Open: EXIT");
    return 0;
}

// Frees only the address block. The link stays open for the other devices, and the MAC stays in
// the table until TETH_Shutdown.
i32 TETH_Close(void *handle)
{
    free(handle);
    return 0;
}

i32 TETH_Reset(void *) { return 0; }

// Returns the number of buffers filled. A FIFO message gets one buffer per command, any other
// message a single one; bufs must have room for DSPLINK_MAX_CMDS buffers.
u32 TETH_BuildBuffers(const SGtlMsg *msg, u8 *bufs, u8 *massAssign)
{
    *massAssign = 0;
    const u8 *f = msg->pucFifo;
    const u32 flen = msg->uiFifoLen;
    // Reads past the end of the FIFO give 0, so a command cut short is filled up with zeros.
    auto at = [&](u32 i) -> u8 { return i < flen ? f[i] : 0; };
    if (msg->usTypeFlags & GTL_MSG_FIFO) {
        u32 off = 0, n = 0;
        while (n < DSPLINK_MAX_CMDS && off < flen) {
            u8 len = f[off];
            if (len == 0) break;
            bool inside = off + len <= flen;
            // A command that runs past the FIFO is sent only if it is the first; after whole
            // commands it is left out.
            if (!inside && n != 0) break;
            u32 padded = ((u32)len + 3) & ~3u;
            u8 *b = bufs + (size_t)n * DSPLINK_BUF_LEN;
            // The FIFO has length, index, type, class; the link buffer wants index, length, class,
            // type.
            b[0] = at(off + 1);
            b[1] = len;
            b[2] = at(off + 3);
            b[3] = at(off + 2);
            b[4] = at(off + 4);
            b[5] = at(off + 5);
            // The 6 header bytes are not counted. A length of 10 is padded to 12 and gives 3
            // words.
            u32 words = padded > 6 ? (padded - 6) / 2 : 0;
            // Bytes of the FIFO past the last whole command go with it (a
            // mode command carries its interval after its declared length).
            const u32 next = off + padded;
            // True if the rest starts with a length that does not fit in it. With a FIFO of 10
            // bytes, a first command of 8 and a byte 8 of 20, the rest is no command: the word
            // count grows from 1 to 2 and bytes 8 and 9 go along.
            const bool tail = inside && next < flen && at(next) != 0 && next + at(next) > flen;
            if (tail) words = (flen - off - 6 + 1) / 2;
            if (words > BUF_WORDS) words = BUF_WORDS;
            msp_put16(b + 6, (u16)words);
            for (u32 i = 0; i < words * 2; i++) b[8 + i] = at(off + 6 + i);
            TETH_PrintCmoeMsg(b);
            if (tail) {
                n++;
                break;
            }
            n++;
            if (!inside) break;
            off += padded;
        }
        return n;
    }
    u8 *b = bufs;
    b[0] = at(0);
    // The length byte stays 0 here; the word count alone gives the size. An odd last byte is not
    // sent: 11 bytes give 2 words.
    b[1] = 0;
    b[2] = at(2);
    b[3] = at(3);
    b[4] = at(4);
    b[5] = at(5);
    u32 words = flen > 6 ? (flen - 6) / 2 : 0;
    if (words > BUF_WORDS) words = BUF_WORDS;
    msp_put16(b + 6, (u16)words);
    for (u32 i = 0; i < words; i++) {
        // Unlike the FIFO branch, this one swaps the two bytes of each word.
        b[8 + 2 * i] = at(6 + 2 * i + 1);
        b[9 + 2 * i] = at(6 + 2 * i);
    }
    if (b[3] == 27) {
        VDL_TRACE(2, 1, "Mass Assign Command ");
        *massAssign = 1;
    }
    return 1;
}

i32 TETH_Write(void *handle, SGtlMsg *msg)
{
    VDL_TRACE(2, 1, "TETH_Write: ENTRY");
    u8 bufs[DSPLINK_MAX_CMDS * DSPLINK_BUF_LEN];
    std::memset(bufs, 0, sizeof bufs);
    if (!msg || !msg->pucFifo || !handle) {
        UT_ErrorLog(2, "TETH_Write : GTL Message is NULL ");
        return TETH_ERR_NULL_POINTER;
    }
    u8 addr[DSPLINK_ADDR_LEN];
    // The channel id and the broadcast MAC belong to one message only, so they go into a local
    // copy and the device's handle stays as TETH_Open made it.
    std::memcpy(addr, handle, DSPLINK_ADDR_LEN);
    std::memcpy(addr + 22, &msg->usChnlId, 2);
    u8 mass = 0;
    u32 n = TETH_BuildBuffers(msg, bufs, &mass);
    if (mass) std::memset(addr + 8, 0xFF, 6);
    printMessage(msg);
    VDL_TRACE(2, 1, "TETH_Write: Calling sendmsg");
    // No buffer results from an empty FIFO or one that starts with length 0; that counts as a
    // failed send.
    if (n == 0 || board_dsplink_send(iSockFd_g, addr, bufs, n) != 0) {
        UT_ErrorLog(2, "TETH_Write: sendmsg Failed");
        return GTL_ERR_OP_FAILED;
    }
    VDL_TRACE(2, 1, "TETH_Write: EXIT");
    return 0;
}

i32 TETH_ParseBuffers(const u8 *addr, const u8 *bufs, i32 count, SGtlMsg *msg)
{
    // Cleared first, so a failed return leaves no FIFO to free. On success the caller owns
    // msg->pucFifo.
    std::memset(msg, 0, sizeof *msg);
    if (count <= 0) return -1;
    if (count > DSPLINK_MAX_CMDS) count = DSPLINK_MAX_CMDS;
    u16 kind, chnl;
    std::memcpy(&kind, addr + 20, 2);
    std::memcpy(&chnl, addr + 22, 2);
    const bool class4 = bufs[2] == 4;
    u16 flags;
    switch (kind) {
    case 1: flags = class4 ? 2 : 3; break;
    case 2: flags = 1; break;
    case 3: flags = 0; break;
    default:
        UT_ErrorLog(2, "Invalid Message from MSP");
        return -1;
    }
    // Every size below comes from the frame: bound it by the buffers.
    u32 size = 0;
    if (class4) {
        u32 words = msp_get16(bufs + 6);
        if (words > BUF_WORDS) words = BUF_WORDS;
        // Class 4 is sized by its word count, 5 words giving 16 bytes, and only the first buffer
        // is used.
        size = words * 2 + 6;
        count = 1;
    } else {
        for (i32 i = 0; i < count; i++) {
            u8 len = bufs[(size_t)i * DSPLINK_BUF_LEN + 1];
            size += len + (len & 3u);
        }
        // Several commands get four spare bytes at the end, which calloc clears.
        if (count > 1) size += 4;
    }
    if (size == 0) return -1;
    u8 *fifo = (u8 *)calloc(1, size);
    if (!fifo) return -1;
    u32 off = 0;
    for (i32 i = 0; i < count; i++) {
        const u8 *b = bufs + (size_t)i * DSPLINK_BUF_LEN;
        u8 len = b[1];
        u32 step = class4 ? size : (u32)len + (len & 3u);
        if (off + 6 > size) break;
        u8 *c = fifo + off;
        if (flags & GTL_MSG_FIFO) {
            c[0] = b[1];
            c[1] = b[0];
            c[2] = b[3];
            c[3] = b[2];
        } else {
            std::memcpy(c, b, 4);
        }
        c[4] = b[4];
        c[5] = b[5];
        u32 words = msp_get16(b + 6);
        if (words > BUF_WORDS) words = BUF_WORDS;
        u32 bytes = words * 2;
        // The copy is held to the smallest of three limits: the word count, the command's own step
        // and what is left of the FIFO. With a length of 8 and a word count of 5, 2 bytes are
        // copied and not 10.
        u32 room = step > 6 ? step - 6 : 0;
        if (off + 6 + room > size) room = size - off - 6;
        if (bytes > room) bytes = room;
        std::memcpy(c + 6, b + 8, bytes);
        off += step;
    }
    msg->usTypeFlags = flags;
    msg->usFifoSize = (u16)size;
    msg->uiFifoLen = size;
    msg->usChnlId = chnl;
    msg->pucFifo = fifo;
    return 0;
}

void TETH_RcvHandler(int fd)
{
    u8 bufs[DSPLINK_MAX_CMDS * DSPLINK_BUF_LEN];
    u8 addr[DSPLINK_ADDR_LEN] = {};
    i32 count = 0;
    int r = board_dsplink_recv(fd, addr, bufs, DSPLINK_MAX_CMDS, &count);
    if (r <= 0 || count <= 0) return;
    u32 devId;
    if (eth_deviceId_lookup(addr + 14, &devId) != 0) {
        UT_ErrorLog(2, "TETH_RcvHandler : Unable to lookup device MAC ");
        return;
    }
    SGtlMsg *msg = (SGtlMsg *)calloc(1, sizeof(SGtlMsg));
    if (!msg) {
        UT_ErrorLog(2, "TETH_RcvHandler : Memory is Not avilable ");
        return;
    }
    if (TETH_ParseBuffers(addr, bufs, count, msg) != 0) {
        free(msg);
        return;
    }
    VDL_TRACE(2, 1, "TETH_RcvHandler : Rcv Messge:");
    printMessage(msg);
    {
        // The gate covers just the delivery. Message and FIFO are freed right after it, so the
        // callback must not keep pointers into them.
        std::lock_guard<std::mutex> g(rxGate_g);
        if (gtl_read_cb) gtl_read_cb(devId, msg);
    }
    free(msg->pucFifo);
    free(msg);
}

void *TETH_RcvThread(void *)
{
    VDL_TRACE(2, 1, "TETH_RcvThread: ENTRY");
    while (bStartedCbThread_g) {
        int fd = iSockFd_g;
        if (fd < 0) break;
        // The wait is bounded so that a cleared run flag is noticed even on a silent link.
        int r = board_dsplink_wait(fd, 3000);
        if (!bStartedCbThread_g) break;
        if (r > 0) TETH_RcvHandler(fd);
        else if (r < 0) {
            // A closed or failed link: back off instead of spinning.
            struct timespec ts = {0, 100 * 1000 * 1000};
            // 100,000,000 ns, a tenth of a second.
            nanosleep(&ts, nullptr);
        }
    }
    VDL_TRACE(2, 1, "TETH_RcvThread: EXIT");
    return nullptr;
}

i32 TETH_Shutdown()
{
    if (!startedEncaps) {
        UT_ErrorLog(2, "TETH_Shutdown : CMOE Not Started.....");
        return TETH_ERR_NOT_STARTED;
    }
    bStartedCbThread_g = 0;
    if (board_dsplink_close(iSockFd_g) != 0) {
        UT_ErrorLog(2, "TETH_Shutdown : CMOE Sock close Failed");
        return TETH_ERR_CLOSE;
    }
    startedEncaps = 0;
    // The thread uses the descriptor, the MAC table and the callback, so these are reset only
    // after it has been joined.
    if (pstCbThread_g) {
        UT_ThreadJoin(pstCbThread_g);
        free(pstCbThread_g);
        pstCbThread_g = nullptr;
    }
    iSockFd_g = -1;
    rem_all_devices();
    VDL_TRACE(2, 2, "TETH_Shutdown : CMOE  Shutdown Successful .....");
    gtl_read_cb = nullptr;
    return 0;
}

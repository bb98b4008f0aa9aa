// Inter-thread message queues: handle table, header and parameter layouts,
// send and receive on the queue layer.
#include "control/ptstack/msgq.h"

#include "board/hotpath.h"
#include "control/ptstack/mqemu.h"
#include "control/ptstack/ptstack.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <semaphore.h>

namespace {
// One row per owner, one column per open mode. A descriptor of -1 marks a closed slot, because 0
// is a valid SysV queue id. Open and close change entries under g_tMsgQSema; send and receive take
// no semaphore and load the descriptor atomically.
PtMsgQMngInfo g_astrMsgQMngInfo[PT_MSGQ_OWNERS][PT_MSGQ_SLOTS];
}
// Set once a receiving slot of the owner has been opened. ptMsgQSendPrio refuses to queue anything
// for an owner while this is 0, so messages do not pile up with no reader.
static u8 g_ablRcvMsgQOpened[PT_MSGQ_OWNERS];
namespace {
VMB_TICK_STATE vm_wake g_astrMsgQWake[PT_MSGQ_OWNERS];
}

// No range check here: the caller must pass an owner and slot inside the table.
int ptMsgQDescriptor(u32 owner, u32 slot) { return g_astrMsgQMngInfo[owner][slot].descriptor; }
VMB_TICK_PATH vm_wake &ptMsgQWake(u32 owner) { return g_astrMsgQWake[owner]; }
// Binary semaphore that lets one thread at a time through ptMsgQOpen or ptMsgQClose, so the test
// for other open slots and the update that follows cannot interleave.
sem_t g_tMsgQSema;
static u8 g_blMsgQInited;

namespace {

struct OwnerInfo {
    const char *name;
    long maxmsg;
};

// Indexed by owner number, so the order must follow the owner constants. maxmsg times the largest
// message length is the capacity in bytes asked for on the first open.
const OwnerInfo k_owner[PT_MSGQ_OWNERS] = {
    {"/msg/appmain", 80}, {"/msg/appsub1", 40}, {"/msg/appsub2", 40},
    {"/msg/appsub3", 40}, {"/msg/prottx", 60},  {"/msg/protrx", 20},
    {"/msg/prottmr", 20},
};

// High byte first: 300 (0x012C) is stored as 0x01, 0x2C. Bits above 16 are dropped, so callers
// check the range beforehand. Only the header length uses this order; parameter fields are in host
// order.
inline void put_u16be(u8 *p, u32 v)
{
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}
inline u16 get_u16be(const u8 *p) { return (u16)((p[0] << 8) | p[1]); }
// Host-order fields are copied as the processor stores them.
inline void put_host32(u8 *p, u32 v) { std::memcpy(p, &v, 4); }
// Copied with memcpy because the address may be odd: in a type3 message the second length sits at
// 14 + len1.
inline void put_host16(u8 *p, u16 v) { std::memcpy(p, &v, 2); }
inline u32 get_host32(const u8 *p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline u16 get_host16(const u8 *p)
{
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

int fail()
{
    errno = EINVAL;
    return -1;
}

// Type3 geometry, checked against the parameter length.
bool type3_layout(const u8 *m, u16 *l1, u16 *l2)
{
    // Example: parameter length 20 with parts of 5 and 3 bytes. The first length is at 10, its
    // part at 12 to 16, the second length at 19, its part at 21 to 23. 12 + 5 + 3 = 20 passes, and
    // the message ends at 4 + 20 = 24.
    u16 plen = get_u16be(m + 2);
    if (plen < 12 || plen > PT_MSGQ_MAX_PARAM)
        return false;
    u16 a = get_host16(m + 10);
    // Must come before the second length is read: that field ends at 16 + a, which lies inside the
    // message of 4 + plen bytes only if 12 + a fits in plen. The sums are unsigned 32-bit, so two
    // large 16-bit lengths cannot wrap.
    if (12u + a > plen)
        return false;
    u16 b = get_host16(m + 14 + a);
    if (12u + a + b > plen)
        return false;
    *l1 = a;
    *l2 = b;
    return true;
}

bool type4_layout(const u8 *m, u16 *l)
{
    u16 plen = get_u16be(m + 2);
    if (plen < 12 || plen > PT_MSGQ_MAX_PARAM)
        return false;
    // The data starts at 16 and the message ends at 4 + plen, hence 12 + a must not exceed plen. A
    // parameter longer than needed is accepted.
    u16 a = get_host16(m + 14);
    if (12u + a > plen)
        return false;
    *l = a;
    return true;
}

// Copies a part out of a message; either output may be null.
void copy_part(const u8 *p, u16 n, u8 *data, u16 *length)
{
    // The size of the destination is not known here; the caller's buffer must hold the whole part.
    if (data && n)
        std::memcpy(data, p, n);
    if (length)
        *length = n;
}

} // namespace

int ptMsgQInitialize()
{
    // A repeated call succeeds without touching the table, so descriptors already open survive it.
    if (g_blMsgQInited)
        return 0;
    for (u32 o = 0; o < PT_MSGQ_OWNERS; o++) {
        for (u32 s = 0; s < PT_MSGQ_SLOTS; s++) {
            // The handle packs owner and slot: owner 2, slot 1 gives 0x00020001. Send, receive and
            // close split it again in the same way.
            g_astrMsgQMngInfo[o][s].handle = (o << 16) | s;
            g_astrMsgQMngInfo[o][s].descriptor = -1;
        }
        g_ablRcvMsgQOpened[o] = 0;
    }
    if (sem_init(&g_tMsgQSema, 0, 1) != 0)
        return -1;
    // Set last, so the other calls are refused until the table and the semaphore are ready.
    g_blMsgQInited = 1;
    return 0;
}

// Forgets the table only. The SysV queues and their unread messages stay, and a later open finds
// them again by their fixed keys. A thread blocked in ptMsgQReceiveWait is not woken. No thread
// may be inside open or close, since destroying a semaphore with waiters is undefined.
int ptMsgQTerminate()
{
    if (!g_blMsgQInited)
        return 0;
    g_blMsgQInited = 0;
    for (u32 o = 0; o < PT_MSGQ_OWNERS; o++) {
        for (u32 s = 0; s < PT_MSGQ_SLOTS; s++)
            g_astrMsgQMngInfo[o][s].descriptor = -1;
        g_ablRcvMsgQOpened[o] = 0;
    }
    sem_destroy(&g_tMsgQSema);
    return 0;
}

// The mode doubles as the slot number. Every slot of an owner leads to the same SysV queue,
// because mq_open derives the key from the owner's name alone. Failure returns -1 with errno
// EINVAL.
i32 ptMsgQOpen(u32 owner, i32 mode, i32 readWrite)
{
    if (owner >= PT_MSGQ_OWNERS || mode < 0 || mode >= PT_MSGQ_SLOTS || !g_blMsgQInited)
        return fail();
    // A signal can interrupt the wait; going on without the semaphore would let two opens overlap.
    while (sem_wait(&g_tMsgQSema) != 0 && errno == EINTR) {
    }
    i32 result;
    PtMsgQMngInfo &e = g_astrMsgQMngInfo[owner][mode];
    bool receiving = mode == PT_MSGQ_RCV || mode == PT_MSGQ_RCV_NB;
    if (e.descriptor != -1) {
        // Senders share an open slot and get the same handle again, while a second open of a
        // receiving slot fails, so each such slot has one opener.
        result = receiving ? fail() : (i32)e.handle;
    } else {
        bool anyOpen = false;
        for (u32 s = 0; s < PT_MSGQ_SLOTS; s++)
            anyOpen = anyOpen || g_astrMsgQMngInfo[owner][s].descriptor != -1;
        // The flags follow the POSIX form, but mq_open in mqemu.cpp does not read them. Whether a
        // receive blocks depends on the call used, ptMsgQReceive or ptMsgQReceiveWait, not on the
        // mode.
        int flags;
        switch (mode) {
        case PT_MSGQ_RCV: flags = readWrite ? O_RDWR : O_RDONLY; break;
        case PT_MSGQ_RCV_NB: flags = (readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK; break;
        case PT_MSGQ_SND: flags = O_WRONLY; break;
        default: flags = O_WRONLY | O_NONBLOCK; break;
        }
        PtMqAttr attr = {0, k_owner[owner].maxmsg, (long)PT_MSGQ_MAX_LEN, 0};
        const PtMqAttr *ap = nullptr;
        // Only an open that finds all of the owner's slots closed passes attributes.
        if (!anyOpen) {
            flags |= O_CREAT;
            ap = &attr;
        }
        int d = mq_open(k_owner[owner].name, flags, PT_MQ_MODE, ap);
        if (d == -1) {
            result = fail();
        } else {
            // Release order pairs with the acquire loads in send and receive: a thread that sees
            // this descriptor also sees the mutex mq_open registered for it.
            __atomic_store_n(&e.descriptor, d, __ATOMIC_RELEASE);
            if (receiving)
                __atomic_store_n(&g_ablRcvMsgQOpened[owner], 1, __ATOMIC_RELEASE);
            result = (i32)e.handle;
        }
    }
    sem_post(&g_tMsgQSema);
    return result;
}

// The queue layer keeps queues until reboot and mq_close answers -1, so this returns -1 with
// EINVAL and the slot keeps its descriptor.
int ptMsgQClose(i32 handle)
{
    // The -1 of a failed open decodes to owner 65535 and is refused by the range check.
    u32 owner = (u32)handle >> 16, slot = (u32)handle & 0xFFFF;
    if (!g_blMsgQInited || owner >= PT_MSGQ_OWNERS || slot >= PT_MSGQ_SLOTS)
        return fail();
    while (sem_wait(&g_tMsgQSema) != 0 && errno == EINTR) {
    }
    int rc = -1;
    PtMsgQMngInfo &e = g_astrMsgQMngInfo[owner][slot];
    if (e.descriptor != -1) {
        rc = mq_close(e.descriptor);
        if (rc == 0) {
            e.descriptor = -1;
            bool anyOpen = false;
            for (u32 s = 0; s < PT_MSGQ_SLOTS; s++)
                anyOpen = anyOpen || g_astrMsgQMngInfo[owner][s].descriptor != -1;
            if (!anyOpen)
                rc = mq_unlink(k_owner[owner].name);
            if (slot == PT_MSGQ_RCV || slot == PT_MSGQ_RCV_NB)
                g_ablRcvMsgQOpened[owner] = 0;
        }
    }
    sem_post(&g_tMsgQSema);
    if (rc != 0)
        errno = EINVAL;
    return rc;
}

// Never waits: a full queue gives -1 with errno EAGAIN. The number of bytes sent comes from the
// header inside the message, so the header must be complete and the buffer must hold that many
// parameter bytes.
int ptMsgQSendPrio(i32 handle, const u8 *message, u32 priority)
{
    u32 owner = (u32)handle >> 16, slot = (u32)handle & 0xFFFF;
    if (owner >= PT_MSGQ_OWNERS || slot >= PT_MSGQ_SLOTS || !message || priority > 32 ||
        !g_blMsgQInited || !__atomic_load_n(&g_ablRcvMsgQOpened[owner], __ATOMIC_ACQUIRE))
        return fail();
    u32 plen = get_u16be(message + 2);
    if (plen > PT_MSGQ_MAX_PARAM)
        return fail();
    int rc = mq_send(__atomic_load_n(&g_astrMsgQMngInfo[owner][slot].descriptor, __ATOMIC_ACQUIRE), message,
                     PT_MSGQ_HDR_LEN + plen, priority);
    // Rung only after the message is in the queue, so a reader woken by it finds the message
    // there.
    if (rc == 0)
        g_astrMsgQWake[owner].ring();
    return rc;
}

// The count covers message text, our 4-byte header included: a message with 20 parameter bytes
// needs 24. Another sender may use the room before the caller does.
i32 ptMsgQRoom(i32 handle)
{
    u32 owner = (u32)handle >> 16, slot = (u32)handle & 0xFFFF;
    if (owner >= PT_MSGQ_OWNERS || slot >= PT_MSGQ_SLOTS || !g_blMsgQInited)
        return -1;
    return mq_room(__atomic_load_n(&g_astrMsgQMngInfo[owner][slot].descriptor, __ATOMIC_ACQUIRE));
}

int ptMsgQSend(i32 handle, const u8 *message)
{
    return ptMsgQSendPrio(handle, message, PT_MSGQ_DEF_PRIO);
}

// Returns the number of bytes copied, or -1 at once when the queue is empty. A message longer than
// size is cut and its remainder is lost, since the kernel has already handed it over.
int ptMsgQReceivePrio(i32 handle, void *buffer, u32 size, u32 *priority)
{
    u32 owner = (u32)handle >> 16, slot = (u32)handle & 0xFFFF;
    if (owner >= PT_MSGQ_OWNERS || slot >= PT_MSGQ_SLOTS || (size & 0xFFFF) < PT_MSGQ_HDR_LEN ||
        !buffer || !g_blMsgQInited)
        return fail();
    return mq_receive(__atomic_load_n(&g_astrMsgQMngInfo[owner][slot].descriptor, __ATOMIC_ACQUIRE),
                      (u8 *)buffer, size, priority);
}

int ptMsgQReceive(i32 handle, void *buffer, u32 size)
{
    return ptMsgQReceivePrio(handle, buffer, size, nullptr);
}

// Blocks in the kernel even on a handle opened in non-blocking mode, until a message comes or the
// queue is removed. It does not use the owner's wake object.
int ptMsgQReceiveWait(i32 handle, void *buffer, u32 size)
{
    u32 owner = (u32)handle >> 16, slot = (u32)handle & 0xFFFF;
    if (owner >= PT_MSGQ_OWNERS || slot >= PT_MSGQ_SLOTS || (size & 0xFFFF) < PT_MSGQ_HDR_LEN ||
        !buffer || !g_blMsgQInited)
        return fail();
    return mq_receive_wait(__atomic_load_n(&g_astrMsgQMngInfo[owner][slot].descriptor, __ATOMIC_ACQUIRE),
                           (u8 *)buffer, size, nullptr);
}

// Take this value before the last look at the queue, then pass it to ptMsgQWaitUntil. A message
// sent after that look then also rings after the value was taken.
VMB_TICK_PATH u32 ptMsgQSeen(i32 owner)
{
    if (owner < 0 || owner >= PT_MSGQ_OWNERS)
        return 0;
    return g_astrMsgQWake[owner].seen();
}

VMB_TICK_PATH int ptMsgQWaitUntil(i32 owner, u32 seen, i64 deadline_us)
{
    if (owner < 0 || owner >= PT_MSGQ_OWNERS) {
        // A bad owner still sleeps, so a loop around this call does not spin. A negative deadline
        // becomes 1000 microseconds from now.
        vm_sleep_until_us(deadline_us < 0 ? vm_mono_us() + 1000 : deadline_us);
        return 0;
    }
    return g_astrMsgQWake[owner].wait(seen, deadline_us);
}

int ptMsgQCheckRcvMsgQOpened(i32 owner)
{
    if (owner < 0 || owner >= PT_MSGQ_OWNERS)
        return 0;
    return __atomic_load_n(&g_ablRcvMsgQOpened[owner], __ATOMIC_ACQUIRE) ? 1 : 0;
}

int ptMsgQWriteHeaderSenderID(u8 *message, u8 id)
{
    if (!message || id >= PT_MSGQ_OWNERS)
        return -1;
    message[0] = id;
    return 0;
}

int ptMsgQWriteHeaderMessage(u8 *message, u8 code)
{
    if (!message)
        return -1;
    message[1] = code;
    return 0;
}

int ptMsgQWriteHeaderParamLen(u8 *message, u32 length)
{
    if (!message || length > PT_MSGQ_MAX_PARAM)
        return -1;
    put_u16be(message + 2, length);
    return 0;
}

// Checks all arguments before the first store, so a refused call leaves the message unchanged.
int ptMsgQWriteHeaderAll(u8 *message, u8 id, u8 code, u32 length)
{
    if (!message || id >= PT_MSGQ_OWNERS || length > PT_MSGQ_MAX_PARAM)
        return -1;
    message[0] = id;
    message[1] = code;
    put_u16be(message + 2, length);
    return 0;
}

int ptMsgQGetHeaderLength() { return (int)PT_MSGQ_HDR_LEN; }

int ptMsgQReadHeaderSenderID(const u8 *message, u8 *id)
{
    if (!message || !id)
        return -1;
    *id = message[0];
    return 0;
}

int ptMsgQReadHeaderMessage(const u8 *message, u8 *code)
{
    if (!message || !code)
        return -1;
    *code = message[1];
    return 0;
}

int ptMsgQReadHeaderParamLen(const u8 *message, u16 *length)
{
    if (!message || !length)
        return -1;
    *length = get_u16be(message + 2);
    return 0;
}

// Returns the header length on success and 0 for a null message, unlike the single-field readers,
// where 0 means success. Outputs may be null.
int ptMsgQReadHeaderAll(const u8 *message, u8 *id, u8 *code, u16 *length)
{
    if (!message)
        return 0;
    if (id)
        *id = message[0];
    if (code)
        *code = message[1];
    if (length)
        *length = get_u16be(message + 2);
    return (int)PT_MSGQ_HDR_LEN;
}

// Reads bytes 4 to 7, the first value in types 1 to 4. The header length is not checked, so the
// buffer must hold at least 8 bytes.
int ptMsgQReadParamSubMsg(const u8 *message, u32 *sub)
{
    if (!message || !sub)
        return -1;
    *sub = get_host32(message + 4);
    return 0;
}

// The offset counts from the start of the message, header included. The result is the offset for
// the next part, so calls can be chained: offset 8 with 10 bytes gives 18. 0 means failure. The
// header length is left for the caller to write.
u32 ptMsgQWriteParamPart(u8 *message, u32 offset, const void *data, u32 length)
{
    if (!message || !data || offset < PT_MSGQ_HDR_LEN || offset + length > PT_MSGQ_MAX_LEN)
        return 0;
    std::memcpy(message + offset, data, length);
    return (offset + length) & 0xFFFF;
}

// Returns the length of the whole message, header included, so success is never 0 even without
// data. Null data is accepted when length is 0.
u32 ptMsgQWriteParamType0(u8 *message, const void *data, u32 length)
{
    if (!message || (!data && length) || length > PT_MSGQ_MAX_PARAM)
        return 0;
    if (length)
        std::memcpy(message + 4, data, length);
    return 4 + length;
}

// With 10 data bytes the header length must be 14 (value plus data), while the result is 18, the
// whole message.
u32 ptMsgQWriteParamType1(u8 *message, u32 value, const void *data, u32 length)
{
    if (!message || (!data && length) || 4 + length > PT_MSGQ_MAX_PARAM)
        return 0;
    put_host32(message + 4, value);
    if (length)
        std::memcpy(message + 8, data, length);
    return 8 + length;
}

u32 ptMsgQWriteParamType2(u8 *message, u32 a, u32 b, u32 c)
{
    if (!message)
        return 0;
    put_host32(message + 4, a);
    put_host32(message + 8, b);
    put_host32(message + 12, c);
    return 16;
}

// Each part is preceded by a zero halfword and its own length, so the second pair of fields shifts
// with len1. The result is the parameter length without the 4 header bytes, unlike types 0 to 2:
// parts of 5 and 3 bytes give 20 for a message of 24.
u32 ptMsgQWriteParamType3(u8 *message, u32 sub, const void *part1, u32 len1,
                          const void *part2, u32 len2)
{
    if (!message || (!part1 && len1) || (!part2 && len2) ||
        12 + len1 + len2 > PT_MSGQ_MAX_PARAM)
        return 0;
    put_host32(message + 4, sub);
    put_host16(message + 8, 0);
    put_host16(message + 10, (u16)len1);
    if (len1)
        std::memcpy(message + 12, part1, len1);
    put_host16(message + 12 + len1, 0);
    put_host16(message + 14 + len1, (u16)len2);
    if (len2)
        std::memcpy(message + 16 + len1, part2, len2);
    return 12 + len1 + len2;
}

// Returns the parameter length, as type3 does: 8 data bytes give 20, and the data occupies bytes
// 16 to 23.
u32 ptMsgQWriteParamType4(u8 *message, u32 a, u32 b, const void *data, u32 length)
{
    if (!message || (!data && length) || 12 + length > PT_MSGQ_MAX_PARAM)
        return 0;
    put_host32(message + 4, a);
    put_host32(message + 8, b);
    put_host16(message + 12, 0);
    put_host16(message + 14, (u16)length);
    if (length)
        std::memcpy(message + 16, data, length);
    return 12 + length;
}

// The Read calls copy the data out, while the Get calls return pointers into the message that last
// only as long as its buffer. Both share the checks in the Get call.
int ptMsgQReadParamType0(const u8 *message, u8 *data, u16 *length)
{
    const u8 *p;
    u16 n;
    if (ptMsgQGetParamType0(message, &p, &n) != 0)
        return -1;
    copy_part(p, n, data, length);
    return 0;
}

int ptMsgQReadParamType1(const u8 *message, u32 *value, u8 *data, u16 *length)
{
    const u8 *p;
    u16 n;
    if (ptMsgQGetParamType1(message, value, &p, &n) != 0)
        return -1;
    copy_part(p, n, data, length);
    return 0;
}

// Does not look at the header length; the caller must know from the message code that 16 bytes are
// present.
int ptMsgQReadParamType2(const u8 *message, u32 *a, u32 *b, u32 *c)
{
    if (!message)
        return -1;
    if (a)
        *a = get_host32(message + 4);
    if (b)
        *b = get_host32(message + 8);
    if (c)
        *c = get_host32(message + 12);
    return 0;
}

int ptMsgQReadParamType3(const u8 *message, u32 *sub, u8 *part1, u16 *len1, u8 *part2,
                         u16 *len2)
{
    const u8 *p1, *p2;
    u16 a, b;
    if (ptMsgQGetParamType3(message, sub, &p1, &a, &p2, &b) != 0)
        return -1;
    copy_part(p1, a, part1, len1);
    copy_part(p2, b, part2, len2);
    return 0;
}

int ptMsgQReadParamType4(const u8 *message, u32 *a, u32 *b, u8 *data, u16 *length)
{
    const u8 *p;
    u16 n;
    if (ptMsgQGetParamType4(message, a, b, &p, &n) != 0)
        return -1;
    copy_part(p, n, data, length);
    return 0;
}

int ptMsgQGetParamType0(const u8 *message, const u8 **data, u16 *length)
{
    if (!message)
        return -1;
    u16 n = get_u16be(message + 2);
    if (n > PT_MSGQ_MAX_PARAM)
        return -1;
    // An empty part yields a null pointer rather than one just past the header.
    if (data)
        *data = n ? message + 4 : nullptr;
    if (length)
        *length = n;
    return 0;
}

int ptMsgQGetParamType1(const u8 *message, u32 *value, const u8 **data, u16 *length)
{
    if (!message)
        return -1;
    u16 plen = get_u16be(message + 2);
    if (plen > PT_MSGQ_MAX_PARAM)
        return -1;
    // Without the floor, a parameter length of 3 would turn into 65535 data bytes.
    u16 n = plen >= 4 ? (u16)(plen - 4) : 0;
    if (value)
        *value = get_host32(message + 4);
    if (data)
        *data = n ? message + 8 : nullptr;
    if (length)
        *length = n;
    return 0;
}

// Three plain values leave nothing to point at, so Get and Read are the same here.
int ptMsgQGetParamType2(const u8 *message, u32 *a, u32 *b, u32 *c)
{
    return ptMsgQReadParamType2(message, a, b, c);
}

int ptMsgQGetParamType3(const u8 *message, u32 *sub, const u8 **part1, u16 *len1,
                        const u8 **part2, u16 *len2)
{
    // The layout check runs before any output is written, so a refused message leaves the caller's
    // variables alone.
    u16 a, b;
    if (!message || !type3_layout(message, &a, &b))
        return -1;
    if (sub)
        *sub = get_host32(message + 4);
    if (part1)
        *part1 = a ? message + 12 : nullptr;
    if (len1)
        *len1 = a;
    if (part2)
        *part2 = b ? message + 16 + a : nullptr;
    if (len2)
        *len2 = b;
    return 0;
}

int ptMsgQGetParamType4(const u8 *message, u32 *a, u32 *b, const u8 **data, u16 *length)
{
    u16 n;
    if (!message || !type4_layout(message, &n))
        return -1;
    if (a)
        *a = get_host32(message + 4);
    if (b)
        *b = get_host32(message + 8);
    if (data)
        *data = n ? message + 16 : nullptr;
    if (length)
        *length = n;
    return 0;
}

// The message is built on the stack; the send copies it, so nothing has to outlive this call. The
// header carries the length that ptMsgQSendPrio reads back.
int ptMsgQSendType0Msg(i32 handle, u8 sender, u8 code, const void *data, u32 length)
{
    PtMsgQMsg m;
    if (ptMsgQWriteHeaderAll(m.b, sender, code, length) != 0 ||
        ptMsgQWriteParamType0(m.b, data, length) == 0)
        return -1;
    return ptMsgQSend(handle, m.b);
}

int ptMsgQSendType1Msg(i32 handle, u8 sender, u8 code, u32 value, const void *data,
                       u32 length)
{
    PtMsgQMsg m;
    // The header length counts the 4-byte value as well as the data.
    if (ptMsgQWriteHeaderAll(m.b, sender, code, length + 4) != 0 ||
        ptMsgQWriteParamType1(m.b, value, data, length) == 0)
        return -1;
    return ptMsgQSend(handle, m.b);
}

int ptMsgQSendType2Msg(i32 handle, u8 sender, u8 code, u32 a, u32 b, u32 c)
{
    PtMsgQMsg m;
    if (ptMsgQWriteHeaderAll(m.b, sender, code, 12) != 0)
        return -1;
    ptMsgQWriteParamType2(m.b, a, b, c);
    return ptMsgQSend(handle, m.b);
}

int ptMsgQSendType3Msg(i32 handle, u8 sender, u8 code, u32 sub, const void *part1,
                       u32 len1, const void *part2, u32 len2)
{
    PtMsgQMsg m;
    // Each length is checked alone first, because the sum could wrap: len1 of 0xFFFFFFF8 with len2
    // of 0 would make 12 + len1 + len2 equal 4 and pass the header check.
    if (len1 > PT_MSGQ_MAX_PARAM || len2 > PT_MSGQ_MAX_PARAM ||
        ptMsgQWriteHeaderAll(m.b, sender, code, 12 + len1 + len2) != 0 ||
        ptMsgQWriteParamType3(m.b, sub, part1, len1, part2, len2) == 0)
        return -1;
    return ptMsgQSend(handle, m.b);
}

int ptMsgQSendType4Msg(i32 handle, u8 sender, u8 code, u32 a, u32 b, const void *data,
                       u32 length)
{
    PtMsgQMsg m;
    // The same guard against wrapping as in type3, applied before 12 is added.
    if (length > PT_MSGQ_MAX_PARAM || ptMsgQWriteHeaderAll(m.b, sender, code, 12 + length) != 0 ||
        ptMsgQWriteParamType4(m.b, a, b, data, length) == 0)
        return -1;
    return ptMsgQSend(handle, m.b);
}

int ptMsgQSendMPPPEvtMC(i32 handle, u8 sender, const void *data, u32 length)
{
    u8 addr[16];
    u32 alen = ptPktTxMakeAddrInfoMC(addr);
    // The address block goes first and the event data second, each with its own length, so a
    // receiver can separate them with ptMsgQGetParamType3.
    return ptMsgQSendType3Msg(handle, sender, MPPPEvt, 3, addr, alen, data, length);
}

// POSIX-shaped queue calls over SysV message queues. Every send and receive
// is non-blocking whatever the open flags say; priority p travels as SysV
// message type 32 - p, so a receive of type -32 takes the highest priority
// first and the oldest first among equals.
#include "control/ptstack/mqemu.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>

const char g_MsgName[PT_MQ_NAMES][PT_MQ_NAME_LEN] = {
    "/msg/appmain", "/msg/appsub1", "/msg/appsub2",
    "/msg/prottx",  "/msg/prottmr", "/msg/protrx",
};

static PtMqMutex g_Mutex[PT_MQ_NAMES] = {
    {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP, -1, 1},
    {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP, -1, 1},
    {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP, -1, 1},
    {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP, -1, 1},
    {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP, -1, 1},
    {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP, -1, 1},
};

namespace {

struct SysvMsg {
    long mtype;
    u8 mtext[PT_MQ_RCV_BUF];
};

// A queue that is gone (or never was) answers EINVAL or EIDRM; the send and
// receive calls learn it from their own system call instead of asking first,
// which saves a call on every poll.
bool queue_gone(int err) { return err == EINVAL || err == EIDRM; }

} // namespace

int get_msg_index(const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < PT_MQ_NAMES; i++)
        if (std::strncmp(name, g_MsgName[i], PT_MQ_NAME_LEN) == 0)
            return i;
    return -1;
}

int get_msg_key(const char *name)
{
    int i = get_msg_index(name);
    return i < 0 ? -1 : PT_MQ_KEY_BASE + i;
}

int get_msg_id(const char *name)
{
    int i = get_msg_index(name);
    return i < 0 ? -1 : g_Mutex[i].id;
}

// The first mutex of a name is kept: every open of that name happens at
// start-up, and a queue already in use must keep the lock its users hold.
int create_mq_mutex(int index, int id)
{
    if (index < 0 || index >= PT_MQ_NAMES)
        return -1;
    PtMqMutex &m = g_Mutex[index];
    if (!m.made) {
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
        int rc = pthread_mutex_init(&m.mutex, &a);
        pthread_mutexattr_destroy(&a);
        if (rc != 0)
            return -1;
        m.made = 1;
    }
    __atomic_store_n(&m.id, id, __ATOMIC_RELEASE);
    return 0;
}

int delete_mq_mutex(int index)
{
    if (index < 0 || index >= PT_MQ_NAMES)
        return -1;
    g_Mutex[index].id = -1;
    return 0;
}

pthread_mutex_t *get_mptr_of_mutex(int id)
{
    if (id < 0)
        return nullptr;
    for (auto &m : g_Mutex)
        if (__atomic_load_n(&m.id, __ATOMIC_ACQUIRE) == id && m.made)
            return &m.mutex;
    return nullptr;
}

int get_index_of_mutex(int id)
{
    if (id < 0)
        return -1;
    for (int i = 0; i < PT_MQ_NAMES; i++)
        if (g_Mutex[i].id == id)
            return i;
    return -1;
}

int InitMqMutex()
{
    for (auto &m : g_Mutex)
        m.id = -1;
    return 0;
}

int mq_open(const char *name, int flags, int mode, const PtMqAttr *attributes)
{
    int index = get_msg_index(name);
    if (index < 0) {
        std::printf("Error1 : mq_open(invalid key or name)\n");
        return -1;
    }
    u32 qbytes = PT_MQ_DEF_QBYTES;
    if (attributes && attributes->mq_msgsize > 0 && attributes->mq_maxmsg > 0 &&
        attributes->mq_msgsize <= (long)PT_MQ_RCV_BUF &&
        (u64)attributes->mq_maxmsg * (u64)attributes->mq_msgsize <= PT_MQ_MAX_QBYTES)
        qbytes = (u32)(attributes->mq_maxmsg * attributes->mq_msgsize);

    int id = msgget((key_t)(PT_MQ_KEY_BASE + index), IPC_CREAT | PT_MQ_MODE);
    if (id < 0) {
        std::printf("Error2 : mq_open(%s)\n", name);
        return -1;
    }
    struct msqid_ds ds;
    if (msgctl(id, IPC_STAT, &ds) == 0) {
        ds.msg_qbytes = qbytes;
        // Raising the capacity above the system default needs privilege;
        // the queue works with the capacity it has when that is refused.
        msgctl(id, IPC_SET, &ds);
    }
    if (create_mq_mutex(index, id) != 0) {
        std::printf("Error3 : mq_open(mutex)\n");
        return -1;
    }
    return id;
}

int mq_send(int id, const u8 *data, u32 length, u32 priority)
{
    if (id < 0) {
        std::printf("Error0 : mq_send(%d)\n", id);
        return -1;
    }
    pthread_mutex_t *mx = get_mptr_of_mutex(id);
    if (!mx || priority > 31 || !data || length == 0 || length > PT_MQ_RCV_BUF) {
        std::printf("Error1 : mq_send(%d)\n", id);
        return -1;
    }
    SysvMsg m;
    m.mtype = 32 - (long)priority;
    std::memcpy(m.mtext, data, length);
    pthread_mutex_lock(mx);
    int rc = msgsnd(id, &m, length, IPC_NOWAIT);
    int err = errno;
    pthread_mutex_unlock(mx);
    if (rc != 0 && queue_gone(err))
        std::printf("Error0 : mq_send(%d)\n", id);
    // EAGAIN: the queue is full (its reader is behind), else it is gone.
    if (rc != 0)
        errno = err;
    return rc == 0 ? 0 : -1;
}

int mq_room(int id)
{
    struct msqid_ds ds;
    if (id < 0 || msgctl(id, IPC_STAT, &ds) != 0)
        return -1;
    return ds.msg_cbytes >= ds.msg_qbytes ? 0 : (int)(ds.msg_qbytes - ds.msg_cbytes);
}

int mq_receive(int id, u8 *buffer, u32 size, u32 *priority)
{
    if (id < 0) {
        std::printf("Error0 : mq_receive(%d)\n", id);
        return -1;
    }
    pthread_mutex_t *mx = get_mptr_of_mutex(id);
    if (!buffer || !mx) {
        std::printf("Error1 : mq_receive(%d)\n", id);
        return -1;
    }
    SysvMsg m;
    pthread_mutex_lock(mx);
    ssize_t n = msgrcv(id, &m, sizeof m.mtext, -32, IPC_NOWAIT | MSG_NOERROR);
    int err = errno;
    pthread_mutex_unlock(mx);
    if (n < 0) {
        if (queue_gone(err)) {
            std::printf("Error0 : mq_receive(%d)\n", id);
            errno = err;
        }
        return -1;
    }
    // Never copy past the caller's buffer, whatever a queue holds.
    u32 take = (u32)n < size ? (u32)n : size;
    std::memcpy(buffer, m.mtext, take);
    if (priority)
        *priority = (u32)(32 - m.mtype);
    return (int)take;
}

// The wait holds no lock: the kernel takes the message whole, and a lock
// held while waiting would hold back every sender of the queue.
int mq_receive_wait(int id, u8 *buffer, u32 size, u32 *priority)
{
    if (id < 0 || !buffer)
        return -1;
    SysvMsg m;
    ssize_t n;
    do
        n = msgrcv(id, &m, sizeof m.mtext, -32, MSG_NOERROR);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    u32 take = (u32)n < size ? (u32)n : size;
    std::memcpy(buffer, m.mtext, take);
    if (priority)
        *priority = (u32)(32 - m.mtype);
    return (int)take;
}

int mq_getattr(int id, PtMqAttr *attributes)
{
    struct msqid_ds ds;
    int rc = msgctl(id, IPC_STAT, &ds);
    if (rc == 0 && attributes)
        attributes->mq_curmsgs = (long)ds.msg_qnum;
    return rc;
}

int mq_setattr(int id, const PtMqAttr *newAttributes, PtMqAttr *oldAttributes)
{
    struct msqid_ds ds;
    int rc = msgctl(id, IPC_STAT, &ds);
    if (rc != 0)
        return rc;
    if (oldAttributes)
        oldAttributes->mq_curmsgs = (long)ds.msg_qnum;
    if (newAttributes && newAttributes->mq_maxmsg > 0 && newAttributes->mq_msgsize > 0) {
        ds.msg_qbytes = (msglen_t)(newAttributes->mq_maxmsg * newAttributes->mq_msgsize);
        rc = msgctl(id, IPC_SET, &ds);
    }
    return rc;
}

// Queues live until the board reboots: closing and unlinking do nothing.
int mq_close(int) { return -1; }
int mq_unlink(const char *) { return -1; }
int mq_destroy(const char *) { return -1; }

int call_mq_open(const char *name, int nonBlocking, long maxmsg, long msgsize)
{
    PtMqAttr a = {0, maxmsg, msgsize, 0};
    int flags = O_RDWR | O_CREAT | (nonBlocking ? O_NONBLOCK : 0);
    return mq_open(name, flags, PT_MQ_MODE, &a);
}

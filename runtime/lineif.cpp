#include "runtime/lineif.h"

#include "runtime/comm.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <mutex>
#include <unistd.h>

static li_print_driver g_PrnDrv[LI_DRIVERS];

li_print_driver &li_print_driver_at(u32 d) { return g_PrnDrv[d]; }
static li_input_driver g_InpDrv[LI_DRIVERS];
static i32 piUdpTrc = -1;
static long piTypeUdpTrc = 0;
static i32 gUdpTrc[2] = {0, -1};

static sem_t smPrn;
static sem_t smInp;
static pthread_once_t g_prnMutexOnce = PTHREAD_ONCE_INIT;

static constexpr u32 kHdr = sizeof(long);   // the message type word
static constexpr u32 kDrainPerPass = 7;
static constexpr u32 kMaxText = LI_MAX_TEXT;

// Readers waiting for a typed character and writers waiting for room on a
// print queue sleep on these; the line monitor wakes them only while
// someone waits, so its passes cost nothing extra otherwise.
namespace {
struct li_waitpoint {
    std::mutex mutex;
    std::condition_variable cond;
    std::atomic<int> waiters{0};

    void wake()
    {
        if (waiters.load() == 0)
            return;
        { std::lock_guard<std::mutex> g(mutex); }
        cond.notify_all();
    }
};
// Never destroyed: threads may still wait on them while the process exits.
li_waitpoint &li_inputWait = *new li_waitpoint;
li_waitpoint &li_roomWait = *new li_waitpoint;
} // namespace

// One message as msgsnd/msgrcv see it.
struct li_msg {
    long type;
    u8 text[LI_MAX_TEXT];
};

static void sem_lock(sem_t *s)
{
    while (sem_wait(s) != 0 && errno == EINTR) {
    }
}

static void li_PrintMutexInit() { sem_init(&smPrn, 0, 1); }
static void li_PrintMutexLock() { sem_lock(&smPrn); }
static void li_PrintMutexUnlock() { sem_post(&smPrn); }
static void li_GetMutexInit() { sem_init(&smInp, 0, 1); }
static void li_GetMutexLock() { sem_lock(&smInp); }
static void li_GetMutexUnlock() { sem_post(&smInp); }

// The drivers' mutexes are made once and live as long as the process, so a
// put racing a close never finds a destroyed mutex.
static void make_driver_mutexes()
{
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    for (auto &d : g_PrnDrv)
        pthread_mutex_init(&d.mutex, &a);
    pthread_mutexattr_destroy(&a);
}

// A queue left over from an earlier run, or made by someone else, is never
// reused: it may hold stale text or be writable by other users.
int li_CreateQueue(u32 capacity)
{
    key_t key = static_cast<key_t>(seed_genMsgKey());
    int q = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    if (q < 0 && errno == EEXIST) {
        int old = msgget(key, 0);
        if (old >= 0)
            msgctl(old, IPC_RMID, nullptr);
        q = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    }
    if (q < 0)
        return -1;
    msqid_ds ds;
    if (msgctl(q, IPC_STAT, &ds) == 0) {
        ds.msg_qbytes = capacity;
        msgctl(q, IPC_SET, &ds);
    }
    return q;
}

// A driver's queue and the buffer whose first word is the queue's message
// type; false, with neither kept, when one cannot be had.
static bool li_TakeQueue(u32 capacity, u32 buffer_bytes, i32 *queue, u8 **buffer, long *type)
{
    int q = li_CreateQueue(capacity);
    auto *buf = static_cast<u8 *>(std::malloc(buffer_bytes));
    if (q < 0 || !buf) {
        if (q >= 0)
            msgctl(q, IPC_RMID, nullptr);
        std::free(buf);
        return false;
    }
    *queue = q;
    *buffer = buf;
    *type = static_cast<long>(seed_genMsgType());
    std::memcpy(buf, type, kHdr);
    return true;
}

// A driver's queue and buffer let go.
static void li_DropQueue(i32 *queue, u8 **buffer)
{
    msgctl(*queue, IPC_RMID, nullptr);
    *queue = -1;
    std::free(*buffer);
    *buffer = nullptr;
}

// ---- print drivers ---------------------------------------------------------

long LI_PrnInitialize(u32)
{
    pthread_once(&g_prnMutexOnce, make_driver_mutexes);
    for (auto &d : g_PrnDrv) {
        d.line = -1;
        d.backup = -1;
        d.put = 0;
        d.drain = 0;
        d.blocking = 0;
        d.size = 0;
        d.queue = -1;
        d.type = 0;
        d.buffer = nullptr;
    }
    piUdpTrc = li_CreateQueue(160);
    piTypeUdpTrc = static_cast<long>(seed_genMsgType());
    gUdpTrc[0] = 0;
    gUdpTrc[1] = -1;
    li_PrintMutexInit();
    return piTypeUdpTrc;
}

int LI_OpenPrint(u32 driver, u32 line, u32 size, u32 blocking)
{
    if (driver >= LI_DRIVERS)
        return -1;
    pthread_once(&g_prnMutexOnce, make_driver_mutexes);
    li_PrintMutexLock();
    li_print_driver &d = g_PrnDrv[driver];
    int r = -1;
    if (d.line == -1) {
        i32 q;
        u8 *buf;
        long type;
        if (li_TakeQueue(size, size + kHdr, &q, &buf, &type)) {
            pthread_mutex_lock(&d.mutex);
            d.queue = q;
            d.buffer = buf;
            d.size = size;
            d.type = type;
            d.queued = 0;
            d.backup = -1;
            d.put = 1;
            d.drain = 1;
            d.blocking = static_cast<u8>(blocking & 0xFF);
            d.line = static_cast<i32>(line);
            pthread_mutex_unlock(&d.mutex);
            r = 0;
        }
    }
    li_PrintMutexUnlock();
    g_LineWake.ring();
    return r;
}

void LI_ClosePrint(u32 driver)
{
    if (driver >= LI_DRIVERS)
        return;
    li_PrintMutexLock();
    li_print_driver &d = g_PrnDrv[driver];
    if (d.line != -1) {
        pthread_mutex_lock(&d.mutex);
        d.line = -1;
        d.backup = -1;
        d.put = 0;
        d.drain = 0;
        li_DropQueue(&d.queue, &d.buffer);
        d.size = 0;
        pthread_mutex_unlock(&d.mutex);
    }
    li_PrintMutexUnlock();
}

int LI_GetPrintLine(u32 driver)
{
    if (driver >= LI_DRIVERS)
        return -1;
    return g_PrnDrv[driver].line;
}

int LI_ChangePrintLine(u32 driver, u32 line)
{
    if (driver >= LI_DRIVERS)
        return -1;
    li_PrintMutexLock();
    li_print_driver &d = g_PrnDrv[driver];
    int old = d.line;
    if (old != -1) {
        d.backup = old;
        d.line = static_cast<i32>(line);
    }
    li_PrintMutexUnlock();
    g_LineWake.ring();
    return old;
}

void LI_ChangeAllPrintLine(u32 line)
{
    if (line > 9)
        return;
    li_PrintMutexLock();
    for (auto &d : g_PrnDrv) {
        int old = d.line;
        if (old != -1) {
            d.backup = old;
            d.line = static_cast<i32>(line);
        }
    }
    li_PrintMutexUnlock();
    g_LineWake.ring();
}

void LI_RecoverBackupPrintLine()
{
    li_PrintMutexLock();
    for (auto &d : g_PrnDrv) {
        int b = d.backup;
        if (b != -1) {
            if (d.line != -1)
                d.line = b;
            d.backup = -1;
        }
    }
    li_PrintMutexUnlock();
    g_LineWake.ring();
}

static void apply_flag(std::atomic<u8> &flag, u32 value, u32 mode)
{
    if (mode == 0)
        flag = static_cast<u8>(flag | (value & 0xFF));
    else if (mode == 1)
        flag = static_cast<u8>(flag & (value & 0xFF));
}

void LI_ChangePrintState(u32 driver, u32 drain, u32 put, u32 blocking, u32 mode)
{
    if (driver >= LI_DRIVERS)
        return;
    li_PrintMutexLock();
    li_print_driver &d = g_PrnDrv[driver];
    if (d.line != -1) {
        apply_flag(d.drain, drain, mode);
        apply_flag(d.put, put, mode);
        apply_flag(d.blocking, blocking, mode);
    }
    li_PrintMutexUnlock();
    g_LineWake.ring();
}

static void set_drain_on_line(u32 line, u32 except_driver, u8 on)
{
    li_PrintMutexLock();
    for (u32 i = 0; i < LI_DRIVERS; i++) {
        li_print_driver &d = g_PrnDrv[i];
        if (i != except_driver && d.line != -1 && d.line == static_cast<i32>(line))
            d.drain = on;
    }
    li_PrintMutexUnlock();
    g_LineWake.ring();
}

void LI_DisablePrintLine(u32 line, u32 except_driver) { set_drain_on_line(line, except_driver, 0); }
void LI_EnablePrintLine(u32 line, u32 except_driver) { set_drain_on_line(line, except_driver, 1); }

// A text cut to fit ends visibly in "~" and a new line.
static void mark_cut(u8 *text, u32 length)
{
    text[length - 3] = '~';
    text[length - 2] = '\n';
    text[length - 1] = '\r';
}

int LI_PutStringPrn(u32 driver, const void *data, u32 length)
{
    if (driver >= LI_DRIVERS || length == 0 || !data)
        return 0;
    li_print_driver &d = g_PrnDrv[driver];
    if (d.line == -1)
        return 0;
    pthread_mutex_lock(&d.mutex);
    int r = 0;
    if (d.put && d.buffer) {
        u8 *text = d.buffer + kHdr;
        u32 limit = d.size < kMaxText ? d.size : kMaxText;
        bool cut = false;
        if (length > limit) {
            length = limit;
            cut = true;
        }
        std::memcpy(text, data, length);
        msqid_ds ds;
        // A text that fits goes in at once; only a full queue costs the look
        // at its room that decides the cut.
        if (!cut && msgsnd(d.queue, d.buffer, length, IPC_NOWAIT) == 0) {
            r = static_cast<int>(length);
            d.queued.fetch_add(1);
            g_LineWake.ring();
        } else if (msgctl(d.queue, IPC_STAT, &ds) == 0) {
            u32 room = ds.msg_qbytes > ds.msg_cbytes ? static_cast<u32>(ds.msg_qbytes - ds.msg_cbytes) : 0;
            bool fits = true;
            if (room < length) {
                if (room < 3) {
                    fits = false;
                } else {
                    length = room;
                    cut = true;
                }
            }
            if (fits) {
                if (cut && length >= 3)
                    mark_cut(text, length);
                if (msgsnd(d.queue, d.buffer, length, IPC_NOWAIT) == 0) {
                    r = static_cast<int>(length);
                    d.queued.fetch_add(1);
                    g_LineWake.ring();
                }
            }
        }
    }
    pthread_mutex_unlock(&d.mutex);
    return r;
}

// Character puts use a message of their own, so a put that waits for room
// never holds the driver's buffer or mutex against the string puts.
int LI_PutCharPrn(u32 driver, u32 character)
{
    if (driver >= LI_DRIVERS)
        return -1;
    li_print_driver &d = g_PrnDrv[driver];
    if (d.line == -1)
        return -1;
    if (!d.put)
        return 0;
    struct {
        long type;
        u8 c;
    } m{d.type, static_cast<u8>(character)};
    int flags = d.blocking ? 0 : IPC_NOWAIT;
    int rc;
    do {
        rc = msgsnd(d.queue, &m, 1, flags);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        std::fputs("------- error\n\r", stdout);
        return 0;
    }
    d.queued.fetch_add(1);
    g_LineWake.ring();
    return 1;
}

int LI_GetStringPrn(u32 driver, void *out)
{
    if (driver >= LI_DRIVERS)
        return -1;
    li_print_driver &d = g_PrnDrv[driver];
    if (d.line == -1)
        return -1;
    if (!d.drain || d.queued.load() == 0)
        return 0;
    li_msg m;
    ssize_t n = msgrcv(d.queue, &m, LI_MAX_TEXT, d.type, IPC_NOWAIT | MSG_NOERROR);
    // Taken, or counted but not there (someone else took it): either way
    // one fewer to look for.
    if (n >= 0 || errno == ENOMSG)
        d.queued.fetch_sub(1);
    if (n < 1)
        return 0;
    li_roomWait.wake();
    std::memcpy(out, m.text, static_cast<size_t>(n));
    return static_cast<int>(n);
}

static bool li_drainFull;   // the last pass took its most of some driver

bool LI_PrintBacklog() { return li_drainFull; }

int LI_PrintAll()
{
    LI_PrintUdpTraceEvt();
    // The line monitor is the only drainer. What a pass drains of one
    // driver goes to its line in one write: an answer leaves whole instead
    // of as a run of small segments.
    static u8 text[kDrainPerPass * LI_MAX_TEXT];
    int wrote = 0;
    li_drainFull = false;
    for (u32 i = 0; i < LI_DRIVERS; i++) {
        li_print_driver &d = g_PrnDrv[i];
        if (d.line == -1)
            continue;
        u32 held = 0;
        int held_line = -1;
        u32 k = 0;
        for (; k < kDrainPerPass; k++) {
            int line = d.line;
            if (held && line != held_line) {
                COMM_Put_String(static_cast<u32>(held_line), text, held);
                held = 0;
            }
            int n = LI_GetStringPrn(i, text + held);
            if (n <= 0)
                break;
            LI_PrintUdpTraceData(i, text + held, static_cast<u32>(n));
            if (line >= 0) {
                held += static_cast<u32>(n);
                held_line = line;
            }
            wrote = 1;
        }
        if (held)
            COMM_Put_String(static_cast<u32>(held_line), text, held);
        if (k == kDrainPerPass)
            li_drainFull = true;
    }
    return wrote;
}

// ---- input drivers ---------------------------------------------------------

void LI_InpInitialize(u32)
{
    for (auto &d : g_InpDrv) {
        d.line = -2;
        d.backup = -2;
        d.put = 0;
        d.get = 0;
        d.blocking = 0;
        d.lock = 0;
        d.size = 0;
        d.queue = -1;
        d.type = 0;
        d.buffer = nullptr;
    }
    li_GetMutexInit();
}

// True when another open input driver on the line queues its characters.
static bool li_CheckInpId(u32 self, i32 line)
{
    for (u32 i = 0; i < LI_DRIVERS; i++) {
        const li_input_driver &d = g_InpDrv[i];
        if (i != self && d.line != -2 && d.line == line && d.put)
            return true;
    }
    return false;
}

int LI_OpenInput(u32 driver, u32 line, u32 size, u32 blocking)
{
    if (driver >= LI_DRIVERS)
        return -1;
    li_GetMutexLock();
    li_input_driver &d = g_InpDrv[driver];
    int r = -1;
    if (d.line == -2 && !li_CheckInpId(driver, static_cast<i32>(line))) {
        i32 q;
        u8 *buf;
        long type;
        if (li_TakeQueue(size, LI_INPUT_BUFFER, &q, &buf, &type)) {
            d.queue = q;
            d.buffer = buf;
            d.size = size;
            d.type = type;
            d.backup = -2;
            d.put = 1;
            d.get = 1;
            d.blocking = static_cast<u8>(blocking & 0xFF);
            d.lock = 0;
            d.line = static_cast<i32>(line);
            d.moves++;
            r = 0;
        }
    }
    li_GetMutexUnlock();
    g_LineWake.ring();
    return r;
}

void LI_CloseInput(u32 driver)
{
    if (driver >= LI_DRIVERS)
        return;
    li_GetMutexLock();
    li_input_driver &d = g_InpDrv[driver];
    if (d.line != -2) {
        d.line = -2;
        d.backup = -2;
        d.put = 0;
        d.get = 0;
        d.lock = 0;
        d.moves++;
        li_DropQueue(&d.queue, &d.buffer);
        d.size = 0;
    }
    li_GetMutexUnlock();
    li_inputWait.wake();
}

int LI_GetIputLine(u32 driver)
{
    if (driver >= LI_DRIVERS)
        return -2;
    return g_InpDrv[driver].line;
}

int LI_ChangeIputLine(u32 driver, u32 line)
{
    if (driver >= LI_DRIVERS)
        return -2;
    li_GetMutexLock();
    li_input_driver &d = g_InpDrv[driver];
    int r;
    if (li_CheckInpId(driver, static_cast<i32>(line))) {
        r = -1;
    } else if (d.line == -2) {
        r = -2;
    } else {
        r = d.line;
        d.backup = r;
        d.line = static_cast<i32>(line);
        if (r != static_cast<i32>(line))
            d.moves++;
    }
    li_GetMutexUnlock();
    g_LineWake.ring();
    // A reader of the old line stops waiting: its line is gone.
    li_inputWait.wake();
    return r;
}

u32 LI_InputBinding(u32 driver)
{
    if (driver >= LI_DRIVERS)
        return 0;
    return g_InpDrv[driver].moves.load();
}

void LI_ChangeInputState(u32 driver, u32 get, u32 put, u32 blocking, u32 mode)
{
    if (driver >= LI_DRIVERS)
        return;
    li_GetMutexLock();
    li_input_driver &d = g_InpDrv[driver];
    if (d.line != -2) {
        apply_flag(d.get, get, mode);
        apply_flag(d.put, put, mode);
        apply_flag(d.blocking, blocking, mode);
    }
    li_GetMutexUnlock();
    g_LineWake.ring();
}

int LI_LockInputLine(u32 driver)
{
    if (driver >= LI_DRIVERS)
        return -1;
    li_input_driver &d = g_InpDrv[driver];
    if (d.line == -2)
        return -1;
    for (u32 i = 0; i < LI_DRIVERS; i++) {
        const li_input_driver &o = g_InpDrv[i];
        if (i != driver && o.line != -2 && o.line == d.line && o.lock)
            return -1;
    }
    d.lock = 1;
    return 0;
}

int LI_UnlockInputLine(u32 driver)
{
    if (driver >= LI_DRIVERS || g_InpDrv[driver].line == -2)
        return -1;
    g_InpDrv[driver].lock = 0;
    return 0;
}

int LI_GetInputMode(u32 driver)
{
    if (driver >= LI_DRIVERS || g_InpDrv[driver].line == -2)
        return -1;
    return g_InpDrv[driver].lock;
}

// Runs on the line monitor, which must never wait: with the type-ahead
// queue full a further character is dropped.
int LI_PutCharInput(u32 driver)
{
    if (driver >= LI_DRIVERS)
        return 0;
    li_input_driver &d = g_InpDrv[driver];
    int line = d.line;
    if (line == -2)
        return -2;
    if (line < 0)
        return 0;
    u8 c;
    if (COMM_Get_Char(static_cast<u32>(line), &c) != 1 || !d.put)
        return 0;
    struct {
        long type;
        u8 c;
    } m{d.type, c};
    if (msgsnd(d.queue, &m, 1, IPC_NOWAIT) != 0)
        return 0;
    li_inputWait.wake();
    return 1;
}

void LI_PutCharAll()
{
    for (u32 i = 0; i < LI_DRIVERS; i++)
        if (g_InpDrv[i].line != -2)
            LI_PutCharInput(i);
}

int LI_GetCharInput(u32 driver, u8 *out)
{
    if (driver >= LI_DRIVERS)
        return -1;
    li_input_driver &d = g_InpDrv[driver];
    if (d.line == -2)
        return -2;
    if (!d.get)
        return -1;
    struct {
        long type;
        u8 c[LI_INPUT_BUFFER - 4];
    } m;
    ssize_t n = msgrcv(d.queue, &m, sizeof m.c, d.type, IPC_NOWAIT | MSG_NOERROR);
    if (n != 1)
        return -1;
    *out = m.c[0];
    return 0;
}

int LI_WaitCharInput(u32 driver, u8 *out, i32 wait_ms)
{
    int r = LI_GetCharInput(driver, out);
    if (r != -1 || wait_ms == 0)
        return r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms < 0 ? 0 : wait_ms);
    const u32 bound = LI_InputBinding(driver);
    std::unique_lock<std::mutex> g(li_inputWait.mutex);
    li_inputWait.waiters++;
    for (;;) {
        r = LI_GetCharInput(driver, out);
        if (r != -1 || LI_InputBinding(driver) != bound)
            break;
        if (wait_ms < 0) {
            li_inputWait.cond.wait(g);
        } else if (li_inputWait.cond.wait_until(g, deadline) == std::cv_status::timeout) {
            r = LI_GetCharInput(driver, out);
            break;
        }
    }
    li_inputWait.waiters--;
    return r;
}

// The check of the binding and the take are one step under the input-table
// lock: the line monitor moves a driver under that lock and only then reads
// the new line into it, so a character taken while the binding is still
// bound came from the bound line, and one that came from the new line is
// left in the queue for the reader of that line.
int LI_GetCharInputOn(u32 driver, u32 bound, u8 *out)
{
    if (driver >= LI_DRIVERS)
        return -1;
    li_GetMutexLock();
    int r = LI_InputBinding(driver) != bound ? LI_MOVED : LI_GetCharInput(driver, out);
    li_GetMutexUnlock();
    return r;
}

int LI_WaitCharInputOn(u32 driver, u32 bound, u8 *out, i32 wait_ms)
{
    int r = LI_GetCharInputOn(driver, bound, out);
    if (r != -1 || wait_ms == 0)
        return r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms < 0 ? 0 : wait_ms);
    std::unique_lock<std::mutex> g(li_inputWait.mutex);
    li_inputWait.waiters++;
    for (;;) {
        r = LI_GetCharInputOn(driver, bound, out);
        if (r != -1)
            break;
        if (wait_ms < 0) {
            li_inputWait.cond.wait(g);
        } else if (li_inputWait.cond.wait_until(g, deadline) == std::cv_status::timeout) {
            r = LI_GetCharInputOn(driver, bound, out);
            break;
        }
    }
    li_inputWait.waiters--;
    return r;
}

void LI_ResetInputOn(u32 driver, u32 bound)
{
    if (driver >= LI_DRIVERS)
        return;
    li_GetMutexLock();
    if (LI_InputBinding(driver) == bound)
        LI_ResetInput(driver);
    li_GetMutexUnlock();
}

// Room for length bytes on the driver's queue, as LI_PutStringPrn counts it.
static bool li_HasRoom(const li_print_driver &d, u32 length)
{
    msqid_ds ds;
    if (d.line == -1 || msgctl(d.queue, IPC_STAT, &ds) != 0)
        return true;   // let the put report the closed driver
    if (!d.drain)
        return true;   // nobody drains it now: waiting would only delay
    return ds.msg_qbytes > ds.msg_cbytes && ds.msg_qbytes - ds.msg_cbytes >= length &&
           ds.msg_qbytes > ds.msg_qnum;
}

int LI_PutStringPrnWait(u32 driver, const void *data, u32 length, u32 wait_ms)
{
    if (driver >= LI_DRIVERS)
        return 0;
    li_print_driver &d = g_PrnDrv[driver];
    u32 need = length < kMaxText ? length : kMaxText;
    if (!li_HasRoom(d, need)) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        std::unique_lock<std::mutex> g(li_roomWait.mutex);
        li_roomWait.waiters++;
        while (!li_HasRoom(d, need) &&
               li_roomWait.cond.wait_until(g, deadline) != std::cv_status::timeout) {
        }
        li_roomWait.waiters--;
    }
    return LI_PutStringPrn(driver, data, length);
}

void LI_ResetInput(u32 driver)
{
    if (driver >= LI_DRIVERS || g_InpDrv[driver].line == -2)
        return;
    li_input_driver &d = g_InpDrv[driver];
    struct {
        long type;
        u8 c[LI_INPUT_BUFFER - 4];
    } m;
    while (msgrcv(d.queue, &m, sizeof m.c, d.type, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
}

void UL_OpenLineDefault()
{
    LI_OpenPrint(0, 0, 16384, 1);
    LI_OpenPrint(1, 0, 32768, 1);
    LI_OpenPrint(2, 0, 16384, 1);
    LI_OpenPrint(3, 0, 32768, 1);
    LI_OpenInput(0, 0, 1024, 1);
}

void LI_PrintUdpTraceData(u32, const void *, u32) {}
void LI_PrintUdpTraceEvt() {}
int LI_PrintInitUdpTrace() { return 0; }
int LI_PrintSetupUdpTrace(u32, u32) { return 0; }
int LI_PrintGetUdpTrace() { return gUdpTrc[0]; }

// Operating-system layer of the DSP library: threads, semaphores, mutexes,
// the one-second timer service and the two log outputs.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include "dsp/vdl_priv.h"
#include "runtime/print.h"
#include "runtime/thread.h"

// Wraps POSIX threads, semaphores and mutexes in heap-allocated handles and builds a one-shot
// timer service and two log outputs on them. Armed timers sit in a keyed list ordered by expiry
// second; one thread takes the due ones off and runs their callbacks without holding the timer
// mutex. That mutex guards the list and the firing mark, while a separate lock guards the thread's
// sleep flags, and the two are not held together. UT_Init has to run before timers are armed, and
// UT_Close stops the timer thread before it closes the log.
struct SSem {
    sem_t sem;
};
struct SMutex {
    pthread_mutex_t mtx;
};
struct SThread {
    pthread_t tid;
};
struct STimer {
    // Counted in seconds since ulBaseTime_g, not since boot.
    u32 uiExpiry;
    PFN_UT_TIMER_CB pfnCb;
    void *pvArg;
};

u8 aucSeverity_g[8] = {7, 7, 7, 7, 7, 7, 7, 7};
static SSem *pstDebugSem_g;
static FILE *fpLog;

// ------------------------------------------------------------- threads
SThread *UT_ThreadCreate(PFN_UT_THREAD entry, void *arg)
{
    SThread *t = (SThread *)calloc(1, sizeof(SThread));
    if (!t) return nullptr;
    if (vm_ThreadStart(&t->tid, "UT_Thread", entry, arg, 0, false) != 0) {
        free(t);
        return nullptr;
    }
    return t;
}

// These calls give -1 for a null handle and otherwise the pthread error code. None of them frees
// the handle; its holder does that once the thread is no longer needed.
i32 UT_ThreadDetach(SThread *t) { return t ? pthread_detach(t->tid) : -1; }
i32 UT_ThreadCancel(SThread *t) { return t ? pthread_cancel(t->tid) : -1; }
i32 UT_ThreadJoin(SThread *t) { return t ? pthread_join(t->tid, nullptr) : -1; }
void UT_ThreadTestCancel() { pthread_testcancel(); }

// ----------------------------------------------------------- semaphores
SSem *UT_SemInit(u32 count)
{
    SSem *s = (SSem *)calloc(1, sizeof(SSem));
    if (!s) return nullptr;
    if (sem_init(&s->sem, 0, count) != 0) {
        free(s);
        return nullptr;
    }
    return s;
}

i32 UT_SemWait(SSem *s, i32 ms)
{
    if (!s) {
        UT_ErrorLog(3, "UT_SemWait:SSem pointer is NULL\r\n");
        return -1;
    }
    if (ms == -2) {
        while (sem_wait(&s->sem) != 0) {
            // A signal handler can interrupt the wait without the semaphore having been taken, so
            // the wait is repeated.
            if (errno != EINTR) return -1;
        }
        return 0;
    }
    // Deadlines run on the monotonic clock, so setting the wall clock
    // neither cuts a wait short nor stretches it.
    u32 ums = (u32)ms;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec dl;
    dl.tv_sec = now.tv_sec + (time_t)(ums / 1000);
    // Whole milliseconds are added and a full second is carried over, since tv_nsec must stay
    // below one billion. With 1500 ms at .700 s, 500 + 700 gives 1200, so 200 ms remain and the
    // seconds rise by 2 in all.
    u32 msPart = ums % 1000 + (u32)(now.tv_nsec / 1000000);
    if (msPart >= 1000) {
        msPart -= 1000;
        dl.tv_sec += 1;
    }
    dl.tv_nsec = (long)msPart * 1000000L;
    for (;;) {
        // The deadline is absolute, so repeating after a signal does not lengthen the wait.
        if (sem_clockwait(&s->sem, CLOCK_MONOTONIC, &dl) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

i32 UT_SemPost(SSem *s)
{
    if (!s) {
        UT_ErrorLog(3, "UT_SemPost:SSem pointer is NULL\r\n");
        return -1;
    }
    return sem_post(&s->sem);
}

// Also frees the handle, and accepts null, which UT_CloseLog relies on when no log semaphore was
// made.
i32 UT_SemDestroy(SSem *s)
{
    if (!s) return 0;
    i32 r = sem_destroy(&s->sem);
    free(s);
    return r;
}

// -------------------------------------------------------------- mutexes
SMutex *UT_MutexInit()
{
    SMutex *m = (SMutex *)calloc(1, sizeof(SMutex));
    if (!m) return nullptr;
    pthread_mutex_init(&m->mtx, nullptr);
    return m;
}

i32 UT_MutexLock(SMutex *m)
{
    if (!m) return -1;
    i32 r = pthread_mutex_lock(&m->mtx);
    if (r != 0) UT_ErrorLog(3, "ERROR while locking Mutex\r\n");
    return r;
}

i32 UT_MutexUnLock(SMutex *m) { return m ? pthread_mutex_unlock(&m->mtx) : -1; }

// Unlike UT_SemDestroy this leaves the handle's memory to the caller; UT_TimerShutDown frees it
// itself.
void UT_MutexDestroy(SMutex *m)
{
    if (m) pthread_mutex_destroy(&m->mtx);
}

// --------------------------------------------------------- timer service
static SLnlList *pstTimerLinklist_g;
static SMutex *pstTimerMutex_g;
static SThread *pstThread_g;
static u32 ulBaseTime_g;
// The record whose callback runs now, and a signal when it has returned:
// deleting a timer waits for its running callback, so a callback never
// runs on a freed record or with a freed argument.
static STimer *pstFiring_g;
static pthread_t firingThread_g;
static pthread_cond_t firingDone_g = PTHREAD_COND_INITIALIZER;
// The timer thread sleeps until the second its first timer falls due (or
// until a timer is armed, when none is pending): a timer armed before the
// one it sleeps to wakes it, and so does shut-down, which it then ends at
// once instead of being cancelled mid-sleep.
static pthread_mutex_t sleepLock_g = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t sleepCv_g;
static bool timerStop_g;
static bool timerRearm_g;               // under sleepLock_g
static u32 sleepUntil_g = 0xFFFFFFFFu;  // expiry slept to, under pstTimerMutex_g; none
static bool sleepForever_g = true;      // under pstTimerMutex_g

static u32 mono_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u32)ts.tv_sec;
}

i32 UT_TimerInit()
{
    // A library start that failed part-way left the service running.
    if (pstTimerLinklist_g && pstTimerMutex_g && pstThread_g) return 0;
    pstTimerLinklist_g = UT_create_linklist();
    if (!pstTimerLinklist_g) {
        UT_ErrorLog(3, "Unable to initialize linklist for timer");
        return -1;
    }
    pstTimerMutex_g = UT_MutexInit();
    if (!pstTimerMutex_g) {
        free(pstTimerLinklist_g);
        pstTimerLinklist_g = nullptr;
        return -1;
    }
    ulBaseTime_g = mono_seconds();
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    // The thread computes its wake-up time from the monotonic clock. A condition variable uses the
    // real-time clock by default and would compare that time with the wrong clock.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&sleepCv_g, &ca);
    pthread_condattr_destroy(&ca);
    timerStop_g = false;
    timerRearm_g = false;
    sleepForever_g = true;
    // Started last because the thread reads the list, the mutex, the base time and the sleep flags
    // at once.
    pstThread_g = UT_ThreadCreate(UT_TimerThread, nullptr);
    return 0;
}

// Must be called from a thread other than the timer thread, which it joins. Records still pending
// are freed here, so their handles must not be used afterwards; timers that are not pending stay
// with their owners.
void UT_TimerShutDown()
{
    if (!pstTimerLinklist_g || !pstThread_g || !pstTimerMutex_g) return;
    UT_MutexLock(pstTimerMutex_g);
    while (pstTimerLinklist_g->pstHead) {
        STimer *t = (STimer *)UT_delete_node_beg(pstTimerLinklist_g);
        free(t);
    }
    UT_MutexUnLock(pstTimerMutex_g);
    pthread_mutex_lock(&sleepLock_g);
    // Set under sleepLock_g so that the thread cannot test the flag, miss the broadcast and then
    // fall asleep.
    timerStop_g = true;
    pthread_cond_broadcast(&sleepCv_g);
    pthread_mutex_unlock(&sleepLock_g);
    // The join also waits for a callback that is still running. Only after it may the condition
    // variable, mutex and list go, as the thread uses them until it ends.
    UT_ThreadJoin(pstThread_g);
    pthread_cond_destroy(&sleepCv_g);
    UT_MutexDestroy(pstTimerMutex_g);
    free(pstTimerMutex_g);
    pstTimerMutex_g = nullptr;
    free(pstTimerLinklist_g);
    pstTimerLinklist_g = nullptr;
    free(pstThread_g);
    pstThread_g = nullptr;
    pstFiring_g = nullptr;
}

STimer *UT_CreateTimer()
{
    STimer *t = (STimer *)calloc(1, sizeof(STimer));
    if (!t) UT_ErrorLog(3, "Timer_create:No Memory Avilable");
    return t;
}

i32 UT_StartTimer(STimer *t, i32 seconds, PFN_UT_TIMER_CB cb, void *arg)
{
    if (!arg) {
        UT_ErrorLog(3, "Timer Data passed is NULL");
        return 0;
    }
    if (!t || !pstTimerMutex_g) return 0;
    if (UT_MutexLock(pstTimerMutex_g) != 0) return 0;
    // A record is pending at most once: arming again replaces the entry.
    UT_delete_node(pstTimerLinklist_g, (uintptr_t)t);
    // With a base of 1000 and the clock at 1030, 5 seconds give expiry 35. Fractions are dropped,
    // so a timer armed at 1030.9 falls due at 1035.0, after 4.1 seconds.
    const u32 now = mono_seconds() - ulBaseTime_g;
    const u32 expiry = now + (u32)seconds;
    t->uiExpiry = expiry;
    t->pfnCb = cb;
    t->pvArg = arg;
    if (UT_add_node_sorted_timer(pstTimerLinklist_g, (uintptr_t)t, t->uiExpiry) == -1)
        UT_ErrorLog(3, "UT_StartTimer: Error While starting Timer\r\n");
    // Sooner than the thread's sleep (the request engine's time-outs
    // mostly are not): it must look again.
    bool wake = false;
    // The signed difference keeps the order across a wrap of the counter. If the thread sleeps to
    // 40, a timer for 35 gives -5 and wakes it; one for 60 gives 20 and is found on a later pass.
    if (sleepForever_g || (i32)(expiry - sleepUntil_g) < 0) {
        sleepForever_g = false;
        // Recorded here already, so that further timers armed before the thread has run compare
        // with this one and wake it only if they are sooner still.
        sleepUntil_g = expiry;
        wake = true;
    }
    UT_MutexUnLock(pstTimerMutex_g);
    if (wake) {
        pthread_mutex_lock(&sleepLock_g);
        // The flag stays set until the thread consumes it, so a timer armed while the thread is
        // not yet asleep is still noticed.
        timerRearm_g = true;
        pthread_cond_broadcast(&sleepCv_g);
        pthread_mutex_unlock(&sleepLock_g);
    }
    return 0;
}

// Does not wait for a callback that is already running. The record survives and can be armed
// again.
void UT_StopTimer(STimer *t)
{
    VDL_TRACE(3, 1, "UT_StopTimer: ENTRY\r\n");
    if (!t || !pstTimerMutex_g) return;
    UT_MutexLock(pstTimerMutex_g);
    UT_delete_node(pstTimerLinklist_g, (uintptr_t)t);
    UT_MutexUnLock(pstTimerMutex_g);
    VDL_TRACE(3, 1, "UT_StopTimer: EXIT\r\n");
}

void UT_DeleteTimer(STimer *t)
{
    if (!t) return;
    if (pstTimerMutex_g) {
        UT_MutexLock(pstTimerMutex_g);
        UT_delete_node(pstTimerLinklist_g, (uintptr_t)t);
        // The entry is unlinked first, so no new firing can begin during the wait. A callback
        // deleting its own timer skips the wait, which would otherwise never end; the thread does
        // not touch the record after the callback returns.
        while (pstFiring_g == t && !pthread_equal(firingThread_g, pthread_self()))
            pthread_cond_wait(&firingDone_g, &pstTimerMutex_g->mtx);
        UT_MutexUnLock(pstTimerMutex_g);
    }
    free(t);
}

void *UT_TimerThread(void *)
{
    firingThread_g = pthread_self();
    for (;;) {
        // UT_ErrorLog leaves its text on stdout unflushed, and each round of this loop pushes it
        // out.
        fflush(stdout);
        // The monotonic second at which the first pending timer falls due.
        bool forever = true;
        timespec until{};
        for (;;) {
            UT_MutexLock(pstTimerMutex_g);
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            u32 now = (u32)ts.tv_sec - ulBaseTime_g;
            i32 c = UT_compare_first_entry(pstTimerLinklist_g, now);
            // 0 and 1 mean the first timer is due. 2 means it is still ahead, so the thread sleeps
            // until then; 255 means an empty list and a sleep without limit.
            if (c != 0 && c != 1) {
                forever = c != 2;
                if (!forever) {
                    const u32 head = pstTimerLinklist_g->pstHead->uiKey;
                    // The nanoseconds stay 0, so the sleep ends at the start of the due second:
                    // clock 1030, now 30 and head 35 give 1035.
                    until.tv_sec = ts.tv_sec + (time_t)(head - now);
                    sleepUntil_g = head;
                }
                sleepForever_g = forever;
                UT_MutexUnLock(pstTimerMutex_g);
                break;
            }
            STimer *t = (STimer *)UT_delete_node_beg(pstTimerLinklist_g);
            // Unlinking and marking share one hold of the mutex, so UT_DeleteTimer finds the
            // record either in the list or marked as running.
            pstFiring_g = t;
            UT_MutexUnLock(pstTimerMutex_g);
            // Called without the mutex, which is not recursive: a callback that starts, stops or
            // deletes a timer would otherwise block on it.
            if (t && t->pfnCb) t->pfnCb(t->pvArg);
            UT_MutexLock(pstTimerMutex_g);
            pstFiring_g = nullptr;
            pthread_cond_broadcast(&firingDone_g);
            UT_MutexUnLock(pstTimerMutex_g);
        }
        pthread_mutex_lock(&sleepLock_g);
        // Both flags are tested before sleeping and after each wake-up, which covers signals sent
        // earlier as well as spurious wake-ups.
        while (!timerStop_g && !timerRearm_g) {
            if (forever)
                pthread_cond_wait(&sleepCv_g, &sleepLock_g);
            else if (pthread_cond_timedwait(&sleepCv_g, &sleepLock_g, &until) == ETIMEDOUT)
                break;
        }
        timerRearm_g = false;
        const bool stop = timerStop_g;
        pthread_mutex_unlock(&sleepLock_g);
        if (stop) break;
    }
    return nullptr;
}

// ------------------------------------------------------------------ log
enum { LOG_MAX = 150 };

void UT_VxLog(u32, u32, const char *fmt, ...)
{
    char buf[LOG_MAX + 1];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Text longer than LOG_MAX characters is dropped whole, not cut short; UT_ErrorLog does the
    // same.
    if (n < 0 || n > LOG_MAX) return;
    // Passed as an argument so that percent signs in the finished text are not read as formats
    // again.
    mt_printf("%s", buf);
}

void UT_ErrorLog(u32, const char *fmt, ...)
{
    char buf[LOG_MAX + 1];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0 || n > LOG_MAX) return;
    if (fpLog) {
        fputs(buf, fpLog);
        fflush(fpLog);
    } else {
        fputs(buf, stdout);
    }
}

void UT_SetDebugLevel(u8, u8 level)
{
    // Before UT_InitLog there is no semaphore, and the levels are then set without one.
    if (pstDebugSem_g) UT_SemWait(pstDebugSem_g, -2);
    for (u8 &s : aucSeverity_g) s = level;
    if (pstDebugSem_g) UT_SemPost(pstDebugSem_g);
}

i32 UT_InitLog()
{
    // A repeated start keeps the existing semaphore instead of leaking it.
    if (!pstDebugSem_g) pstDebugSem_g = UT_SemInit(1);
    return 0;
}

i32 UT_CloseLog()
{
    if (fpLog) {
        if (fclose(fpLog) != 0) {
            VDL_TRACE(3, 2, "Log file couldn't be closed");
            return -1;
        }
        fpLog = nullptr;
    }
    UT_SemDestroy(pstDebugSem_g);
    pstDebugSem_g = nullptr;
    return 0;
}

static i32 UT_OSWInit()
{
    UT_TimerInit();
    return UT_InitLog();
}

static i32 UT_OSWClose()
{
    // The timer thread has to end first, since its callbacks may still write to the log that is
    // closed next.
    UT_TimerShutDown();
    return UT_CloseLog();
}

i32 UT_Init() { return UT_OSWInit(); }
i32 UT_Close() { return UT_OSWClose(); }

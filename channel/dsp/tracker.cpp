// Expected results of the requests made with a request block: one record
// per request id, checked and freed by the request's completion.
#include "channel/dsp/tracker.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "channel/channel.h"
#include "channel/dsp/conn.h"
#include "dsp/vdl.h"
#include "control/startup.h"
#include "runtime/print.h"

// Files what each request expects in a tree keyed by request id, then compares and frees that
// record when the answer arrives. InitRequestStruct gives out the id, AddResNode or AddResultNode
// stores the record, and CheckResult_PEP or RemoveResNode takes it out again. The tree is shared
// under one recursive mutex. GlobalInit has to run before tracker_create_tree, because it clears
// the tree pointer, and without a tree no record can be added. The rest wraps pthread and
// semaphore calls, with a fallback for refused real-time scheduling.
static SAvlTree *pstTree_g;
static SVdlIpAddrInfo stIPAddrInfo1_g;

const SVdlIpAddrInfo &dsp_ip_addr_info() { return stIPAddrInfo1_g; }
static u32 uiReqId_g;
static u32 uiCmdRecvd_g;
static u32 uiCleanUpFlag_g;

bool tracker_create_tree()
{
    pstTree_g = UT_CreateAVLTree();
    return pstTree_g != nullptr;
}
SAvlTree *tracker_tree() { return pstTree_g; }
u32 tracker_last_req_id() { return uiReqId_g; }
u32 tracker_answers() { return uiCmdRecvd_g; }
u32 tracker_cleaned_up() { return uiCleanUpFlag_g; }

namespace {

pthread_mutex_t g_mutex;
bool g_mutexOk;

// Scoped hold on g_mutex. It does nothing while g_mutexOk is false, so the functions here still
// run before GlobalInit or after a failed mutex initialization, but then without exclusion.
struct Lock {
    Lock()
    {
        if (g_mutexOk) pthread_mutex_lock(&g_mutex);
    }
    ~Lock()
    {
        if (g_mutexOk) pthread_mutex_unlock(&g_mutex);
    }
};

} // namespace

void GlobalInit()
{
    stIPAddrInfo1_g = SVdlIpAddrInfo{};
    stIPAddrInfo1_g.ucCount = 1;
    stIPAddrInfo1_g.ucMode = 0;
    stIPAddrInfo1_g.auiAddr[0] = own_ip();
    stIPAddrInfo1_g.aucOpt[0] = 1;
    stIPAddrInfo1_g.aucOpt[1] = 2;
    pstTree_g = nullptr;
    uiReqId_g = 0;
    uiCmdRecvd_g = 0;
    uiCleanUpFlag_g = 0;
    if (g_mutexOk) return;   // one mutex for the life of the process
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // Recursive because AddResNode holds the lock while it calls AddResultNode, which takes it
    // again; a normal mutex would deadlock there.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    const int r = pthread_mutex_init(&g_mutex, &a);
    pthread_mutexattr_destroy(&a);
    if (r == 0) {
        g_mutexOk = true;
        return;
    }
    if (r == EINVAL) VDL_TRACE(4, 7, "Invalid mutex.\n");
    else if (r == EBUSY) VDL_TRACE(4, 7, "Busy mutex.\n");
    VDL_TRACE(4, 7, "mutex initialization failed.\n");
}

// Takes no lock itself; InitRequestStruct calls it with the mutex held. The first id after
// GlobalInit is 1.
u32 GenerateReqId() { return ++uiReqId_g; }

void InitRequestStruct(SVdlRequest *req, PFN_REQ_DONE cb, u8 mode)
{
    if (!req) return;
    Lock l;
    req->uiReqId = GenerateReqId();
    // The completion is stored for mode 1 only; with another mode the request carries none, even
    // if cb was passed.
    req->pfnReqCompletion = mode == 1 ? cb : nullptr;
}

// Fills the message header and command bytes from one list entry, then files the expected result
// under reqId. Both outputs are already written when a later step fails with -1. On success the
// tree holds the node, so the pointer in out is valid only until CheckResult_PEP or RemoveResNode
// frees it.
i32 AddResultNode(ResultNode **out, u32 reqId, SGtlMsg *msg, u8 *cmdOut, const u8 *list, u32 listIndex)
{
    if (out) *out = nullptr;
    Lock l;
    // List entries are 520 bytes apart, so listIndex 2 starts at byte 1040.
    const u8 *e = list ? list + 520 * listIndex : nullptr;
    if (msg && e) {
        if (e[1] == 0) mt_printf("AddResultNode:\nuiCounter=%d\npastFifo[uiCounter].ucLen = 0\r\n", (int)listIndex);
        msg->usTypeFlags = 11;
        // Rounds the command length up to a multiple of 4: 10 becomes 12, and 12 stays 12.
        msg->uiFifoLen = ((u32)e[1] + 3) & ~3u;
    }
    if (cmdOut && e) {
        // List order: index, length, class, type, function code, words.
        cmdOut[0] = e[1];
        // The command wants length, index, type, class, so both byte pairs are swapped against the
        // list.
        cmdOut[1] = e[0];
        cmdOut[2] = e[3];
        cmdOut[3] = e[2];
        cmdOut[4] = e[4];
        cmdOut[5] = e[5];
        // Only whole words after the 6-byte header are copied: length 10 gives 2 words, length 11
        // also 2. Lengths below 6 give 0, which keeps the subtraction from wrapping. The longest
        // entry, 255, fills 254 bytes of cmdOut.
        const u32 words = e[1] >= 6 ? (e[1] - 6u) / 2 : 0;
        std::memcpy(cmdOut + 6, e + 6, 2 * words);
    }
    // Zeroed memory sets the expected status and param1 to 0; nothing below assigns them.
    ResultNode *r = (ResultNode *)calloc(1, sizeof(ResultNode));
    if (!r) {
        // Only this request goes unchecked; the library stays open.
        VDL_TRACE(4, 7, "TEST AddResultNode:Cannot Allocate Memory to the result node\n");
        return -1;
    }
    if (e) {
        r->idx = e[0];
        r->len = e[1];
        r->cls = e[2];
        r->answerType = e[3] == 116 ? 0x79 : 2;
        r->fc = (u16)(e[4] | e[5] << 8);
    }
    if (!pstTree_g || UT_AddToAVLTree(pstTree_g, (i32)reqId, r) != 0) {
        // The tree did not take the node, so it is still owned here.
        free(r);
        return -1;
    }
    if (out) *out = r;
    return 0;
}

i32 AddResNode(ResultNode **out, u32 connId, u8 level, u32 reqId, SGtlMsg *msg, u8 *cmdOut, const u8 *list,
               u32 listIndex)
{
    VDL_TRACE(4, 1, "AddResNode: uiID=%u, ucCmdLevel=%d, uiTag=%u\n", connId, level, reqId);
    // Held until connId and level are set, so that CheckResult_PEP cannot find a half-filled
    // record.
    Lock l;
    ResultNode *r = nullptr;
    const i32 rc = AddResultNode(&r, reqId, msg, cmdOut, list, listIndex);
    if (r) {
        r->connId = connId;
        r->level = level;
    }
    if (out) *out = r;
    return rc;
}

// Differences are only logged: whatever the comparison finds, a known record is removed and freed,
// so a second answer with the same id is reported as unknown.
void CheckResult_PEP(u32 connId, u8 level, i32 status, void *answer, u32 answerLen, u32 reqId)
{
    Lock l;
    VDL_TRACE(4, 1, "CheckResult_PEP :ENTRY\tTag:%d\n", (int)reqId);
    ResultNode *r = pstTree_g ? (ResultNode *)UT_SearchInAVLTree(pstTree_g, (i32)reqId) : nullptr;
    if (!r) {
        VDL_TRACE(4, 7,
                  "TEST CheckResult_PEP: Unknown response for ReqId %d\nuiConId=%lu\nucCmdLevel=%dResult=%d\n"
                  "pvRetData=%x\n",
                  (int)reqId, (unsigned long)connId, level, status, (unsigned)(uintptr_t)answer);
    } else {
        // Counts answers whose id was found, including those that then mismatch.
        uiCmdRecvd_g++;
        if (r->connId != connId || r->level != level) {
            VDL_TRACE(4, 7, "TEST CheckResult_PEP: Unexpected ConId or Cmd Level\n");
            VDL_TRACE(4, 7, "TEST CheckResult_PEP: Exp ConId %u, Exp CmdLevel %u Actual ConId %u Actual Cmd Level %u\n",
                      r->connId, r->level, connId, level);
        }
        const u8 *a = (const u8 *)answer;
        if (status != r->status) {
            // A wrong status ends the comparison; the answer bytes are looked at only when the
            // status is as expected.
            VDL_TRACE(4, 7, "TEST CheckResult_PEP: Result mismatch\nExpected=%d, received=%d", r->status, status);
        } else if (a && answerLen >= 10) {
            // Answers are in command order with low bytes first: 0x22, 0x00 reads as 0x0022. The
            // first parameter ends at byte 9, hence the minimum length of 10.
            const u16 fc = (u16)(a[4] | a[5] << 8);
            const i16 p1 = (i16)(a[8] | a[9] << 8);
            if (a[2] == r->answerType && a[3] == r->cls && fc == r->fc && p1 != (i16)r->param1)
                VDL_TRACE(4, 7,
                          "TEST CheckResult_PEP: The returned Fifo doesn't match that expected\nExpected param1 = "
                          "%hd, Received=%hd\n",
                          (short)r->param1, (short)p1);
        } else if (!a) {
            VDL_TRACE(4, 1, "TEST CheckResult_PEP: Results Matched for Request %u \n", reqId);
        }
        UT_RemFromAVLTree(pstTree_g, (i32)reqId);
        free(r);
    }
    VDL_TRACE(4, 1, "CheckResult_PEP :EXIT\tTag:%d\n", (int)reqId);
}

void RemoveResNode(u32 reqId)
{
    Lock l;
    void *r = pstTree_g ? UT_SearchInAVLTree(pstTree_g, (i32)reqId) : nullptr;
    // An id whose completion already ran is no longer in the tree, so calling this afterwards is
    // harmless.
    if (!r) return;
    UT_RemFromAVLTree(pstTree_g, (i32)reqId);
    free(r);
}

// Takes effect once until GlobalInit resets the flag; a repeated call returns before it frees its
// buffer. The tree argument only says whether to delete, and what is deleted is pstTree_g.
void CleanUp(void *buffer, SAvlTree *tree, u8 closeLibrary)
{
    Lock l;
    if (uiCleanUpFlag_g) return;
    free(buffer);
    if (tree && pstTree_g) {
        UT_DeleteAVLTree(pstTree_g);
        // Later lookups and additions test this pointer, so they find nothing or return -1.
        pstTree_g = nullptr;
    }
    if (closeLibrary) VDL_Close();
    uiCleanUpFlag_g = 1;
}

i32 initPthrAttr(pthread_attr_t *attr, i32 priority)
{
    if (!attr) {
        VDL_TRACE(4, 7, "ERROR: pAttr NULL.\n");
        return -1;
    }
    pthread_attr_init(attr);
    if (priority >= 0) {
        // Without explicit scheduling a new thread inherits its creator's policy and priority, and
        // the two settings below would be ignored.
        int r = pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED);
        if (r) {
            VDL_TRACE(4, 7, "ERROR: pthread_attr_setinheritsched returned %d.\n", r);
            return r;
        }
        r = pthread_attr_setschedpolicy(attr, SCHED_FIFO);
        if (r) {
            VDL_TRACE(4, 7, "ERROR: pthread_attr_setschedpolicy returned %d.\n", r);
            return r;
        }
        sched_param sp{};
        sp.sched_priority = priority;
        r = pthread_attr_setschedparam(attr, &sp);
        if (r) {
            VDL_TRACE(4, 7, "ERROR: pthread_attr_setschedparam returned %d.\n", r);
            return r;
        }
    }
    return pthread_attr_setdetachstate(attr, PTHREAD_CREATE_DETACHED);
}

i32 tc_pthread_create(pthread_t *thread, pthread_attr_t *attr, void *(*entry)(void *), void *arg)
{
    if (!attr) {
        pthread_attr_t a;
        pthread_attr_init(&a);
        pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
        const int r = pthread_create(thread, &a, entry, arg);
        pthread_attr_destroy(&a);
        return r;
    }
    int r = pthread_create(thread, attr, entry, arg);
    // Starts as inherited, so that a failed query does not lead to a retry.
    int inherit = PTHREAD_INHERIT_SCHED;
    pthread_attr_getinheritsched(attr, &inherit);
    if (r == EPERM && inherit == PTHREAD_EXPLICIT_SCHED) {
        static std::atomic<bool> said;
        if (!said.exchange(true))
            UT_ErrorLog(4, "real-time scheduling refused: threads run with inherited scheduling\n");
        // This changes the caller's attribute, so later threads made from it start with inherited
        // scheduling at once.
        pthread_attr_setinheritsched(attr, PTHREAD_INHERIT_SCHED);
        r = pthread_create(thread, attr, entry, arg);
    }
    return r;
}

i32 tc_pthread_mutex_init(pthread_mutex_t *m, const pthread_mutexattr_t *a) { return pthread_mutex_init(m, a); }
i32 tc_pthread_mutex_lock(pthread_mutex_t *m) { return pthread_mutex_lock(m); }
i32 tc_pthread_mutex_unlock(pthread_mutex_t *m) { return pthread_mutex_unlock(m); }
i32 tc_sem_init(sem_t *s, int shared, unsigned value) { return sem_init(s, shared, value); }
i32 tc_sem_destroy(sem_t *s) { return sem_destroy(s); }
void tc_pthread_exit(void *value) { pthread_exit(value); }
// Does nothing, since threads made with initPthrAttr's attribute or with none are already
// detached, and detaching twice is undefined.
i32 tc_pthread_detach(pthread_t) { return 0; }

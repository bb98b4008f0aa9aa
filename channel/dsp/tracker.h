// Expected results of the DSP requests the voice channels make with a
// request block, the one-time clean-up, and the thread attributes of the
// playback threads.
#pragma once
#include <pthread.h>
#include <semaphore.h>

#include "board/types.h"

struct SAvlTree;
struct SGtlMsg;
struct SVdlRequest;

struct ResultNode {
    i32 status;        // expected status, 0
    u8 idx;
    u8 len;
    u8 cls;
    u8 answerType;     // 0x79 for a trace command (type 116), else 2
    u16 fc;
    u16 pad;
    u16 param1;        // expected first answer parameter
    u32 connId;
    u8 level;          // 0 connection, 1 device
};

// The tree of the requests waiting for their answers: made at start-up
// (false when it cannot be), none after the clean-up.
bool tracker_create_tree();
SAvlTree *tracker_tree();
// The last request id given, the answers matched so far, and 1 once the
// clean-up ran.
u32 tracker_last_req_id();
u32 tracker_answers();
u32 tracker_cleaned_up();

void GlobalInit();
typedef void (*PFN_REQ_DONE)(u32, u8, i32, void *, u32, u32);
void InitRequestStruct(SVdlRequest *req, PFN_REQ_DONE cb, u8 mode);
u32 GenerateReqId();
// 0, or -1 when the record could not be made (that request alone fails).
i32 AddResNode(ResultNode **out, u32 connId, u8 level, u32 reqId, SGtlMsg *msg, u8 *cmdOut, const u8 *list,
               u32 listIndex);
i32 AddResultNode(ResultNode **out, u32 reqId, SGtlMsg *msg, u8 *cmdOut, const u8 *list, u32 listIndex);
void CheckResult_PEP(u32 connId, u8 level, i32 status, void *answer, u32 answerLen, u32 reqId);
// Drops the record of a request that will see no completion.
void RemoveResNode(u32 reqId);
void CleanUp(void *buffer, SAvlTree *tree, u8 closeLibrary);

// Detached attribute; priority >= 0 asks for SCHED_FIFO at that priority.
i32 initPthrAttr(pthread_attr_t *attr, i32 priority);
// Creates the thread (a fresh detached attribute when none is given).
// Where the system refuses real-time scheduling (EPERM) the thread is
// started with inherited scheduling instead; that is said once.
i32 tc_pthread_create(pthread_t *thread, pthread_attr_t *attr, void *(*entry)(void *), void *arg);
i32 tc_pthread_mutex_init(pthread_mutex_t *m, const pthread_mutexattr_t *a);
i32 tc_pthread_mutex_lock(pthread_mutex_t *m);
i32 tc_pthread_mutex_unlock(pthread_mutex_t *m);
i32 tc_sem_init(sem_t *s, int shared, unsigned value);
i32 tc_sem_destroy(sem_t *s);
[[noreturn]] void tc_pthread_exit(void *value);
i32 tc_pthread_detach(pthread_t t);

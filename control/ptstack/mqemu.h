// Queue calls of the POSIX message-queue shape, carried over SysV message
// queues with fixed keys. Only the inter-thread queue module uses them.
#pragma once
#include "board/types.h"
#include <pthread.h>

struct PtMqAttr {
    long mq_flags;
    long mq_maxmsg;
    long mq_msgsize;
    long mq_curmsgs;
};

constexpr int PT_MQ_NAMES = 6;
constexpr int PT_MQ_NAME_LEN = 20;
constexpr int PT_MQ_KEY_BASE = 100;
constexpr u32 PT_MQ_RCV_BUF = 4056;           // largest message the layer moves
constexpr u32 PT_MQ_DEF_QBYTES = 16384;       // capacity set by an open without attributes
constexpr u32 PT_MQ_MAX_QBYTES = 1048576;
// Owner read and write only: another local user must not inject orders.
constexpr int PT_MQ_MODE = 0600;

struct PtMqMutex {
    pthread_mutex_t mutex;
    int id;    // SysV queue id, -1 when the entry is free
    int made;  // mutex initialised
};

extern const char g_MsgName[PT_MQ_NAMES][PT_MQ_NAME_LEN];

int mq_open(const char *name, int flags, int mode, const PtMqAttr *attributes);
int mq_send(int id, const u8 *data, u32 length, u32 priority);
int mq_receive(int id, u8 *buffer, u32 size, u32 *priority);
// The same, waiting until a message comes (or the queue is removed).
int mq_receive_wait(int id, u8 *buffer, u32 size, u32 *priority);
int mq_getattr(int id, PtMqAttr *attributes);
// Bytes of message text the queue takes before it is full; -1 when gone.
int mq_room(int id);
int mq_setattr(int id, const PtMqAttr *newAttributes, PtMqAttr *oldAttributes);
int mq_close(int id);
int mq_unlink(const char *name);
int mq_destroy(const char *name);
int get_msg_key(const char *name);
int get_msg_index(const char *name);
int get_msg_id(const char *name);
int create_mq_mutex(int index, int id);
int delete_mq_mutex(int index);
pthread_mutex_t *get_mptr_of_mutex(int id);
int get_index_of_mutex(int id);
int InitMqMutex();
int call_mq_open(const char *name, int nonBlocking, long maxmsg, long msgsize);

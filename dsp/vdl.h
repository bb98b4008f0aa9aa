// Media DSP device library: public calls, message unit, error codes and the
// utility layer (threads, semaphores, timers, containers, logging) that the
// voice channel engine also uses.
#pragma once
#include <cstdint>
#include "board/types.h"

// ---------------------------------------------------------------- codes
enum {
    VDL_ERR_INVALID_DEVID = -68001,
    VDL_ERR_INVALID_CONNID = -68002,
    VDL_ERR_NOMEM = -68003,
    VDL_ERR_INVALID_PARAM = -68004,
    VDL_ERR_NULL_POINTER = -68005,
    VDL_ERR_TIMEOUT = -68006,
    VDL_ERR_UNSUPPORTED = -68007,
    VDL_ERR_DEVICE_EXISTS = -68008,
    VDL_ERR_DMGR_INIT = -68009,
    VDL_ERR_INVALID_IMAGE = -68010,
    VDL_ERR_INVALID_STATE = -68011,
    VDL_REQ_PENDING = -68012,
    VDL_ERR_UNEXPECTED_RESPONSE = -68013,
    VDL_ERR_PRECONDITION = -68014,
    VDL_ERR_LIB_NOT_INIT = -68015,
    VDL_ERR_DEVICE_STATE = -68016,
    VDL_ERR_DEVICE_NOT_UP = -68017,
    VDL_ERR_DEVICE_IP_NOT_SET = -68018,
    VDL_ERR_SRC_UDP_MISSING = -68019,
    VDL_ERR_DEST_IP_UDP_MISSING = -68020,
    VDL_ERR_IP_HEADER_NOT_SET = -68022,
    VDL_ERR_INVALID_CONFID = -68023,
    VDL_ERR_COREDUMP_STATE = -68024,
    VDL_ERR_COREDUMP_INDEX = -68025,
    VDL_ERR_COREDUMP_OFFSET = -68026,
    VDL_ERR_CHNL_DESTROYING = -68027,
    VDL_ERR_SPU_FEATURE_OFF = -68029,
    VDL_ERR_NO_RECORDING = -68032,
    VDL_ERR_NO_PLAYING = -68033,
    VDL_ERR_MAAS_ASSIGN = -68034,
    VDL_ERR_BOOT_STEP = -68035,
    VDL_ERR_BOOT = -68036,
    VDL_ERR_T38_SWITCH = -68037,
    VDL_ERR_CHECKSUM = -68038,
    VDL_ERR_MAAS_STATE = -68039,
    VDL_ERR_NOT_CMOE = -68040,
    VDL_ERR_PHYID_ASSIGN = -68041,
    VDL_ERR_DEVICE_OPEN = -68042,
    VDL_REQ_COMPLETED = -68043,

    GTL_ERR_INVALID_DEVID = -66001,
    GTL_ERR_NOMEM = -66003,
    GTL_ERR_NULL_POINTER = -66005,
    GTL_ERR_OP_FAILED = -66008,
    GTL_ERR_ALREADY_INIT = -66009,
    GTL_ERR_ALREADY_OPEN = -66011,
    GTL_ERR_NOT_OPEN = -66012,
    GTL_ERR_NOT_INIT = -66014,
    GTL_ERR_INVALID_ITF_TYPE = -66016,
    GTL_ERR_NO_DEVICE_CONFIG = -66017,

    TETH_ERR_START = -69001,
    TETH_ERR_CLOSE = -69002,
    TETH_ERR_ALREADY_STARTED = -69003,
    TETH_ERR_NOT_STARTED = -69004,
    TETH_ERR_NULL_POINTER = -69005,
    TETH_ERR_ADD_TARGET = -69006,
    TETH_ERR_MAC = -69007,
    TETH_ERR_NOMEM = -69008,
    TETH_ERR_UNKNOWN_MAC = -69009,
};

// Module numbers of the log levels.
enum { VDL_MOD_API = 0, VDL_MOD_VCORE = 1, VDL_MOD_GTL = 2, VDL_MOD_UT = 3, VDL_MOD_APP = 4 };

// ---------------------------------------------------------- message unit
// Type flags: bit 0 the fifo is in the library's own byte order (FIFO form),
// bit 1 a valid message received from the DSP.
enum : u16 {
    GTL_MSG_FIFO = 0x0001,
    GTL_MSG_VALID = 0x0002,
    GTL_MSG_TIMEOUT = 0xFFFF,
    GTL_MSG_TERMINATOR = 0xFFEE,
};

struct SGtlMsg {
    u16 usTypeFlags;
    u16 usFifoSize;
    u16 usChnlId;     // 0xFFFF the supervisor channel
    u16 usReserved;
    u32 uiFifoLen;
    u8 *pucFifo;      // the commands (SMspCmd bytes)
};

// Byte positions of the first command of a message, by its form.
inline u8 msp_len(const SGtlMsg *m) { return (m->usTypeFlags & GTL_MSG_FIFO) ? m->pucFifo[0] : m->pucFifo[1]; }
inline u8 msp_idx(const SGtlMsg *m) { return (m->usTypeFlags & GTL_MSG_FIFO) ? m->pucFifo[1] : m->pucFifo[0]; }
inline u8 msp_type(const SGtlMsg *m) { return (m->usTypeFlags & GTL_MSG_FIFO) ? m->pucFifo[2] : m->pucFifo[3]; }
inline u8 msp_class(const SGtlMsg *m) { return (m->usTypeFlags & GTL_MSG_FIFO) ? m->pucFifo[3] : m->pucFifo[2]; }
inline u16 msp_fc(const SGtlMsg *m) { return (u16)(m->pucFifo[4] | (m->pucFifo[5] << 8)); }
// The u16 at byte off of the first command; 0 when the fifo does not hold it.
inline u16 msp_word(const SGtlMsg *m, u32 off)
{
    if (!m->pucFifo || off + 2 > m->uiFifoLen) return 0;
    return (u16)(m->pucFifo[off] | (m->pucFifo[off + 1] << 8));
}
inline void msp_put16(u8 *p, u16 v) { p[0] = (u8)v; p[1] = (u8)(v >> 8); }
inline u16 msp_get16(const u8 *p) { return (u16)(p[0] | (p[1] << 8)); }

// ------------------------------------------------------------ requests
typedef void (*PFN_VDL_REQ_COMPLETION)(u32 uiId, u8 ucCmdLevel, i32 iStatus, void *pvRespData,
                                       u32 uiRespDataLen, u32 uiReqId);
struct SVdlRequest {
    u32 uiReqId;
    PFN_VDL_REQ_COMPLETION pfnReqCompletion;
};

// Event callback: event code (EVdlEvent) and the event record (272 bytes,
// valid only during the call).
typedef void (*PFN_VDL_EVENT_CB)(u32 uiEvent, void *pvData);

enum EVdlEvent : u32 {
    eVDL_EVT_FC9305 = 0,
    eVDL_EVT_TONE_DETECT = 1,
    eVDL_EVT_FC8010 = 2,
    eVDL_EVT_FC800F = 3,
    eVDL_EVT_FC800E = 4,
    eVDL_EVT_FC8027 = 5,
    eVDL_EVT_FC801F = 6,
    eVDL_EVT_FC8020 = 7,
    eVDL_EVT_FC803D = 8,
    eVDL_EVT_FC8017_LOW = 9,
    eVDL_EVT_FC8017_HIGH = 10,
    eVDL_EVT_CID_DETECT = 11,
    eVDL_EVT_REMOTE_DETECT = 12,
    eVDL_EVT_T38_SWITCHOVER = 13,
    eVDL_EVT_DEVICE_MSG = 14,
    eVDL_EVT_RAW = 15,
};
enum { VDL_EVENT_DATA_SIZE = 272 };

// ------------------------------------------------------------ library API
i32 VDL_Init();
i32 VDL_Close();
i32 VDL_OpenDevice(u32 uiDevId, PFN_VDL_EVENT_CB pfnEventCb);
i32 VDL_CloseDevice(u32 uiDevId, u8 ucMode);
i32 VDL_RegisterEventCallback(u32 uiId, u8 ucLevel, PFN_VDL_EVENT_CB pfnCb);
const char *VDL_GetVersion();
i32 VDL_SetDebugLevel(u8 ucModule, u8 ucLevel);
void VDL_InitStatisticsCounters();
void VDL_PrintStatistics();
i32 VDL_PassThru(u32 uiId, u8 ucLevel, SGtlMsg *pstMsg, SVdlRequest *pstReq, void *pvRespBuf,
                 u32 *puiRespLen);

// Connections: one DSP voice channel each, named by the application's id.
i32 VDL_CreateConnection(u32 uiDevId, u32 uiConnId, i32 iConnType, u32 uiTimeSlot, u8 ucAU_Law,
                         SVdlRequest *pstReq, PFN_VDL_EVENT_CB pfnEventCb);
i32 VDL_EnableConnection(u32 uiConnId, SVdlRequest *pstReq);
i32 VDL_DisableConnection(u32 uiConnId, SVdlRequest *pstReq);
i32 VDL_DestroyConnection(u32 uiConnId, SVdlRequest *pstReq);

// Device network settings and TDM buses.
struct SVdlIpAddrInfo {
    u8 ucCount;
    u8 ucMode;            // 0 single address, otherwise a list
    u32 auiAddr[10];      // IPv4 addresses as stored (network order)
    u8 aucOpt[2];         // IP service options
};
i32 VDL_SetEthMac(u32 uiId, u8 ucLevel, const u8 *pucSrcMac, const u8 *pucDstMac, SVdlRequest *pstReq);
i32 VDL_SetDeviceIPAddr(u32 uiDevId, const SVdlIpAddrInfo *pstInfo, SVdlRequest *pstReq);
// TDM record: u16 bus mode, u8 entry count, a pad byte, then 20-byte bus
// entries.
i32 VDL_SetTDMParams(u32 uiDevId, const u8 *pucTdm, SVdlRequest *pstReq);

// A connection's voice coding, fax options and IP/UDP header.
#include "dsp/conn_settings.h"

// Library configuration: seven words; word 0 the response time-out in
// seconds. An application may change it through its defaults query.
struct SVdlConfig {
    u32 uiRespTimeout;
    u32 uiMaxDevices;
    u32 uiNumCountries;
    void *pvCountryInfo;
    void *pvConfParams;
    void *pvVoipDefaults;
    void *pvFoipDefaults;
};
// The library's configuration as VDL_Init set it.
const SVdlConfig &vdl_config();
// The application's hook on the defaults at VDL_Init (none unless set).
void vdl_set_defaults_hook(void (*fn)(SVdlConfig *pstCfg));

struct SVdlStat {
    u32 api_frames_received;
    u32 api_error_frames_received;
    u32 vdl_frames_completed;
    u32 api_frames_sent;
    u32 vdl_frames_queued;
    struct SSem *pstSem;
};
// The frame counters (each under its pstSem) and whether the library is
// open (VDL_Init to VDL_Close).
SVdlStat &vdl_stats();
u8 vdl_initialized();

// Generic transport: write a message to a device (also used directly by the
// voice channel engine).
i32 GTL_Write(u32 uiDevId, SGtlMsg *pstMsg);

// ----------------------------------------------------------- utility layer
struct SSem;
struct SMutex;
struct SThread;
struct STimer;
struct SAvlTree;
struct SLinkedList;
struct SSortedArray;
struct SLnlList;

typedef void *(*PFN_UT_THREAD)(void *);
typedef void (*PFN_UT_TIMER_CB)(void *);

SThread *UT_ThreadCreate(PFN_UT_THREAD pfnEntry, void *pvArg);
i32 UT_ThreadDetach(SThread *t);
i32 UT_ThreadCancel(SThread *t);
i32 UT_ThreadJoin(SThread *t);
void UT_ThreadTestCancel();

SSem *UT_SemInit(u32 uiCount);
i32 UT_SemWait(SSem *s, i32 iMs);   // -2 waits forever
i32 UT_SemPost(SSem *s);
i32 UT_SemDestroy(SSem *s);

SMutex *UT_MutexInit();
i32 UT_MutexLock(SMutex *m);
i32 UT_MutexUnLock(SMutex *m);
void UT_MutexDestroy(SMutex *m);

i32 UT_TimerInit();
void UT_TimerShutDown();
STimer *UT_CreateTimer();
i32 UT_StartTimer(STimer *t, i32 iSeconds, PFN_UT_TIMER_CB pfnCb, void *pvArg);
void UT_StopTimer(STimer *t);
void UT_DeleteTimer(STimer *t);
void *UT_TimerThread(void *);

void UT_VxLog(u32 uiModule, u32 uiLevel, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void UT_ErrorLog(u32 uiModule, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void UT_SetDebugLevel(u8 ucModule, u8 ucLevel);
i32 UT_InitLog();
i32 UT_CloseLog();
i32 UT_Init();
i32 UT_Close();
// The trace level of module mod (0..7), 7 at start; set by the console.
u8 vdl_severity(u8 mod);
void vdl_set_severity(u8 mod, u8 level);

// A gated trace: printed when the module's level is at most the line's.
#define VDL_TRACE(mod, lvl, ...)                                              \
    do {                                                                      \
        if (vdl_severity((mod)) <= (lvl)) UT_VxLog((mod), (lvl), __VA_ARGS__); \
    } while (0)

SAvlTree *UT_CreateAVLTree();
i32 UT_AddToAVLTree(SAvlTree *t, i32 iKey, void *pvValue);
void UT_RemFromAVLTree(SAvlTree *t, i32 iKey);
void *UT_SearchInAVLTree(SAvlTree *t, i32 iKey);
void UT_DeleteAVLTree(SAvlTree *t);

// Records and calls shared inside the DSP device library: containers,
// transport layer, device manager, request engine, receive side.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "dsp/vdl.h"

// The entry check of an API call: refused while the library is not open.
#define VDL_CHECK_INIT(name)                                    \
    do {                                                        \
        if (!vdl_initialized()) {                               \
            std::puts(name ": VDL library not initialized.\r"); \
            return VDL_ERR_LIB_NOT_INIT;                        \
        }                                                       \
    } while (0)

// ------------------------------------------------------------ containers
struct SAvlNode {
    SAvlNode *pstLeft;
    SAvlNode *pstRight;
    i8 cBalance;
    i32 iKey;
    void *pvValue;
};
struct SAvlTree {
    SAvlNode *pstRoot;
    i32 (*pfnCmp)(const SAvlNode *, const SAvlNode *);
    SSem *pstGuard;
};
i32 AVL_Cmpint(const SAvlNode *a, const SAvlNode *b);

struct SLinkedList {
    void *pvHead;   // records whose first word links to the next
    void *pvTail;
    SSem *pstGuard;
};
SLinkedList *UT_CreateList();
void UT_AddToFront(SLinkedList *l, void *node);
void UT_AddToTail(SLinkedList *l, void *node);
void UT_RemoveNode(SLinkedList *l, void *node);
void *UT_GetFrontNode(SLinkedList *l);
i32 UT_IsListEmpty(SLinkedList *l);
void UT_DelLinkedList(SLinkedList *l);

// Element values hold pointers, so they are pointer-wide.
struct SSortedElement {
    u32 uiKey;
    uintptr_t uValue;
};
enum : u32 { UT_FREE_KEY = 0xFFFFFFFEu };
struct SSortedArray {
    SSortedElement *pastElem;
    u32 uiCapacity;
    u32 uiCount;
    SSem *pstGuard;
};
SSortedArray *UT_CreateSortedArray(u32 cap);
i32 UT_AddElement(SSortedArray *a, const SSortedElement *e);
i32 UT_RemElement(SSortedArray *a, const u32 *key);
SSortedElement *UT_SearchElement(u32 key, SSortedArray *a);
void UT_DeleteSortedArray(SSortedArray *a);
void UT_SortArray(SSortedArray *a);

struct SLnlNode {
    u32 uiKey;
    uintptr_t uValue;
    SLnlNode *pstNext;
};
struct SLnlList {
    SLnlNode *pstHead;
    SLnlNode *pstTail;
    u32 uiCount;
};
SLnlList *UT_create_linklist();
i32 UT_add_node_beg(SLnlList *l, uintptr_t value, u32 key);
i32 UT_add_node_end(SLnlList *l, uintptr_t value, u32 key);
i32 UT_add_node_sorted(SLnlList *l, uintptr_t value, u32 key);
i32 UT_add_node_sorted_timer(SLnlList *l, uintptr_t value, u32 key);
uintptr_t UT_delete_node(SLnlList *l, uintptr_t value);
uintptr_t UT_delete_node_beg(SLnlList *l);
SLnlNode *UT_get_node_beg(SLnlList *l);
i32 UT_get_first_entry_ID(SLnlList *l);
i32 UT_compare_first_entry(SLnlList *l, u32 t);
i32 UT_modulo_compare(u32 a, u32 b);
void UT_display_lnl(SLnlList *l);
void *UT_calloc(u32 count, u32 size);
u8 UT_IsLittleEndian();
void UT_BtoLl(u32 *value);

// ------------------------------------------------------- transport layer
struct SGtlItfOps {
    i32 (*pfnOpen)(u32 devId, void *itfData, void **handle, u8 bootReq);
    i32 (*pfnClose)(void *handle);
    i32 (*pfnReset)(void *handle);
    i32 (*pfnWrite)(void *handle, SGtlMsg *msg);
    i32 (*pfnShutdown)();
};
typedef void (*PFN_GTL_READ_CB)(u32 devId, SGtlMsg *msg);

struct SGtlDevice;
struct SItfEntry {
    u32 uiItfType;
    i32 (*pfnInit)(PFN_GTL_READ_CB cb, SGtlItfOps *ops, SGtlDevice *devs, u32 count);
    SGtlItfOps *pstOps;
};

struct SUserDevEntry {
    SUserDevEntry *pstNext;
    u16 usItfType;
    u32 uiDevId;
    u8 ucBootReq;
    u8 ucDevType;
    u8 ucUseDefaultChnls;
    u16 usMaxChnls;
    u8 aucDevMac[6];
    u8 aucHostMac[6];
    const char *pcItfName;
    u8 ucAckReq;
};
// Entry i (< 10) of the device list the library enumerates.
SUserDevEntry *usr_dev_entry(u32 i);

struct SCmoeDevInfo {
    u8 aucDevMac[6];
    u8 aucHostMac[6];
    u32 uiAckReq;
    u16 usMaxChnls;
    char *pcItfName;   // 17-byte copy
};
struct SPciDevInfo {
    char *pcDevName;
    u16 usMaxChnls;
};

struct SGtlDevice {
    u32 uiDevId;
    u8 ucItfType;
    i32 iItfIndex;
    u8 ucBootReq;
    u8 ucOpen;
    u16 usMaxChnls;
    u8 ucDevType;
    void *pvItfData;
    void *pvHandle;
};

struct SGtlItfInfo {
    u8 ucItfType;
    u8 ucBootReq;
    void *pvItfData;   // caller buffer, receives a copy
    u8 ucDevType;
    u16 usMaxChnls;
};

i32 GTL_Init(PFN_GTL_READ_CB cb);
i32 GTL_Open(u32 devId);
i32 GTL_Close(u32 devId);
i32 GTL_Reset(u32 devId);
i32 GTL_QueryInterface(u32 devId, SGtlItfInfo *info);
i32 GTL_Shutdown();
SUserDevEntry *USR_QueryDeviceEnumerate();
i32 GetHostMac(const char *name, u8 *mac);
u16 GetDefaultMaxChnls(u8 devType);
void printMessage(const SGtlMsg *msg);

// Ethernet transport.
i32 TETH_Init(PFN_GTL_READ_CB cb, SGtlItfOps *ops, SGtlDevice *devs, u32 count);
i32 TETH_Open(u32 devId, void *itfData, void **handle, u8 bootReq);
i32 TETH_Close(void *handle);
i32 TETH_Reset(void *handle);
i32 TETH_Write(void *handle, SGtlMsg *msg);
i32 TETH_Shutdown();
void *TETH_RcvThread(void *);
void TETH_RcvHandler(int fd);
i32 TETH_GetInterfaceMac(const char *name, u8 *mac);
i32 add_eth_deviceId(const u8 *mac, u32 devId);
i32 eth_deviceId_lookup(const u8 *mac, u32 *devId);
void rem_all_devices();
void TETH_PrintCmoeMsg(const u8 *buf);
void print_devinfo(const SCmoeDevInfo *info);
// Builds the socket buffers of a message; the number of buffers, 0 for none.
u32 TETH_BuildBuffers(const SGtlMsg *msg, u8 *bufs, u8 *massAssign);
// Turns received buffers into a message; 0, or -1 when they are unusable.
// The fifo is allocated (malloc) and belongs to the caller.
i32 TETH_ParseBuffers(const u8 *addr, const u8 *bufs, i32 count, SGtlMsg *msg);
void TETH_RxGateLock();
void TETH_RxGateUnlock();

// ------------------------------------------------------- device manager
struct SDevice;
struct SConf;

struct SChnl {
    u32 uiConnId;
    SDevice *pstDevice;
    PFN_VDL_EVENT_CB pfnEventCallback;
    u16 usChnlType;
    u8 ucChnlState;
    u16 usMSPChnlId;
    u16 usTimeSlot;
    void *pvChnlParams;
    SLinkedList *pstReqList;
    SSem *SeqSem;
    SSem *ReqListSem;
    STimer *pstRespTimer;
    u8 ucSeqIdx;
    u32 uiDestIp;
    u16 usDestUdp;
    u16 usSrcUdp;
    u8 ucIpHdrSet;
    u8 ucPartKind;
    SConf *pstConf;
    u8 ucRecPlayMode;
    u32 uiStopRecCnt, uiStopPlayCnt, uiStartRecCnt, uiStartPlayCnt;
    SSem *RecPlaySem;
    SSem *HdlrSem;
    // Under SeqSem: the response timer is owed an answer, and the class and
    // function code of the command it waits for (an answer numbered 0 must
    // carry them to be taken).
    u8 ucTimerArmed;
    u8 ucLastClass;
    u16 usLastFc;
};

struct SDevice {
    u32 uiDevId;
    u8 ucItfType;
    void *pvItfData;
    PFN_VDL_EVENT_CB pfnEventCallback;
    u8 ucDevState;
    u8 ucBootReq;
    u32 auiMemAreas[9];
    u32 uiSlot;
    u32 uiMaxMsgSize;
    u16 usMaxChnls;
    SChnl **papstChnls;
    SChnl stSupvChnl;
    u32 uiOwnIp;
    SConf *apstConf[64];
    u8 ucSpuState;
    u8 ucDevType;
    u8 ucMultiCmd;
    u8 ucIpMode;
    u8 ucAddrMode;
    u8 ucEthHdrSet;
};

enum { DEV_NOT_BOOTED = 0, DEV_MEMREAD = 1, DEV_BOOTING = 2, DEV_UP = 3, DEV_CLOSED = 4, DEV_MAC_ASSIGNED = 5 };

inline bool VDL_DeviceIsUp(const SDevice *d) { return d && d->ucDevState == DEV_UP; }

// The device check of an API call, after VDL_CHECK_INIT: refused with the
// call's own code and text while its device is not up.
#define VDL_CHECK_DEVICE_UP(dev, code, ...)   \
    do {                                      \
        if (!VDL_DeviceIsUp(dev)) {           \
            UT_ErrorLog(0, __VA_ARGS__);      \
            return code;                      \
        }                                     \
    } while (0)

struct SConf {
    u32 uiConfId;
    u16 usConfNo;
    SDevice *pstDevice;
    SChnl *apstPart[128];
    u8 aucParams[64];
};

struct SCodecEntry {
    u8 ucSupported;
    u16 usMspCode;
    u8 ucRanges;
    u8 aucRange[2][2];   // {largest, smallest}
};
struct SDeviceConfig {
    SCodecEntry astCodec[32];
    u32 uiNumAreas;
    u32 auiBase[4];
    u32 auiSize[4];
};

struct SVopena {
    u32 uVoiceOperation, uRtpHeaderV, uRtpHeaderP, uRtpHeaderX, uRtpHeaderCC, uRtpHeaderPT, uSSRC;
    u32 auCSRC[2];
};
struct SIpHdrParams {
    u8 ucOptFlag, ucOptByte, ucVersion, ucHdrLen, ucTos;
    u16 usTotalLen, usIdent, usFlagsFrag;
    u8 ucProto, ucTtl;
    u16 usHdrChksum, usUdpLen, usUdpChksum;
};
struct SVoipParams {
    SVopena stVopena;
    u16 ausJbOpt[6];
    u8 aucDtmfOpt[6];
    i32 aiGain[2];
    u8 aucEcOpt[11];
    u8 aucVceOpt[24];
    u8 aucPlType[32][4];
    u8 ucCurCodec;
    u8 aucToneCtrl[8];
    u8 aucToneRelay[3];
    SIpHdrParams stIpHdr;
    u8 aucFaxOpt[12];   // nine option bytes and three that travel with them
    u8 ucFaxLvl;
    u8 ucAutoT38;
    u16 usAutoT38Mask;
};
struct SFoipParams {
    SVopena stVopena;
    u8 aucVceOpt[24];
    u8 aucFaxOpt[12];   // nine option bytes and three that travel with them
    SIpHdrParams stIpHdr;
    u8 ucFaxLvl;
};
// The VoIP defaults of new connections.
const SVoipParams &voip_defaults();

enum { COUNTRY_RECORD_SIZE = 5588, TONE_ENTRY_SIZE = 64, NUM_TONES = 82 };

i32 DMGR_Init();
void DMGR_Close();
i32 DMGR_AddDevice(const SDevice *rec);
i32 DMGR_RemoveDevice(u32 devId);
// The two halves of a removal: out of the index (no lookup finds it), then
// the slot given back.
i32 DMGR_UnlistDevice(u32 devId);
void DMGR_FreeSlot(SDevice *dev);
SDevice *DMGR_GetDevice(u32 devId);
SDevice *DMGR_GetNextDevice(u32 *cursor);
SChnl *DMGR_GetChannel(u32 devId, u16 chnlId);
SChnl *DMGR_GetConnection(u32 connId);
SChnl *DMGR_AddChnl(SDevice *dev, u16 chnlId, u32 connId);
void DMGR_RemoveChnl(SDevice *dev, u16 chnlId);
i32 DMGR_MoveChnl(SDevice *dev, u16 from, u16 to);
SConf *DMGR_GetConfById(u32 confId);
SConf *DMGR_GetConfByNo(u32 devId, u16 no);
SConf *DMGR_AddConf(SDevice *dev, u16 no, u32 confId);
void DMGR_RemoveConf(SDevice *dev, u16 no);
void *DMGR_GetChnlDefaults(u16 type);
u8 *DMGR_GetCountryDefaults(u8 idx);
u8 *DMGR_GetConfDefaults();
SDeviceConfig *DMGR_GetVDLDeviceConfig(u8 type);
void DMGR_SetVDLDefaults(SVdlConfig *cfg);
void DMGR_SetVDLDeviceConfig(SDeviceConfig *cfg);
void DMGR_SetVoIPDefaults(SVoipParams *p);
void DMGR_SetFoIPDefaults(SFoipParams *p);

// --------------------------------------------------------- request engine
struct SVdlReq;
typedef i32 (*PFN_REQ_HDLR)(SChnl *ch, SGtlMsg *msg);

struct SVdlReq {
    void *pvNext;   // queue link: must stay first
    u32 uiId;
    u16 usReqState;
    void *pvHdlrData;
    void *pvUserData;
    void *pvRespData;
    u32 uiRespDataLen;
    i32 iStatus;
    SSem *CompSem;
    PFN_VDL_REQ_COMPLETION pfnReqCompletion;
    u32 uiReqId;
    PFN_REQ_HDLR pfnReqHdlr;
    u8 bLaunched;
    u8 ucCmdLevel;
    u8 bLaunchedAtOnce;
    u8 bDropped;   // freed from a closed channel while its caller waited
};

struct SChnlInfo {
    u32 uiConnId;
    SDevice *pstDevice;
    PFN_VDL_EVENT_CB pfnEventCallback;
    u16 usChnlType;
    u8 ucChnlState;
    u16 usMSPChnlId;
    u16 usTimeSlot;
    void *pvChnlParams;
};

i32 VCORE_Init();
i32 VCORE_Close();
i32 VCORE_ProcessRequest(SChnl *ch, SVdlReq *req);
// Queues the request with the caller's id and completion; a blocking call
// returns the final status and frees the record, a pending one leaves it
// to the engine unless it was refused before it was queued.
i32 VCORE_SubmitRequest(SChnl *ch, SVdlReq *req, SVdlRequest *vreq);
// A zeroed request record; nullptr when memory ran out. API calls take
// theirs from VCORE_NewReq; VCORE_SubmitRequest or the engine frees it.
inline SVdlReq *VCORE_AllocReq() { return static_cast<SVdlReq *>(calloc(1, sizeof(SVdlReq))); }
// The request record of an API call, with its id, command level and
// handler. Without memory it logs the call's own text (none for nullptr,
// where the caller reports it) and gives nullptr.
SVdlReq *VCORE_NewReq(u32 id, u8 level, PFN_REQ_HDLR hdlr, const char *nomem = "No memory avilable\r\n");
// The same with a zeroed block of blockSize as its user data; neither is
// kept when one of them cannot be had.
SVdlReq *VCORE_NewReqBlock(u32 id, u8 level, PFN_REQ_HDLR hdlr, size_t blockSize,
                           const char *nomem = "No memory avilable\r\n");
void VCORE_DoReqCompletion(SChnl *ch, SVdlReq *req, u8 launchNext);
i32 VCORE_SendMSPReq(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SendIndToMsp(SChnl *ch, SGtlMsg *msg);
void VCORE_SetupCmdMsg(SGtlMsg *msg, u16 chnlId, u8 cls, u8 type, u16 fc, u8 len);
i32 VCORE_CheckStatus(const SGtlMsg *msg, u16 chnlId, u8 cls, u8 type, u16 fc);
i32 VCORE_CheckStatusMulti(SChnl *ch, const SGtlMsg *sent, const SGtlMsg *answer);
SGtlMsg *VCORE_GetNextMsg(SGtlMsg *msg);
u8 VCORE_IsTimeoutMessage(const SGtlMsg *msg);
u8 VCORE_IsRecPlayTerminatorMsg(const SGtlMsg *msg);
void VCORE_RespTimeoutHdlr(void *ch);
void VCORE_RecPlayTerminator(void *ch);
SChnl *VCORE_InitChannel(SDevice *dev, u16 chnlId, const SChnlInfo *info);
void VCORE_CloseChnl(SChnl *ch);
i32 VCORE_CreateChannel(SChnl *supv, u16 type, u16 timeslot);
i32 VCORE_DestroyChannel(SChnl *supv, u16 chnlId);
i32 VCORE_RegisterEventCallback(u32 id, u8 level, PFN_VDL_EVENT_CB cb);
void VCORE_DumpGTLMsg(const SGtlMsg *msg, u8 dir);
// Takes the front request of the channel and adds 1 to its state (the
// handler entry of every handler); none when the queue is empty.
SVdlReq *VCORE_TakeFrontRequest(SChnl *ch, const char *hdlrName);
void VCORE_StatAdd(u32 *counter, i32 delta);

// Receive side.
void VCORE_GTLReadCallback(u32 devId, SGtlMsg *msg);
void VCORE_ProcessResponse(u32 devId, SGtlMsg *msg);
void VCORE_ProcessEvent(u32 devId, SGtlMsg *msg);
void VCORE_SendProcessFaxEvent(SChnl *ch, u16 reason);
void VCORE_NotifyT38Switchover(u32 id, u8 level, i32 status, void *data, u32 len, u32 reqId);
struct SFrame {
    u32 uiAssembled;
    u32 uiUnused;
    u8 ucNewFrame;
    u8 *pucBuf;
    u32 uiBufLen;   // bytes allocated for pucBuf
};
i32 VCORE_HandleFrame(const SGtlMsg *msg, SFrame *frame);
void VCORE_ProcessAifHeader(u32 *hdr);
// The global event callback (level 2), none until registered.
void vcore_set_event_callback(PFN_VDL_EVENT_CB cb);
// Handler of an automatic switch to T.38; none until connections carry fax.
// Handler of a connection's destroy request, the one request a channel
// being destroyed still takes.
PFN_REQ_HDLR vdl_destroy_handler();
bool vcore_hdlr_lock(SChnl *ch);
// Hands an event whose function code goes to an application hook instead
// of the event callbacks to that hook; true when it was one.
bool vcore_app_hook(SChnl *ch, u16 fc, u16 w8, SGtlMsg *msg);
void vcore_hdlr_unlock(SChnl *ch, bool taken);

// Connection handlers.
i32 VCORE_CreateConnection(SChnl *ch, SGtlMsg *msg);
i32 VCORE_ChngConnState(SChnl *ch, SGtlMsg *msg);
i32 VCORE_DestroyConnection(SChnl *ch, SGtlMsg *msg);
// Completes the front request with a status (handler contract); the value
// the handler returns.
i32 VCORE_FinishRequest(SChnl *ch, SVdlReq *req, i32 status);

i32 VCORE_SetEthMac(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SetDeviceIPAddr(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SetTDMParams(SChnl *ch, SGtlMsg *msg);

// Pass-through handler.
i32 VCORE_PassThru(SChnl *ch, SGtlMsg *msg);
i32 APPITF_CloseDevice(SDevice *dev, u8 mode);

// Command builders.
i32 VCORE_ExtractVoIPParams(SChnl *ch, SVoipParams *p, const u8 *cmd);

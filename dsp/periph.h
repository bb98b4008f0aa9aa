// DSP library features beyond the voice path: device boot and firmware
// download, core dump, loopback, tones, caller ID, conferences and their
// participants, the library's own record and play requests, the switch of
// a VoIP connection to T.38 and speech conversion.
#pragma once
#include "dsp/vdl.h"

// ------------------------------------------------------------ public API
i32 VDL_AssignBootMAC(u32 uiDevId, SVdlRequest *pstReq);
i32 VDL_BootDevice(u32 uiDevId, const u8 *pucImage, u32 uiImageSize, SVdlRequest *pstReq);

i32 VDL_GetCoreDump(u32 uiDevId, u8 ucMemIdx, u8 *pucBuf, u32 uiBufSize, u32 *puiBytesRead, u32 uiOffset,
                    u8 *pucEndOfArea);

i32 VDL_Loopback(u32 uiConnId1, u32 uiConnId2, u8 ucType, SVdlRequest *pstReq);

i32 VDL_StartTone(u32 uiConnId, u8 ucDirection, u8 ucToneId, u8 ucCountry, SVdlRequest *pstReq);
i32 VDL_StopTone(u32 uiConnId, u16 usToneOff, SVdlRequest *pstReq);

i32 VDL_StartCallerId(u32 uiConnId, const char *pcMessage, u8 ucKind, u8 ucCountry, SVdlRequest *pstReq);
i32 VDL_StopCallerId(u32 uiConnId, SVdlRequest *pstReq);
i32 VDL_EnableCIDDetection(u32 uiConnId, u8 ucCountry, u8 ucMode, SVdlRequest *pstReq);

i32 VDL_CreateConference(u32 uiDevId, u32 uiConfId, const u8 *pucConfParams, u8 ucDtsFlag, const u8 *pucDts,
                         SVdlRequest *pstReq);
i32 VDL_DestroyConference(u32 uiConfId, SVdlRequest *pstReq);

i32 VDL_CreateTdmSideParticipant(u32 uiConfId, u32 uiPartId, u16 usTimeSlot, u8 ucAU_Law, SVdlRequest *pstReq,
                                 PFN_VDL_EVENT_CB pfnCb);
i32 VDL_CreateIpSideParticipant(u32 uiConfId, u32 uiPartId, SVdlRequest *pstReq, PFN_VDL_EVENT_CB pfnCb);
i32 APPITF_CreateParticipant(u32 uiConfId, u32 uiPartId, u16 usTimeSlot, u8 ucAU_Law, u8 ucKind,
                             SVdlRequest *pstReq, PFN_VDL_EVENT_CB pfnCb);
i32 VDL_PutParticipantOnHold(u32 uiPartId, u8 ucHoldState, u32 uiSrcPartId, SVdlRequest *pstReq);
i32 VDL_MuteParticipant(u32 uiPartId, u8 ucMute, SVdlRequest *pstReq);
// The connection calls under the participants' names.
i32 VDL_DestroyParticipant(u32 uiPartId, SVdlRequest *pstReq);
i32 VDL_EnableParticipant(u32 uiPartId, SVdlRequest *pstReq);
i32 VDL_DisableParticipant(u32 uiPartId, SVdlRequest *pstReq);

// Frame handler of a recording: the completion callback's arguments.
typedef PFN_VDL_REQ_COMPLETION PFN_VDL_FRAME_HDLR;
i32 VDL_StartRecording(u32 uiConnId, u8 ucMediaHost, u8 ucCoding, u8 ucSource, u32 uiSeconds, u8 *pucBuf,
                       u32 uiBufLen, PFN_VDL_FRAME_HDLR pfnFrame, SVdlRequest *pstReq);
i32 VDL_StopRecording(u32 uiConnId);
i32 VDL_StartPlaying(u32 uiConnId, u8 ucMediaHost, u8 ucCoding, u8 ucSource, u32 uiSeconds, const u8 *pucBuf,
                     u32 uiBufLen, SVdlRequest *pstReq);
i32 VDL_StopPlaying(u32 uiConnId);

i32 VDL_SwitchToT38(u32 uiConnId, const u8 *pucT38Opt, SVdlRequest *pstReq);

i32 VDL_ConvertHostSpeechData(u32 uiConnId, const u8 *pucIn, u32 uiInLen, u8 ucInCoding, u8 *pucOut,
                              u32 uiOutLen, u8 ucOutCoding, SVdlRequest *pstReq);

// ---------------------------------------------- inside the library only
struct SChnl;
struct SVdlReq;
struct STimer;
struct SDevice;
struct SConf;

// Registers a conference the DSP created, from the create call's template.
SConf *VCORE_InitConference(SDevice *dev, u16 no, const void *tmpl);

i32 VCORE_AssignBootMAC(SChnl *ch, SGtlMsg *msg);
i32 VCORE_BootDevice(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SetDeviceForDump(SChnl *ch, SGtlMsg *msg);
i32 VCORE_ReadDeviceMemory(SChnl *ch, SGtlMsg *msg);
i32 VCORE_Loopback(SChnl *ch, SGtlMsg *msg);
i32 VCORE_StartTone(SChnl *ch, SGtlMsg *msg);
i32 VCORE_StopTone(SChnl *ch, SGtlMsg *msg);
i32 VCORE_StartCallerId(SChnl *ch, SGtlMsg *msg);
i32 VCORE_StopCallerId(SChnl *ch, SGtlMsg *msg);
i32 VCORE_EnableCIDDetection(SChnl *ch, SGtlMsg *msg);
i32 VCORE_CreateConference(SChnl *ch, SGtlMsg *msg);
i32 VCORE_DestroyConference(SChnl *ch, SGtlMsg *msg);
i32 VCORE_CreateParticipant(SChnl *ch, SGtlMsg *msg);
i32 VCORE_PutParticipantOnHold(SChnl *ch, SGtlMsg *msg);
i32 VCORE_MutePartId(SChnl *ch, SGtlMsg *msg);
i32 VCORE_DestroyParticipant(SChnl *ch, SGtlMsg *msg);
i32 VCORE_StartRecording(SChnl *ch, SGtlMsg *msg);
i32 VCORE_StartPlaying(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SwitchToT38(SChnl *ch, SGtlMsg *msg);
i32 VCORE_ConvertHostSpeechData(SChnl *ch, SGtlMsg *msg);

// Caller-id generation block: the country's 300 bytes, and the alert tone
// (a tone entry) that the call attaches when byte 298 says so. The tone is
// kept in the block, so that the block is one allocation.
enum { CID_GEN_BYTES = 300, CID_GEN_SLOT = 304, CID_DET_BYTES = 36 };
struct SCidGenBlock {
    u8 aucData[CID_GEN_BYTES];
    u8 *pucAlertTone;   // aucTone, or none
    u8 aucTone[64];
};

// Parameter block of a recording, play or conversion. The duration timer
// must stay the second pointer-wide word: the terminator stops it there.
struct SRecPlayParams {
    u8 ucMediaHost;
    u8 ucFirstCoding;
    u8 ucSecondSel;
    u8 ucThirdSel;
    STimer *pstTimer;
    u32 uiSeconds;
    u8 ucSecondCoding;
    u8 *pucBuf;
    u32 uiBufLen;
    u8 *pucOut;
    u32 uiOutLen;
    PFN_VDL_FRAME_HDLR pfnFrame;
};

// Where the conference record keeps its own copies: the 4-byte parameter
// record, the DTS flag and the 24-byte DTS record.
enum { CONF_PARAMS_AT = 0, CONF_DTS_FLAG_AT = 4, CONF_DTS_AT = 8, CONF_DTS_LEN = 24 };

// Completes a handler's request with the status and gives the value the
// handler returns (the at-once mark of a launch that ended well).
i32 periph_complete(SChnl *ch, SVdlReq *req, i32 status);
// A handler's entry: the channel's front request with its state stepped,
// traced under the handler's name; none with the handler's return in *err
// (no channel: VDL_ERR_INVALID_PARAM; no request: VDL_ERR_INVALID_STATE).
SVdlReq *periph_enter(SChnl *ch, const char *name, i32 *err);
// A handler's end: no answer data kept, the request completed with the
// status and both traced under the handler's name; the handler's return.
i32 periph_finish(SChnl *ch, SVdlReq *req, i32 st, const char *name);
// The same end for the tone and caller-ID handlers, in their own trace
// wording.
i32 periph_finish_signal(SChnl *ch, SVdlReq *req, i32 st, const char *name);
// Runs a wrapper's request on a channel by the calling convention. The
// freer releases the user data and what hangs from it; it is called for a
// blocking call and for a request that was refused before it was queued.
i32 periph_submit(SChnl *ch, SVdlReq *req, SVdlRequest *vreq, void (*freeUser)(void *));
// A wrapper's whole request: a record for the handler at the command
// level with the filled block as its user data, run by periph_submit.
// Without memory for the record the block is released as periph_submit
// would ("No memory avilable", VDL_ERR_NOMEM).
i32 periph_request(SChnl *ch, u32 id, u8 level, i32 (*hdlr)(SChnl *, SGtlMsg *), void *block, SVdlRequest *vreq,
                   void (*freeUser)(void *));
// Forwarding: a copy of req queued on another channel; the copy knows its
// home channel and reaches the user data through the parent there.
// 0 or the engine's result for the copy.
i32 periph_forward(SChnl *home, SVdlReq *req, SChnl *other);
// Ends a forwarded copy on its channel and launches that channel's next
// request.
void periph_end_copy(SChnl *other, SVdlReq *copy);
// The parent request of a forwarded copy: the front of its home channel.
SVdlReq *periph_parent(SChnl *home);
SChnl *periph_home(const SVdlReq *copy);


// A play buffer in transit: the record being sent (bytes still to send,
// its position in the buffer) and the buffer's bytes not yet used.
struct SPlayCursor {
    u32 uiRest;
    u32 uiSpace;
    u32 uiPos;
    u8 ucFirst;    // the next part is its record's first
    u8 ucActive;   // a record is being sent
};
// Takes the buffer's first record (first = true) or the next one; false at
// the buffer's end. Every length comes from the buffer and is bounded by it.
bool periph_take_record(const u8 *buf, u32 bufLen, SPlayCursor *c, bool first);
// Sends the next part of the current record; the send's result.
i32 periph_send_part(SChnl *ch, const u8 *buf, SPlayCursor *c);
// The channel-mode command with a parameter block.
i32 periph_chnl_mode(SChnl *ch, u8 mode, const SRecPlayParams *p);

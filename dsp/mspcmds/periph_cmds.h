// Builders of the boot loader's commands and of the caller-id and loopback
// commands.
#pragma once
#include "dsp/periph.h"
#include "dsp/vdl_priv.h"

// Boot loader (the device's supervisor channel). The result of the send,
// -68003 without memory, -68011 for an interface that lacks the command.
i32 VCORE_MassAssign(SChnl *supv);
i32 VCORE_BRMSetClock(SChnl *supv);
i32 VCORE_BRMArmSetClkMode(SChnl *supv);
i32 VCORE_BRMSetSdramParam(SChnl *supv);
i32 VCORE_BRMSetSdramParam2(SChnl *supv);
i32 VCORE_BRMSetCSParam(SChnl *supv);
i32 VCORE_CsmDownload(SChnl *supv, const u8 *data, u32 len, u32 loadAddr);
i32 VCORE_SendBRMZeroFill(SChnl *supv, u32 addr, u32 words);
i32 VCORE_BRMFifoRead(SChnl *supv, u32 addr, u32 bytes);
i32 VCORE_DwordWrite(SChnl *supv, u32 addr, u32 value);
i32 VCORE_BRMDwordWriteAddr(SChnl *supv, u32 addr);
i32 VCORE_BRMDwordWriteData(SChnl *supv, u32 value);
i32 VCORE_WordWrite(SChnl *supv, u32 addr, u16 value);
i32 VCORE_WordRead(SChnl *supv, u32 addr);
i32 VCORE_RunCheckSum(SChnl *supv, u32 sum);
i32 VCORE_RunMsp(SChnl *supv, u32 start);
// Parallel bus (interface type 2).
i32 VCORE_POSPhyIdAssign(SChnl *supv);
i32 VCORE_POSSetPLL(SChnl *supv);
i32 VCORE_POSSetSDRAM(SChnl *supv);
i32 VCORE_POSProgStart(SChnl *supv, u32 start);
i32 VCORE_POSChksum(SChnl *supv, u32 sum);
i32 VCORE_POSMemFill(SChnl *supv, u32 addr, u32 len, u32 value);
i32 VCORE_POSDownload(SChnl *supv, const u8 *data, u32 len, u32 loadAddr);
i32 VCORE_POSMemRead(SChnl *supv, u32 addr, u32 len);

// Caller ID.
i32 VCORE_CNDSetp(SChnl *ch, const SCidGenBlock *blk);
i32 VCORE_CNDOnOffGen(SChnl *ch, const SCidGenBlock *blk);
i32 VCORE_CIDDetectionSetp(SChnl *ch, const u8 *det36);

// Loopback.
i32 VCORE_VoIPLoopback(SChnl *ch, u16 partner, u8 type);
i32 VCORE_ThcModeEnable(SChnl *ch);
i32 VCORE_ThcRedirectRx(SChnl *ch, u16 timeSlot);

// Inside the library: the handlers of the connection settings and the
// few steps their wrappers and state machines share.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "dsp/conn_settings.h"
#include "dsp/vdl_priv.h"

i32 VCORE_SetCodecType(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SetPacketInterval(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SetPayloadType(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SetRtpSsrcHeader(SChnl *ch, SGtlMsg *msg);
i32 VCORE_EchoCancellorReset(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SendNte(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SetT38Options(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SetConnIPParams(SChnl *ch, SGtlMsg *msg);
i32 VCORE_SetSrcDestConIpUdp(SChnl *ch, SGtlMsg *msg);

// Handler block of the IP/UDP header as the header builder reads it:
// destination address at 0, destination port at 4, source port at 6,
// source address at 12; all bytes as the application gave them.
enum { CONN_IPHDR_BLOCK = 16 };

namespace connset {

// The connection's records, none for a channel without them.
inline SVoipParams *voip(SChnl *ch)
{
    return ch->usChnlType == 2 ? (SVoipParams *)ch->pvChnlParams : nullptr;
}
inline SFoipParams *foip(SChnl *ch)
{
    return ch->usChnlType == 7 ? (SFoipParams *)ch->pvChnlParams : nullptr;
}

// A request record with its parameter block (moved into it); none when
// memory ran out, and then the block is freed too.
inline SVdlReq *new_req(u32 id, u8 level, PFN_REQ_HDLR hdlr, void *block, bool needBlock = true)
{
    SVdlReq *req = VCORE_NewReq(id, level, hdlr, nullptr);
    if (!req || (needBlock && !block)) {
        free(req);
        free(block);
        return nullptr;
    }
    req->pvUserData = block;
    return req;
}

// Completion by the handler contract: no answer data, the status stored.
inline i32 finish(SChnl *ch, SVdlReq *req, i32 st)
{
    req->pvRespData = nullptr;
    req->uiRespDataLen = 0;
    return VCORE_FinishRequest(ch, req, st);
}

} // namespace connset

// The values the board's variables hold before anything has set them: each
// test runs in a process of its own, so what it reads is what the program
// starts with. Shared by the tests of both programs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/channel.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/paramstate.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/passthru.h"
#include "channel/dsp/tracker.h"
#include "console/console.h"
#include "control/ptstack/natstate.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/devstate.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "control/ptstack/natcli.h"
#include "control/ptstack/paramproto.h"
#include "control/ptstack/ptcmn.h"
#include "control/ptstack/pttx.h"
#include "control/startup.h"
#include "dsp/vdl.h"
#include "prompts/prompts.h"
#include "runtime/trace.h"

// Defined by their modules without a header line of their own.
extern u32 g_uiTmrSPOpType, g_uiTmrSPOpParam;

namespace initial_values {

// One signed 64-bit type holds both 0xFFFF and -50 unchanged, so a single comparison serves every
// row. The name is a borrowed pointer: pass a string literal or something that outlives the list.
struct Case {
    const char *name;
    long long have, want;
};

// Builds the rows common to both programs and returns them by value, so that a caller can append
// its own before handing the list to check(). It is inline because the header may be included in
// several source files.
inline std::vector<Case> shared_cases()
{
    // Each getter runs here, while the list is built, not later in check(). Anything that changes
    // a variable must therefore come after this call, or the row records the changed value.
    std::vector<Case> c = {
        {"g_711_packet", g711_packet_ms(), 20},
        {"g_cxcodec_packet", cx_packet_ms(), 30},
        {"g_null_packet", null_packet(), 5},
        {"gbRecordMsg", gbRecordMsg, 1},
        {"g_ud_dir", ud_trace_dir(), 1},
        {"g_lastLanId", last_lan_id(), -1},
        {"uiReqId_g", tracker_last_req_id(), 0},
        {"g_LinkStatus", dev_state().link_status, 1},
        {"tr_bt_Flag", (u8)trace_switch(TR_CALLS), 1},
        {"tr1_Flag", (u8)trace_switch(TR_MAIL), 0},
        {"tr2_Flag", (u8)trace_switch(TR_TRANSFER), 0},
        {"tr3_Flag", (u8)trace_switch(TR_WEB), 0},
        {"tr4_Flag", (u8)trace_switch(TR_NMS), 0},
        {"tr5_Flag", (u8)trace_switch(TR_GERMAN), 0},
        {"g_MultiCmd", (u8)trace_switch(TR_MESSAGES), 0},
        {"g_CabinetCheck", cabinet_check(), 0},
        {"retry_cnt", reg_state().retries, 0},
        {"g_uiTmrSPOpType", g_uiTmrSPOpType, 0},
        {"g_uiTmrSPOpParam", g_uiTmrSPOpParam, 0},
        {"g_InMntMode", mnt_IsLogState(), 0},
        {"msg_flag", ppt_msg_flag(), 0},
        {"pt_kest_version()", pt_kest_version(), 0},
        {"g_usPktTxMsgSeqNo", pt_links().tx_seq, 0},
        {"g_usParamSessionSeqNum", param_state().seq, 1},
        {"g_blParamTAReqNotifyMode", param_state().ta_notify, 0},
        {"stun_client().report_by_msgq", stun_client().report_by_msgq, 0},
        {"g_ppt_id1", ppt_set_id(0), 255},
        {"g_ppt_id2", ppt_set_id(1), 255},
        {"g_ppt_id3", ppt_set_id(2), 255},
        {"g_ppt_id4", ppt_set_id(3), 255},
        {"g_ppt_id5", ppt_set_id(4), 255},
        {"g_ppt_id6", ppt_set_id(5), 255},
        {"g_ppt_ncode1", ppt_set_dialling(0), 0xFFFF},
        {"g_ppt_ncode2", ppt_set_dialling(1), 0xFFFF},
        {"g_ppt_ncode3", ppt_set_dialling(2), 0xFFFF},
        {"g_ppt_ncode4", ppt_set_dialling(3), 0xFFFF},
        {"g_ppt_ncode5", ppt_set_dialling(4), 0xFFFF},
        {"g_ppt_ncode6", ppt_set_dialling(5), 0xFFFF},
    };
    // Every port adds three rows, so the list grows with PT_PORTS and a new port is covered
    // without an edit here.
    for (int p = 0; p < PT_PORTS; p++) {
        c.push_back({"port_gain_step()", port_gain_step(p), 34});
        c.push_back({"port_rx_gain()", port_rx_gain(p), -50});
        c.push_back({"port_tx_gain()", port_tx_gain(p), 0});
    }
    // Indices 0 to 7 must all start at the same value, 7.
    for (int m = 0; m < 8; m++)
        c.push_back({"aucSeverity_g[]", vdl_severity(m), 7});
    return c;
}

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports all wrong values. Every row
// fails at the same source line, which makes the streamed name the only way to tell which variable
// it was.
inline void check(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(c.have, c.want) << c.name;
}

} // namespace initial_values

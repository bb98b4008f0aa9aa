// Profile of vmboard-legacy: the texts and sizes in which the two programs
// differ (see apps/profiles/vmboard/vmb_profile.h).
#pragma once

// Identity of the build. The older build's images carry a fixed build stamp.
#define VMB_PROFILE_VERSION "4.0Lg"
#define VMB_PROFILE_REV_DATE "13 APR 2011"
#define VMB_PROFILE_BUILD_TIME "14:27:26"
#define VMB_PROFILE_BUILD_DATE "Apr 14 2011"

// Free space (KB) that each voice volume keeps: a new recording needs more.
#define VMB_PROFILE_STORE_RESERVE_KB 15488u

// The console: width of a help line's command field, and the trace
// switches "bt", "t1", "t2", "t3", "mt", "nms".
#define VMB_PROFILE_HELP_WIDTH 20
#define VMB_PROFILE_TRACE_SWITCHES 6

// Raw bytes per block of a mail's attachment (a multiple of 3).
#define VMB_PROFILE_MAIL_BLOCK 15984u

// Which program this is (see apps/profiles/vmboard/vmb_profile.h).
#define VMB_PROFILE_OLDER_BUILD 1

// Voice engine (see apps/profiles/vmboard/vmb_profile.h).
#define VMB_PROFILE_PT_CMD_COUNT 65
#define VMB_PROFILE_PT_CMD_AREA 1500
#define VMB_PROFILE_PROMPT_LIST_MAX 356
// Low byte of the connection options word (entry 9) that connect_voice sends.
#define VMB_PROFILE_CONN_OPT_LOW 0x39

// Names of uploaded voice files: the highest greeting type digit ("N_x.wav")
// and the highest prompt number.
#define VMB_PROFILE_UPLOAD_GREETING_MAX '3'
#define VMB_PROFILE_UPLOAD_PROMPT_MAX 255u

// What the mail order's queueing traces begin with.
#define VMB_PROFILE_MAIL_QUEUE_TRACE_LEAD ""
// The e-mail worker and the deletion orders: mails go out while 5 channels
// are idle; the call servers of this build send the end of a range one past
// its last station, and an order waits until every channel is idle.
#define VMB_PROFILE_MAIL_IDLE_CHANNELS 5
#define VMB_PROFILE_MD_LAST_INCLUDED 0
#define VMB_PROFILE_MD_WAITS_IDLE 1
// Authentication whenever the server offers it: a mail without user id or
// password then fails.
#define VMB_PROFILE_SMTP_AUTH_OPTIONAL 0
// A read of a mail's attachment that gave nothing is tried again too.
#define VMB_PROFILE_MAIL_EMPTY_READ_AGAIN 1

// The DSP trace redirects: the older DSP firmware has three SPU trace items
// and no device-level redirects.
#define VMB_PROFILE_UD_SPU_ITEMS 59, 60, 61
#define VMB_PROFILE_UD_DEVICE_ON
#define VMB_PROFILE_UD_DEVICE_OFF

// The console's store commands: greeting types 1 to 3, "cat" of a greeting
// on the first volume only, prompts dumped a byte at a time.
#define VMB_PROFILE_GREETING_TYPES 3
#define VMB_PROFILE_CAT_GREETING_SECOND nullptr
#define VMB_PROFILE_CAT_PROMPT_BLOCK 1u

// The login thread, the ping and the DSP hooks (see apps/profiles/vmboard/vmb_profile.h).
#define VMB_PROFILE_TELNET_ANSWER false
#define VMB_PROFILE_PING_GATEWAY 0
#define VMB_PROFILE_DSP_DRAIN_HOOK 0
#define VMB_PROFILE_FULL_CHECK_LINES 0

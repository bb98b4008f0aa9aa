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

// Raw bytes per block of a mail's attachment (a multiple of 3), encoded by
// Base64_encode_Bin.
#define VMB_PROFILE_MAIL_BLOCK 15984u
#define VMB_PROFILE_MAIL_BLOCK_BIN true

// Which program this is (see apps/profiles/vmboard/vmb_profile.h).
#define VMB_PROFILE_OLDER_BUILD 1

// Voice engine (see apps/profiles/vmboard/vmb_profile.h).
#define VMB_PROFILE_PT_CMD_COUNT 65
#define VMB_PROFILE_PT_CMD_AREA 1500
#define VMB_PROFILE_PROMPT_LIST_MAX 356
// Low byte of the connection options word (entry 9) that connect_voice sends.
#define VMB_PROFILE_CONN_OPT_LOW 0x39
// The VoP switch of an SRTP channel goes out at once: nothing waits for
// the answer to a voice indication.
#define VMB_PROFILE_VOP_WAITS_ANSWER false
// The connect order: the DSP settles 30 ms first; no gain, only the
// transmit side's remote end kept, and a replaced receive connection keeps
// its relay and IPsec rules.
#define VMB_PROFILE_CONNECT_SETTLE_MS 30
#define VMB_PROFILE_CONNECT_GAIN false
#define VMB_PROFILE_CONNECT_RX_PEER false
#define VMB_PROFILE_CONNECT_REPLACED_RELEASED false

// Names of uploaded voice files: the highest greeting type digit ("N_x.wav")
// and the highest prompt number.
#define VMB_PROFILE_UPLOAD_GREETING_MAX '3'
#define VMB_PROFILE_UPLOAD_PROMPT_MAX 255u

// What the mail order's queueing traces begin with.
#define VMB_PROFILE_MAIL_QUEUE_TRACE_LEAD ""
// The e-mail worker and the deletion orders: mails go out while 5 channels
// are idle, whatever deletion runs; the call servers of this build send
// the end of a range one past its last station, and an order waits until
// every channel is idle.
#define VMB_PROFILE_MAIL_IDLE_CHANNELS 5
#define VMB_PROFILE_MAIL_HELD_BY_DELETION false
#define VMB_PROFILE_MD_LAST_INCLUDED 0
#define VMB_PROFILE_MD_WAITS_IDLE 1
// SMTP over TLS (from the first byte, or by STARTTLS after EHLO).
#define VMB_PROFILE_SMTP_TLS false
// The SMTP trace tells a QUIT that failed after the mail was taken, and
// the user id of the AUTH LOGIN step.
#define VMB_PROFILE_SMTP_TRACE_MORE false
#define VMB_PROFILE_SMTP_NO_FILE_TRACE "%06ld %02d> no file to be sent.. proceeding..\r\n"
#define VMB_PROFILE_SMTP_NO_FILE_STDOUT false
// A session that ended on a broken connection is cleaned up as one, and
// a session that sent its mail is disconnected too (else only a failed
// one is).
#define VMB_PROFILE_SMTP_PIPE_TOLD false
// Authentication whenever the server offers it: a mail without user id or
// password then fails.
#define VMB_PROFILE_SMTP_AUTH_OPTIONAL 0
// A read of a mail's attachment that gave nothing is tried again too.
#define VMB_PROFILE_MAIL_EMPTY_READ_AGAIN 1
// The attachment pauses after each read (else after each block).
#define VMB_PROFILE_MAIL_PAUSE_EACH_READ false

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

// Reads of a message being mailed: 101 attempts 100 ms apart (about ten
// seconds), each one seeking on and printed when it fails.
#define VMB_PROFILE_UMS_READ_ATTEMPTS 101
#define VMB_PROFILE_UMS_READ_PAUSE_NS (100 * 1000 * 1000)
#define VMB_PROFILE_UMS_READ_EACH true

// The removal of every user message tells no one, spares none and traces none.
#define VMB_PROFILE_BULK_DELETE_SPARING false

// Start-up: the DSP is set up before the console threads start.
#define VMB_PROFILE_DSP_BEFORE_CONSOLE true

// Interfaces the board sets up: eth0 and wan0 only.
#define VMB_PROFILE_INTERFACES 2
// Every end of the call server's orders (0x21) restarts the count of its polls.
#define VMB_PROFILE_CADENCE_RESTARTS_POLLS true
// The board's own polls of the call server go out in remote mode only.
#define VMB_PROFILE_EVENT_POLLS_REMOTE_ONLY true
// Ticks without a poll of the call server, and the count of the board's
// own event polls, at which the link is lost; and whether a lost link
// first cleans up the channels and registers again (control/polling_own.cpp)
// before the losses pile up to a reset (else it resets at once).
#define VMB_PROFILE_KESP_POLL_LOSS 10000
#define VMB_PROFILE_EVENT_POLL_LOSS 10000
#define VMB_PROFILE_LINK_LOSS_STEPS false
// The channels' stop requests are cleared before the record thread starts.
#define VMB_PROFILE_RECORD_STOPS_CLEARED_AT_START true
// A disconnect order whose IE 26 is malformed ends every direction.
#define VMB_PROFILE_DISCONNECT_BAD_IE "V> disconnect: IE 26 of %d bytes ignored\r\n"
// The console's free-memory report: the total only; the check's lines
// without a lead.
#define VMB_PROFILE_MEMORY_TITLE "[Memory]"
#define VMB_PROFILE_MEMORY_PER_VOLUME false
#define VMB_PROFILE_MEMORY_TOTAL "%ld MB free\r\n\r\n"
#define VMB_PROFILE_MEMORY_LINE_LEAD ""
// The console's "ping" pings a target of 0.0.0.0 as any other.
#define VMB_PROFILE_PING_ZERO_REFUSED nullptr
// The greeting bitmaps go out on channel 0, whatever channel asked.
#define VMB_PROFILE_GREETING_MAPS_ON_CHANNEL_0 true

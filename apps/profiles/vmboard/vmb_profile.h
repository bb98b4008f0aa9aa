// Profile of vmboard: the texts and sizes in which the two programs differ.
// Each program's libraries find their own profile through the include
// directory that their targets set; code shared by both is compiled once
// for each profile.
#pragma once

// Identity of the build: version, revision date, and when it was built.
#define VMB_PROFILE_VERSION "6.0Be"
#define VMB_PROFILE_REV_DATE "18 DEC 2012"
#define VMB_PROFILE_BUILD_TIME __TIME__
#define VMB_PROFILE_BUILD_DATE __DATE__

// Free space (KB) that each voice volume keeps: a new recording needs more.
#define VMB_PROFILE_STORE_RESERVE_KB 16384u

// The console: width of a help line's command field, and the trace
// switches "bt", "t1", "t2", "t3", "mt", "nms" and the German prompts' "gm".
#define VMB_PROFILE_HELP_WIDTH 22
#define VMB_PROFILE_TRACE_SWITCHES 7

// Raw bytes per block of a mail's attachment (a multiple of 3), and whether
// the blocks are encoded by Base64_encode_Bin (CR LF after every line, the
// last one too) instead of base64_encode.
#define VMB_PROFILE_MAIL_BLOCK 15960u
#define VMB_PROFILE_MAIL_BLOCK_BIN false

// Which program this is: a shared file that holds one part per program
// (the e-mail queue entry, the deletion order, the console entries and
// pre-built DSP commands of its own) includes its part by its name under
// this switch: the main build's in the folder, the older build's under
// legacy/.
#define VMB_PROFILE_OLDER_BUILD 0

// Voice engine: entries of the pre-built DSP command table and the bytes of
// an entry's command area; prompts a channel's prompt list holds.
#define VMB_PROFILE_PT_CMD_COUNT 72
#define VMB_PROFILE_PT_CMD_AREA 512
#define VMB_PROFILE_PROMPT_LIST_MAX 1001
// Low byte of the connection options word (entry 9) that connect_voice sends.
#define VMB_PROFILE_CONN_OPT_LOW 0x19
// The VoP switch of a recording SRTP channel can wait for the record path
// to answer its next voice indication (channel/vop_switch.cpp).
#define VMB_PROFILE_VOP_WAITS_ANSWER true
// The connect order: a pause (ms) for the DSP to settle before it is taken;
// the gain of its IE 25 taken; the remote end of a receive direction kept
// (else only a transmit side's); and a receive connection it replaces
// loses its relay and IPsec rules too.
#define VMB_PROFILE_CONNECT_SETTLE_MS 0
#define VMB_PROFILE_CONNECT_GAIN true
#define VMB_PROFILE_CONNECT_RX_PEER true
#define VMB_PROFILE_CONNECT_REPLACED_RELEASED true

// Names of uploaded voice files: the highest greeting type digit ("N_x.wav")
// and the highest prompt number.
#define VMB_PROFILE_UPLOAD_GREETING_MAX '6'
#define VMB_PROFILE_UPLOAD_PROMPT_MAX 999u

// What the mail order's queueing traces begin with.
#define VMB_PROFILE_MAIL_QUEUE_TRACE_LEAD "\r\n"
// The e-mail worker mails while at least this many voice channels are idle.
#define VMB_PROFILE_MAIL_IDLE_CHANNELS 6
// The worker holds back while a deletion runs.
#define VMB_PROFILE_MAIL_HELD_BY_DELETION true
// Deletion orders: a range's last station is deleted too, and an order runs
// whatever the channels do (else it waits until every channel is idle).
#define VMB_PROFILE_MD_LAST_INCLUDED 1
#define VMB_PROFILE_MD_WAITS_IDLE 0
// SMTP over TLS (from the first byte, or by STARTTLS after EHLO).
#define VMB_PROFILE_SMTP_TLS true
// The SMTP trace tells a QUIT that failed after the mail was taken, the
// user id of the AUTH LOGIN step and the attachment's opened file.
#define VMB_PROFILE_SMTP_TRACE_MORE true
// The trace of a mail whose message file is not there, and whether it goes
// to standard output (else to the console).
#define VMB_PROFILE_SMTP_NO_FILE_TRACE "%06ld %02d> no file to be sent.. \r\n"
#define VMB_PROFILE_SMTP_NO_FILE_STDOUT true
// A session that ended on a broken connection is cleaned up as one, and
// a session that sent its mail is disconnected too (else only a failed
// one is).
#define VMB_PROFILE_SMTP_PIPE_TOLD true
// A mail without user id or password goes without authentication (else,
// when the server offers AUTH, the mail fails).
#define VMB_PROFILE_SMTP_AUTH_OPTIONAL 1
// A read of a mail's attachment that failed is tried again (4 attempts in
// all); one that gave nothing too where this is 1.
#define VMB_PROFILE_MAIL_EMPTY_READ_AGAIN 0
// The attachment pauses after each read (else after each block).
#define VMB_PROFILE_MAIL_PAUSE_EACH_READ true

// The DSP trace redirects ("ud"): the SPU trace items whose word 8 switches
// them, and the device-level redirect entries sent to switch on and off.
#define VMB_PROFILE_UD_SPU_ITEMS 59, 60, 61, 65
#define VMB_PROFILE_UD_DEVICE_ON 68, 66
#define VMB_PROFILE_UD_DEVICE_OFF 69, 67

// The highest system greeting type (the console's "s1".."s6", the greeting
// packs the web exports); the console's store commands:
// the second volume's greeting path that "cat" tries (nullptr: the first
// volume only), and the read size of a prompt's hexadecimal dump.
#define VMB_PROFILE_GREETING_TYPES 6
#define VMB_PROFILE_CAT_GREETING_SECOND "/mnt/nand2/%d_%d.sys"
#define VMB_PROFILE_CAT_PROMPT_BLOCK 480u

// The login thread of a TCP line answers the client's telnet option offers
// before its welcome (the older build welcomes at once, and the offers'
// bytes reach the password input).
#define VMB_PROFILE_TELNET_ANSWER true
// The ping's device record holds the netmask, by which the ping decides
// whether the destination is reached through the gateway.
#define VMB_PROFILE_PING_GATEWAY 1
// The DSP's play-buffer drain indication goes to the voice channels' hook
// (else it is an event like any other).
#define VMB_PROFILE_DSP_DRAIN_HOOK 1
// The full-store checks tell on the console what they found.
#define VMB_PROFILE_FULL_CHECK_LINES 1

// Reads of a message being mailed: the attempts, the pause after a failed
// one, and whether each attempt seeks on from where the file stands and a
// failed one is printed (the older build's).
#define VMB_PROFILE_UMS_READ_ATTEMPTS 51
#define VMB_PROFILE_UMS_READ_PAUSE_NS 2000
#define VMB_PROFILE_UMS_READ_EACH false

// The removal of every user message tells the mail queue while it runs,
// spares the one a channel records or the mail queue holds, and traces each
// message removed.
#define VMB_PROFILE_BULK_DELETE_SPARING true

// Start-up: the console threads start before the DSP is set up.
#define VMB_PROFILE_DSP_BEFORE_CONSOLE false

// Interfaces the board sets up: eth0, wan0 and eth1.
#define VMB_PROFILE_INTERFACES 3
// The end of the call server's orders (0x21) restarts the count of its
// polls only when the board was not registered yet.
#define VMB_PROFILE_CADENCE_RESTARTS_POLLS false
// The board's own polls of the call server go out in every IP mode.
#define VMB_PROFILE_EVENT_POLLS_REMOTE_ONLY false
// Ticks without a poll of the call server, and the count of the board's
// own event polls, at which the link is lost; and whether a lost link
// first cleans up the channels and registers again (control/polling_own.cpp)
// before the losses pile up to a reset (else it resets at once).
#define VMB_PROFILE_KESP_POLL_LOSS 14000
#define VMB_PROFILE_EVENT_POLL_LOSS 8000
#define VMB_PROFILE_LINK_LOSS_STEPS true
// The record thread clears the channels' stop requests itself when it runs.
#define VMB_PROFILE_RECORD_STOPS_CLEARED_AT_START false
// A disconnect order whose IE 26 is malformed is refused.
#define VMB_PROFILE_DISCONNECT_BAD_IE "V> disconnect refused: IE 26 of %d bytes\r\n"
// The console's free-memory report: its title, a line of megabytes (and
// kilobytes) per volume, its total line; the lead of the lines of the
// check that answers order 0x27.
#define VMB_PROFILE_MEMORY_TITLE "[Free Memory]"
#define VMB_PROFILE_MEMORY_PER_VOLUME true
#define VMB_PROFILE_MEMORY_TOTAL " > Total    : %ld MB free\r\n\r\n"
#define VMB_PROFILE_MEMORY_LINE_LEAD " > "
// The console's "ping" refuses a target of 0.0.0.0 with this line.
#define VMB_PROFILE_PING_ZERO_REFUSED " no or invalid ip-address2!\n\r"
// The greeting bitmaps go out on the channel that asked for them.
#define VMB_PROFILE_GREETING_MAPS_ON_CHANNEL_0 false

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

// Raw bytes per block of a mail's attachment (a multiple of 3).
#define VMB_PROFILE_MAIL_BLOCK 15960u

// The e-mail queue entry and the deletion order (layouts and sizes).
#define VMB_PROFILE_MAIL_QUEUE "mail/vmq_entry.h"
#define VMB_PROFILE_MAIL_DELETION "mail/mdq_entry.h"

// Voice engine: entries of the pre-built DSP command table and the bytes of
// an entry's command area; prompts a channel's prompt list holds.
#define VMB_PROFILE_PT_CMD_COUNT 72
#define VMB_PROFILE_PT_CMD_AREA 512
#define VMB_PROFILE_PROMPT_LIST_MAX 1001
// Low byte of the connection options word (entry 9) that connect_voice sends.
#define VMB_PROFILE_CONN_OPT_LOW 0x19
// Fields of the channel record (channel/channel.h) for the end of a play:
// the drain semaphore and whether a drain was asked, the semaphore a VoP
// switch waits on for the next answered indication, the end-of-play flag
// the next play start reads, and the gain step of the connect order's IE 25.
#define VMB_PROFILE_CHAN_PLAY_SYNC \
    void *drain_sem;               \
    void *ind_sem;                 \
    u8 ind_wait;                   \
    u8 drain_requested;            \
    u8 gain_idx;                   \
    u8 end_of_play;

// Names of uploaded voice files: the highest greeting type digit ("N_x.wav")
// and the highest prompt number.
#define VMB_PROFILE_UPLOAD_GREETING_MAX '6'
#define VMB_PROFILE_UPLOAD_PROMPT_MAX 999u

// What the mail order's queueing traces begin with.
#define VMB_PROFILE_MAIL_QUEUE_TRACE_LEAD "\r\n"

// The DSP trace redirects ("ud"): the SPU trace items whose word 8 switches
// them, and the device-level redirect entries sent to switch on and off.
#define VMB_PROFILE_UD_SPU_ITEMS 59, 60, 61, 65
#define VMB_PROFILE_UD_DEVICE_ON 68, 66
#define VMB_PROFILE_UD_DEVICE_OFF 69, 67

// The console's store commands: the highest system greeting type ("s1".."s6"),
// the second volume's greeting path that "cat" tries (nullptr: the first
// volume only), and the read size of a prompt's hexadecimal dump.
#define VMB_PROFILE_GREETING_TYPES 6
#define VMB_PROFILE_CAT_GREETING_SECOND "/mnt/nand2/%d_%d.sys"
#define VMB_PROFILE_CAT_PROMPT_BLOCK 480u

// The console commands and help lines that this program has of its own.
#define VMB_PROFILE_CONSOLE_ENTRIES "console/own_entries.h"

// The pre-built DSP commands that this program has of its own (from 64 on).
#define VMB_PROFILE_PT_CMDS_OWN "channel/dsp/own_passthru.h"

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

// What board control asks of the subsystems above it: the voice channels,
// the prompts, mail and transfer, the web server and downloads, the
// console's PSU monitor and the LLDP agent. apps/ binds it before the
// board starts; an unbound entry does nothing and answers "none", so board
// control runs alone in its own tests.
#pragma once
#include "board/types.h"

// Channels of the board: the DSP port and the call-server slot number.
constexpr u8 CTL_CHANNELS = 8;

// An order's handler: the slot, the whole envelope, the element length.
using rumo_handler = void (*)(u8 slot, u8 *msg, u16 length);

struct ctl_upper {
    // Start-up, in the order main_startup and _InitVal call them.
    void (*tls_dev_node)();            // the TLS path's device node
    void (*transfer_init)();           // transfer client's settings and slots
    void (*channels_init)();           // channel records and per-channel state
    void (*dsp_init)();                // DSP library and DSP set-up
    void (*voice_dirs)();              // voice and prompt directories
    u32 (*web_start)();
    int (*lldp_start)();
    int (*record_thread_start)();
    void (*transfer_start)();
    int (*mail_start)();               // e-mail worker; -1 failed
    int (*deletion_start)();           // deletion worker; -1 failed

    // Main loop and timed service.
    void (*fcd_reset_check)();         // once a loop pass
    // A finished playback thread waits to be reaped: the next pass must
    // run. Unbound while fcd_reset_check is bound: every pass runs.
    bool (*fcd_reset_pending)();
    void (*record_volume_check)(u8 ch);   // one recording channel a tick
    // Channels (bit n: channel n) whose recording waits to be stopped by
    // record_volume_check. Unbound while that is bound: every tick runs.
    u8 (*record_volume_pending)();
    void (*stat_service)();            // DSP alarms and statistics reports
    // A DSP alarm is stored or a statistics request is running: the next
    // statistics tick has work. Unbound while stat_service is bound: every
    // statistics tick runs.
    bool (*stat_service_pending)();
    void (*mem_led_check)();           // memory LED after registration

    // Channels, as board control's orders see them.
    void (*end_of_registration)(u8 slot, u8 *code);   // greetings and memory state
    void (*channel_stop)(u8 ch);       // stop what the channel does (DSP side)
    void (*channel_leds_off)(u8 ch);
    u8 (*idle_channels)();             // channels with nothing to do
    // First port with a DSP connection (and its id), -1 none.
    i32 (*connected_port)(i32 *conid);
    void (*destroy_connections)();     // every port's DSP connection
    void (*stat_order)(u8 kind, u16 length, u8 *elements);   // 0 stop, 1 packet, 2 voice
    void (*line_status)(u8 *elements, u16 length);

    // Prompts: version text (at least 10 characters) and code of set 0..5.
    void (*ppt_check_versions)();
    void (*ppt_version)(int set, const char **text, u16 *code);

    // Mail and transfer.
    // First transfer slot at work (and its state), -1 none.
    i32 (*busy_transfer)(i32 *state);
    int (*mail_running)();             // 1 while a mail is on its way
    // Sender address of the call-id set; nullptr: the default one.
    void (*mail_sender)(const u8 *value, u32 length);

    // Downloads: method 2 by FTP, others by TFTP; 0 when started.
    int (*download_start)(u8 method);

    // Console: a control message to the PSU monitor.
    int (*psu_ctrl)(const u8 *bytes, u32 length);
};
// Bound by apps/ before the board starts; only read afterwards.
extern ctl_upper g_ctlUpper;

// Orders served above board control, by order code; apps/ fills it
// before the board starts, the main loop reads it.
constexpr u32 RUMO_ORDER_CODES = 0xB6;   // 0x00 .. 0xB5
extern rumo_handler g_rumoUpperOrders[RUMO_ORDER_CODES];

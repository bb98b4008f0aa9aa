// Start-up of the board application and its 10 ms main loop.
#pragma once
#include "board/types.h"
#include "runtime/ticks.h"

// The loop has ended (or not yet begun: the start-up clears it last).
bool main_loop_ended();
// 1 while an image or voice file is downloaded: the main loop, the e-mail
// worker and the deletion queue hold back. Set by the downloads (web/, on
// their threads), read by the loop and the mail and deletion threads.
extern u8 g_bDownloading;
// The queue the board's messages to the call server go into.
i32 main_tx_queue();
// The board issue, read at start before the web server runs.
u8 board_issue();
// The call server's time of the board's start as the pages show it; empty
// until its first time order. Written by the main loop, read by the web.
const char *system_up_text();
void note_system_up(const char *text);

// Build identity texts.
extern const char g_ascVersion[];
extern const char g_ascLastUpdateTime[];
extern const char g_ascLastUpdateDate[];
extern const char g_ascUtilName[];
extern const char g_ascCompany[];
extern const char g_ascRevDate[];

// The whole program of the main build: start-up, then the loop.
int vmboard_main();
// Start-up steps up to the loop; never returns when the identity is missing.
void main_startup();
struct ctl_upper;
// Its step that only one program has: the PHY link, LLDP agent and second
// call server.
void main_start_network(const ctl_upper &up);
// The loop; returns 0 once exit_mainapp() has ended it.
int main_loop();
// One tick of the loop's own work.
void message_service();
// In how many ticks message_service next does more than count (1: the
// coming tick; control/idleticks.h), and the counting of fewer ticks than
// that at once (the tick counters themselves aside).
u32 message_service_due();
void message_service_skip(u32 n);
// Between two ticks: serves an order as soon as it is queued, when this
// tick has not had its one message yet; true when one was served.
bool main_serve_early();
// The tick's one order: none when one was served early, else the next queued.
void main_tick_message();
// Waits for the next tick that has work: `next_us` is the monotonic
// deadline of the coming tick. Ticks before it that would only count are
// counted without running (the tick counters run on by the clock
// meanwhile); an order that comes is served at once (one per tick, as
// message_service would) and a ring of the loop's wake makes it look
// again. Returns the deadline of the tick to run, once it has come, or at
// once when g_main is set. `*now_us` is the clock as read last (after the
// tick's work) and comes back as read at the wake that ends the wait.
i64 main_wait_tick(i64 next_us, i64 *now_us);
// The coming ticks that would only count: 0 when the coming one has work.
u32 main_idle_ticks();
// Ends the loop after its current tick (console "mexit").
int exit_mainapp();

// Start-up failure: keeps the board reachable at a fallback identity, then
// stops pulsing the watchdog and waits for the hardware to reset the board.
void main_write_fallback_identity();
[[noreturn]] void main_startup_failed();

// Length of one tick's sleep in ms: 10 on the board; on the bench the
// environment variable VMB_TICK_MS may shorten it. Read once.
u32 vm_tick_ms();

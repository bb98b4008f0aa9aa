// Line monitor: drains the print drivers, feeds the input drivers and
// offers the maintenance console on TCP port 5003, one client at a time.
// A client logs in on its own thread; the right password moves the console
// to its line, and the supervisor password typed on the serial console
// takes it back. Only the line monitor thread changes line bindings.
#pragma once
#include "board/types.h"
#include "runtime/args.h"
#include "runtime/wake.h"

#include <atomic>
#include <pthread.h>

enum {
    LMON_PORT = 5003,
    LMON_TCP_LINES = 5,
    LMON_SOCK_SUPERVISOR = -1,

    // Events of the login threads: (socket << 16) | code, or 0xFFFF0000 | code.
    LM_EVT_REJECTED = 1,      // fifth wrong remote password
    LM_EVT_IDLE = 2,          // 60 s without a character at login
    LM_EVT_LOST = 3,          // line lost during login
    LM_EVT_TAKE_CONSOLE = 10,
    LM_EVT_TAKE_PRINT1 = 11,
    LM_EVT_TAKE_PRINT1B = 12,
    LM_EVT_ACCEPTED = 13,     // remote password: console take-over
    LM_EVT_SUPERVISOR = 14,   // supervisor password: end the remote line

    // lm_GetArguments results besides 0.
    LM_READ_EMPTY = -1,       // 1,600 characters without a word
    LM_READ_LOST = -4,
    LM_READ_IDLE = -5,
    LM_READ_STOPPED = -6,     // the line monitor stops this login
};

struct lmon_tcp_line {
    i32 state = -1;             // -1 free; 0 allocated; 1 login thread started
    pthread_t thread{};
    i32 sock = -1;              // -1 for the supervisor record
    i32 line = -1;              // user line 2..6; 0 for the supervisor
    i32 prn = -1;               // print driver taken over, -1 none
    i32 inp = -1;               // input driver taken over, -1 none
    std::atomic<bool> stop{false};   // asks the login thread to end
    mutable vm_wake wake;            // rung with stop: the login thread waits on its line and this
    std::atomic<u32> tid{0};         // login thread's id for its name entry
};

// The queue of the TCP lines' login events, -1 until opened.
i32 lm_event_queue();

int LMON_Initialize(u32 ignored);
void *LMON_Task(void *);
void LMON_CheckEthLink();

// One pass of the line monitor (accept, line check, drain, input); returns
// the pause before the next pass in ms.
u32 lm_Pass();
// Passes, each followed by lm_Wait, until *stop is set (null: forever);
// whoever sets it rings g_LineWake.
void lm_Serve(const std::atomic<bool> *stop);
// Sleeps until the monitor has work: a client, a line's input or its end,
// a queued print or event (a ring of g_LineWake after `seen`, read before
// the pass; not with rings false and a limit), or limit_ms (-1: none). The
// poll result.
int lm_Wait(u32 seen, i32 limit_ms, bool rings = true);
int lm_OpenListen(u16 port);
// The line monitor's state without its thread, for a caller that runs the
// passes itself: lm_Open makes the queues and the listening socket;
// lm_Close stops every login and closes every line and the socket.
int lm_Open(u16 port);
void lm_Close();
// Login idle limit in 10 ms ticks (60 s); set before the lines start.
void lm_set_login_idle_ticks(u32 ticks);

int lm_GetClient(int listen_sock, u32 *client_count);
lmon_tcp_line *lm_AllocTcpLine();
void lm_FreeTcpLine(lmon_tcp_line *rec);
lmon_tcp_line *lm_SearchTcpLineByFd(i32 sock);
lmon_tcp_line *lm_SearchTcpLineByLineId(i32 line);
int lm_MakeNewLine(int sock);
void lm_CloseLine(i32 line);
int lm_CreateThread(lmon_tcp_line *rec);
int lm_DeleteThread(lmon_tcp_line *rec);
void lm_RecoverToSvc(lmon_tcp_line *rec);
void lm_CheckLineState(u32 *client_count, lmon_tcp_line **supervisor);
int lm_SendEvent(u32 event, const lmon_tcp_line *rec);
// Room in the event queue: read what has been taken, then wait until more
// has been taken since (or the login rec is stopped).
u32 lm_EventRoomSeen();
void lm_EventRoomWait(u32 seen, const lmon_tcp_line *rec);
void lm_SendEventPhyLinkCheck(u8 value);
void lm_DisplayRtcMinute();

// The login thread of a TCP line or of the serial supervisor, and its two
// dialogues: the remote one (telnet options refused first when negotiate
// is set) and the supervisor's on the serial console. Each ends by posting
// its outcome to the line monitor, unless the line monitor stops it.
void *TcpLine_Task(void *rec);
void lm_RemoteDialogue(lmon_tcp_line *rec, par_args *block, bool negotiate);
void lm_SupervisorDialogue(lmon_tcp_line *rec, par_args *block);
void lm_PostEvent(const lmon_tcp_line *rec, u32 code);
int lm_GetArguments(u32 line, u32 mask, u32 lower, par_args *block, const lmon_tcp_line *rec = nullptr);
void lm_procTelnetCommans(u32 line, u32 count, const lmon_tcp_line *rec = nullptr);
int lm_CheckTimeOut(u32 start, u32 span);
u32 lm_gettimeby10ms();
u32 lm_UpdateLoopCounter(u32 reset);
int lm_Initialized();
u32 lm_Pid(u32 set);

// Passwords of the two dialogues. Each has two accepted forms, kept as
// salted hashes in the configuration store; an absent setting means the
// built-in default. The first word typed (lower-cased by the dialogues)
// must begin with a form.
enum { LM_PASS_REMOTE = 0, LM_PASS_SUPERVISOR = 1 };
int lm_CheckPassword(int which, const char *word);
// Stores a new form (0 or 1) of a password, lower-cased, as a freshly
// salted hash with its length and commits; 0, or -1 for an empty or too
// long password or a failed store.
int lm_SetPassword(int which, int form, const char *password);
// The setting's name of a form.
const char *lm_PasswordKey(int which, int form);

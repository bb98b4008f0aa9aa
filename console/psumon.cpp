// The PSU monitor thread, its queues, the serial dialogue and the decoder
// of the power supply's messages.
#include "console/psumon.h"

#include "console/cmds.h"
#include "control/boardorders.h"
#include "runtime/comm.h"
#include "runtime/lineif.h"
#include "runtime/print.h"
#include "runtime/relaxed.h"
#include "runtime/threadname.h"
#include "runtime/wake.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/msg.h>
#include <unistd.h>

static i32 msgIdPsuCtrl = -1;
static long msgTypePsuCtrl = 0;

void psu_open_ctrl_queue()
{
    msgIdPsuCtrl = li_CreateQueue(256);
    msgTypePsuCtrl = static_cast<long>(seed_genMsgType());
}
void psu_close_ctrl_queue()
{
    msgctl(msgIdPsuCtrl, IPC_RMID, nullptr);
    msgIdPsuCtrl = -1;
}
i32 psu_ctrl_queue() { return msgIdPsuCtrl; }
long psu_ctrl_type() { return msgTypePsuCtrl; }
static i32 msgIdPsuEvt = -1;
static long msgTypePsuEvt = 0;

void psu_open_event_queue()
{
    msgIdPsuEvt = li_CreateQueue(2000);
    msgTypePsuEvt = static_cast<long>(seed_genMsgType());
}

static psu_receiver rxPsuMon;
static psu_store dbPsuMon;
static char txPsuCommand[32];

namespace {

// Rung by every control message: the busy monitor waits on the serial line
// and on this ring together.
vm_wake g_PsuWake;
u32 g_PsuSeen = 0;   // the ring count before the monitor looked for a control

void uart_line(u32 on) { COMM_Uart_OnOff(0, on); }

int uart_wait(u8 *out, i32 wait_ms)
{
    if (wait_ms == 0)
        return COMM_Wait_PsuChar(out, 0);
    const int fd = g_PsuWake.arm(g_PsuSeen);
    if (fd < 0)
        wait_ms = g_PsuWake.seen() != g_PsuSeen ? 0 : (wait_ms < 0 || wait_ms > 5 ? 5 : wait_ms);
    const int r = COMM_Wait_PsuChar(out, wait_ms, fd);
    g_PsuWake.settle();
    return r;
}

const psu_io kUart = {uart_wait, COMM_Put_PsuChar, uart_line};
relaxed<const psu_io *> g_io{&kUart};

i64 now_ms() { return vm_mono_us() / 1000; }

template <size_t N>
struct queue_msg {
    long type;
    u8 body[N];
};

} // namespace

void psu_set_io(const psu_io *io) { g_io = io ? io : &kUart; }

// ---- queues ----------------------------------------------------------------

int mnt_SendPsuCtrl(const u8 *bytes, u32 length)
{
    queue_msg<PSU_CTRL_MAX> m;
    if (!bytes || length == 0 || length > PSU_CTRL_MAX) {
        mt_printf(" psu_mon> ctrl-message of %u bytes not sent\n\r", length);
        return -1;
    }
    m.type = msgTypePsuCtrl;
    std::memcpy(m.body, bytes, length);
    if (msgIdPsuCtrl < 0 || msgsnd(msgIdPsuCtrl, &m, length, IPC_NOWAIT) != 0) {
        mt_printf(" psu_mon> ctrl-message not queued, err=%d\n\r", msgIdPsuCtrl < 0 ? EINVAL : errno);
        return -1;
    }
    g_PsuWake.ring();
    return static_cast<int>(length);
}

static int recv_ctrl(u8 *out, int flags)
{
    queue_msg<PSU_CTRL_MAX> m;
    ssize_t n;
    do {
        n = msgrcv(msgIdPsuCtrl, &m, PSU_CTRL_MAX, msgTypePsuCtrl, flags | MSG_NOERROR);
    } while (n < 0 && errno == EINTR && !(flags & IPC_NOWAIT));
    if (n <= 0)
        return 0;
    std::memcpy(out, m.body, static_cast<size_t>(n));
    return static_cast<int>(n);
}

int mnt_RecvPsuCtrl(u8 *out) { return recv_ctrl(out, IPC_NOWAIT); }

int mnt_SendPsuEvt(const u8 *bytes, u32 length)
{
    if (length < 1 || length > PSU_EVT_MAX || !bytes)
        return static_cast<int>(length);
    queue_msg<PSU_EVT_MAX> m;
    m.type = msgTypePsuEvt;
    std::memcpy(m.body, bytes, length);
    msgsnd(msgIdPsuEvt, &m, length, IPC_NOWAIT);
    return static_cast<int>(length);
}

int mnt_RecvPsuEvt(u8 *out)
{
    queue_msg<108> m;
    ssize_t n = msgrcv(msgIdPsuEvt, &m, sizeof m.body, msgTypePsuEvt, IPC_NOWAIT | MSG_NOERROR);
    if (n <= 0)
        return 0;
    std::memcpy(out, m.body, static_cast<size_t>(n));
    return static_cast<int>(n);
}

// ---- serial primitives -----------------------------------------------------

int mnt_RecvPsuChar(u8 *out) { return static_cast<const psu_io *>(g_io)->wait_byte(out, 0); }
void mnt_SendPsuMonACK() { static_cast<const psu_io *>(g_io)->put_byte(PSU_ACK); }
void mnt_SendPsuMonSTATUS() { static_cast<const psu_io *>(g_io)->put_byte(PSU_STATUS); }

void mnt_SendPsuMonCOMMAND(const char *text, u32 pause_us)
{
    const psu_io *io = g_io;
    io->put_byte(PSU_CMD_START);
    for (const char *p = text; *p; p++) {
        io->put_byte(static_cast<u8>(*p));
        usleep(pause_us);
    }
    io->put_byte(PSU_CMD_END);
}

void mnt_ControlUart(u32 on) { static_cast<const psu_io *>(g_io)->console_line(on ? 1 : 0); }

// ---- framing and decoding --------------------------------------------------

void mnt_ResetPsuMonMessage(psu_receiver *rx)
{
    rx->state = 0;
    rx->length = 0;
    std::memset(rx->text, 0, sizeof rx->text);
}

void mnt_ResetPsuMonDb(psu_store *db)
{
    db->length = 0;
    std::memset(db->text, 0, sizeof db->text);
}

// The serial operator's keys while the monitor has the line: bytes that
// come outside a PSU message. A typed "dismc" line from the operator logged
// in on the serial console is that command: the console gets its line back.
namespace {
char g_keys[40];
u32 g_keyCount = 0;

void typed_line()
{
    if (!mnt_getInMaintenance() || LI_GetPrintLine(0) != 0)
        return;
    static par_args block;
    std::memcpy(block.line, g_keys, g_keyCount);
    block.line[g_keyCount] = '\0';
    if (par_parse(&block) >= 1 && strcasecmp(block.word[0], "dismc") == 0)
        disable_main_cabinet(&block);
}

// The line ends with CR, or LF where the serial line turns CR into LF (an
// LF the PSU sends starts its message with no keys before it). Keys come
// while the receiver waits for a message's first LFs: in state 0, or in
// state 1 after the LF that ended the line before.
void psu_key(u8 c, i32 state)
{
    if (state > 1) {
        g_keyCount = 0;
    } else if (c == '\r' || c == PSU_LF) {
        if (g_keyCount > 0)
            typed_line();
        g_keyCount = 0;
    } else if (c == 8 || c == 127) {
        if (g_keyCount > 0)
            g_keyCount--;
    } else if (c < 0x20 || c > 0x7E || g_keyCount == sizeof g_keys) {
        g_keyCount = 0;
    } else {
        g_keys[g_keyCount++] = static_cast<char>(c);
    }
}

// One byte into the receiver, waiting up to wait_ms for it (-1: until a
// byte or a control message comes).
i32 psu_recv(psu_receiver *rx, i32 wait_ms)
{
    u8 c;
    if (static_cast<const psu_io *>(g_io)->wait_byte(&c, wait_ms) != 1)
        return 0;
    psu_key(c, rx->state);
    i32 next = -1;   // -1: reset
    switch (rx->state) {
    case 0:
        if (c == PSU_LF)
            next = 1;
        break;
    case 1:
        if (c == PSU_LF)
            next = 2;
        break;
    case 2:
    case 3:
        if (c == PSU_LF && rx->state == 3) {
            next = 4;
        } else if (c != PSU_LF && c != PSU_CAN) {
            next = 3;
            if (rx->length < PSU_TEXT_MAX)
                rx->text[rx->length++] = static_cast<char>(c);
            else
                mt_printf(" psu_mon> msg overflow!\n\r");
        }
        break;
    case 4:
        if (c == PSU_LF)
            next = 5;
        break;
    case 5:
        if (c == PSU_CAN) {
            next = 6;
            rx->text[rx->length] = '\0';
        }
        break;
    default:
        break;
    }
    if (next < 0)
        mnt_ResetPsuMonMessage(rx);
    else
        rx->state = next;
    return rx->state;
}

} // namespace

i32 mnt_RecvPsuMonMessage(psu_receiver *rx) { return psu_recv(rx, 0); }

// The "MC" number of a message, or the first failing check's code.
static i32 psu_check(const char *text, i32 length)
{
    if (length < 0 || static_cast<size_t>(length) != strnlen(text, PSU_TEXT_MAX + 1))
        return -1;
    const char *mc = std::strstr(text, "MC");
    const char *b1 = std::strchr(text, ' ');
    if (b1) {
        const char *b2 = std::strchr(b1 + 1, ' ');
        if (!b2)
            return -ENOENT;
        if (b2 - b1 - 1 > 20)
            return -ESRCH;
        if (mc && mc > b1 && mc < b2)
            mc = std::strstr(mc + 1, "MC");
    }
    if (!mc)
        return -EINTR;
    // Range-checked: more digits than fit are out of range, not undefined.
    errno = 0;
    char *end;
    long n = std::strtol(mc + 2, &end, 10);
    if (errno == ERANGE || n < 0 || n > 999)
        return -EIO;
    return static_cast<i32>(n);
}

i32 mnt_CheckPsuMcNum(const char *text, i32 length) { return psu_check(text, length); }

i32 mnt_UpdatePsuMonDb(psu_store *db, const char *text, i32 length)
{
    i32 r = psu_check(text, length);
    if (r < 0)
        return r;
    if (length < 8)
        return -ENXIO;
    if (std::strcmp(db->text, text) == 0)
        return 0;
    std::memcpy(db->text, text, static_cast<size_t>(length) + 1);
    db->length = length;
    return length;
}

// ---- the monitor -----------------------------------------------------------

void psu_start(psu_monitor *m)
{
    g_keyCount = 0;
    mnt_ResetPsuMonMessage(&rxPsuMon);
    mnt_ResetPsuMonDb(&dbPsuMon);
    *m = psu_monitor{};
}

static void psu_receive(i32 wait_ms)
{
    if (psu_recv(&rxPsuMon, wait_ms) != 6)
        return;
    rxPsuMon.length = mnt_UpdatePsuMonDb(&dbPsuMon, rxPsuMon.text, rxPsuMon.length);
    if (rxPsuMon.length < 0)
        mt_printf(" psu_mon> decoding-error:%d\n\r", rxPsuMon.length);
    if (rxPsuMon.length > 0) {
        char text[256] = {0};
        std::memcpy(text, rxPsuMon.text, static_cast<size_t>(rxPsuMon.length));
        mt_printf(" psu_mon> rcv_msg:%s[eol]\n\r", text);
        mnt_SendPsuMonACK();
        Send_CabinetCheck_Msg(static_cast<u32>(rxPsuMon.length), reinterpret_cast<const u8 *>(text));
    }
    mnt_ResetPsuMonMessage(&rxPsuMon);
}

bool psu_pass(psu_monitor *m, const u8 *ctrl, int length)
{
    if (length > 0) {
        mt_printf(" psu_mon> ctrl-message: %02x\n\r", ctrl[0]);
        if (ctrl[0] == 0) {
            mnt_ControlUart(1);
            m->state = 0;
        } else if (ctrl[0] == 1) {
            mnt_ControlUart(0);
            if (length == 1) {
                m->state = 3;
            } else if (ctrl[1] == 0 && length >= 4) {
                m->cabinet = static_cast<u16>(ctrl[2] << 8 | ctrl[3]);
                std::snprintf(txPsuCommand, sizeof txPsuCommand, "setcn %03d", m->cabinet);
                m->state = 1;
            }
        }
    }

    if (m->flag == 0) {
        switch (m->state) {
        case 0:
            return false;
        case 3:
            m->flag = 3;
            g_keyCount = 0;
            mnt_ResetPsuMonMessage(&rxPsuMon);
            mnt_ResetPsuMonDb(&dbPsuMon);
            mnt_SendPsuMonSTATUS();
            mt_printf(" psu_mon> start monitoring...\n\r");
            break;
        case 1:
            mt_printf(" psu_mon> command: %s\n\r", txPsuCommand);
            mnt_SendPsuMonCOMMAND(txPsuCommand, 1);
            mnt_SendPsuMonSTATUS();
            m->state = 2;
            m->polls = 0;
            psu_receive(0);
            return true;
        case 2: {
            // The reply's time-out counts passes of 1 ms each: one wait
            // stands for the passes it took, so the monitor sleeps on the
            // line until a byte comes or the passes have run out.
            const i64 t0 = now_ms();
            const i32 state = psu_recv(&rxPsuMon, PSU_REPLY_PASSES - m->polls);
            const i64 took = now_ms() - t0;
            const u32 passes = took < 1 ? 1u : took > PSU_REPLY_PASSES ? u32(PSU_REPLY_PASSES) : u32(took);
            if (state == 6) {
                mnt_SendPsuMonACK();
                if (mnt_CheckPsuMcNum(rxPsuMon.text, rxPsuMon.length) == m->cabinet) {
                    mt_printf(" psu_mon> set of mc(%d) is ok!, start monitoring...\n\r", m->cabinet);
                    m->state = 3;
                } else {
                    mt_printf(" psu_mon> set of mc(%d) is fail!, set again...\n\r", m->cabinet);
                    m->state = 1;
                }
            } else if ((m->polls = static_cast<u16>(std::min<u32>(m->polls + passes, PSU_REPLY_PASSES))) ==
                       PSU_REPLY_PASSES) {
                mt_printf(" psu_mon> set of mc(%d), no response!, set again...\n\r", m->cabinet);
                m->state = 1;
            }
            return true;
        }
        default:
            break;
        }
    } else if (m->state == 0) {
        m->flag = 0;
        mnt_ResetPsuMonMessage(&rxPsuMon);
        mnt_ResetPsuMonDb(&dbPsuMon);
        mt_printf(" psu_mon> stop monitoring...\n\r");
        return true;
    }
    // Monitoring: asleep on the line until a byte or a control message.
    psu_receive(-1);
    return true;
}

void PsuMon_Task()
{
    setthreadname("PsuMon_Task");
    psu_monitor m;
    psu_start(&m);
    bool busy = false;
    for (;;) {
        u8 ctrl[PSU_CTRL_MAX];
        // Idle, the thread sleeps until a control message comes; busy, it
        // looks for one on every pass, which waits for a serial byte or the
        // ring of the next control message.
        g_PsuSeen = g_PsuWake.seen();
        int n = busy ? mnt_RecvPsuCtrl(ctrl) : recv_ctrl(ctrl, 0);
        busy = psu_pass(&m, ctrl, n);
    }
}

// ---- console commands ------------------------------------------------------

static void cabinet_control(par_args *block, u8 on)
{
    if (block->count > 2)
        return;
    u16 cabinet = static_cast<u16>(char2num(block->word[1]));
    set_cabinet_check(on);
    const u8 ctl[4] = {on, 0, static_cast<u8>(cabinet >> 8), static_cast<u8>(cabinet)};
    mnt_SendPsuCtrl(ctl, sizeof ctl);
}

void enable_main_cabinet(par_args *block) { cabinet_control(block, 1); }
void disable_main_cabinet(par_args *block) { cabinet_control(block, 0); }

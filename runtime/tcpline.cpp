// The remote maintenance line: its TCP operations and the login dialogues
// of a TCP client and of the serial supervisor.
#include "runtime/tcpline.h"

#include "runtime/comm.h"
#include "runtime/config.h"
#include "runtime/hex.h"
#include "runtime/pwhash.h"
#include "runtime/lmon.h"
#include "runtime/monotime.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/msg.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// ---- TCP line operations ---------------------------------------------------

static int sock_of(void *priv)
{
    i32 s;
    std::memcpy(&s, priv, sizeof s);
    return s;
}

int ETHER_Recv_Char(u8 *out, void *priv)
{
    ssize_t r = recv(sock_of(priv), out, 1, 0);
    if (r == 1)
        return 1;
    if (r == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    return -1;
}

int ETHER_Send_Char(u32 character, void *priv)
{
    u8 c = static_cast<u8>(character);
    return vm_DataSend(sock_of(priv), &c, 1, 0);
}

int ETHER_Recv_Packet(u8 *buffer, u32 length, void *priv)
{
    return vm_DataRecv(sock_of(priv), buffer, length, 0);
}

// A short send on the non-blocking socket goes on with the rest until the
// socket takes no more.
int ETHER_Send_Packet(const u8 *data, u32 length, void *priv)
{
    int s = sock_of(priv);
    u32 sent = 0;
    while (sent < length) {
        int r = vm_DataSend(s, data + sent, length - sent, 0);
        if (r > 0) {
            sent += static_cast<u32>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (sent == 0)
            return r;
        break;
    }
    return static_cast<int>(sent);
}

int ETHER_Check_Rx_Bytes(void *priv)
{
    int s = sock_of(priv);
    if (s < 0 || s >= FD_SETSIZE)
        return 0;
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(s, &rd);
    return vm_DataSelect(s + 1, &rd, nullptr, nullptr, 0) > 0 ? 1 : 0;
}

// Input the client sent and nobody read would turn the close into a reset,
// and a reset throws away the last texts still on their way to the client.
int ETHER_Close(void *priv)
{
    int s = sock_of(priv);
    u8 rest[256];
    while (recv(s, rest, sizeof rest, MSG_DONTWAIT) > 0) {
    }
    return vm_DataCloseSocket(s);
}

// ---- passwords -------------------------------------------------------------

namespace {

constexpr int kIterations = 10000;
constexpr size_t kSaltBytes = 8;
constexpr size_t kHashBytes = 32;

const char *const kPassKey[2][2] = {{"TCPPASSWORD1", "TCPPASSWORD2"},
                                    {"SVCPASSWORD1", "SVCPASSWORD2"}};

// The built-in forms, as the settings would hold them.
const char *const kPassDefault[2][2] = {
    {"pbkdf2$10000$7$9db987ff075d34d6$f7a68e2ded047317a1b3b319d8f1fa737bfa294a807e9e6834b505715055dce9",
     "pbkdf2$10000$12$1ed08e46ec0e6ca0$c47e9109defce5cd55998eae43b9e97983dadba400c33916c12938720aa5c58c"},
    {"pbkdf2$10000$5$dad3265848e33eee$6c012c0ef1fe35b4d2126d856f993ae342dc001d2bdc93a68ac0452d792d2821",
     "pbkdf2$10000$10$909bc28a8e38da0c$54d1a241aac9b36b074ed1cdb6da4f1603af312b9cc260f66bf2fb99084c527d"}};

// Reads a decimal number of at most `limit`, then a '$'; the text after it.
const char *number_field(const char *p, int limit, int *out)
{
    int v = 0;
    const char *start = p;
    while (*p >= '0' && *p <= '9' && v <= limit)
        v = v * 10 + (*p++ - '0');
    if (p == start || v > limit || *p != '$')
        return nullptr;
    *out = v;
    return p + 1;
}

// "pbkdf2$<iterations>$<length>$<salt hex>$<hash hex>": a typed word
// matches when it begins with the form, whose length in characters is
// kept beside its hash. The older "pbkdf2$<iterations>$<salt>$<hash>",
// without the length, is matched by the whole word.
bool parse_hash(const char *text, int *iterations, int *length, u8 *salt, u8 *hash)
{
    if (std::strncmp(text, "pbkdf2$", 7) != 0)
        return false;
    const char *p = number_field(text + 7, 10000000, iterations);
    if (!p || *iterations < 1)
        return false;
    *length = 0;
    if (std::strlen(p) != 2 * kSaltBytes + 1 + 2 * kHashBytes) {
        p = number_field(p, PAR_MAX_LINE, length);
        if (!p || *length < 1)
            return false;
    }
    if (std::strlen(p) != 2 * kSaltBytes + 1 + 2 * kHashBytes || p[2 * kSaltBytes] != '$')
        return false;
    return hex_decode(p, kSaltBytes, salt) && hex_decode(p + 2 * kSaltBytes + 1, kHashBytes, hash);
}

bool derive(const char *password, size_t length, const u8 *salt, int iterations, u8 *out)
{
    pbkdf2_sha256(reinterpret_cast<const u8 *>(password), length, salt, kSaltBytes, static_cast<u32>(iterations),
                  out, kHashBytes);
    return true;
}

// The word begins with a stored form: the same key derived from as many
// of its characters as the form has, compared in constant time. A
// malformed setting matches nothing.
bool form_matches(int which, int form, const char *word)
{
    char stored[CONFIG_TEXT_MAX + 1];
    const char *text = kPassDefault[which][form];
    if (ConfigGetParam(kPassKey[which][form], stored, sizeof stored) == CONFIG_OK)
        text = stored;
    int iterations, length;
    u8 salt[kSaltBytes], want[kHashBytes], got[kHashBytes];
    if (!parse_hash(text, &iterations, &length, salt, want))
        return false;
    size_t have = std::strlen(word);
    if (length == 0)
        length = static_cast<int>(have);
    else if (have < static_cast<size_t>(length))
        return false;
    if (!derive(word, static_cast<size_t>(length), salt, iterations, got))
        return false;
    bool same = same_bytes(got, want, kHashBytes);
    wipe_secret(got, sizeof got);
    return same;
}

} // namespace

const char *lm_PasswordKey(int which, int form)
{
    if (which < 0 || which > 1 || form < 0 || form > 1)
        return nullptr;
    return kPassKey[which][form];
}

int lm_CheckPassword(int which, const char *word)
{
    if (which < 0 || which > 1 || !word || !*word)
        return 0;
    // Both forms are always derived, so the time taken tells nothing.
    bool a = form_matches(which, 0, word);
    bool b = form_matches(which, 1, word);
    return (a || b) ? 1 : 0;
}

int lm_SetPassword(int which, int form, const char *password)
{
    const char *key = lm_PasswordKey(which, form);
    if (!key || !password || !*password || std::strlen(password) > PAR_MAX_LINE)
        return -1;
    // The dialogues lower-case what is typed.
    char lower[PAR_MAX_LINE + 1];
    size_t n = std::strlen(password);
    for (size_t i = 0; i <= n; i++)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(password[i])));
    u8 salt[kSaltBytes], hash[kHashBytes];
    bool made = random_bytes(salt, sizeof salt) && derive(lower, n, salt, kIterations, hash);
    wipe_secret(lower, sizeof lower);
    if (!made)
        return -1;
    char salthex[2 * kSaltBytes + 1], hashhex[2 * kHashBytes + 1];
    hex_encode(salt, sizeof salt, salthex);
    hex_encode(hash, sizeof hash, hashhex);
    // At most 99 characters for a form of up to 1,600; the store checks.
    char text[2 * CONFIG_TEXT_MAX];
    std::snprintf(text, sizeof text, "pbkdf2$%d$%zu$%s$%s", kIterations, n, salthex, hashhex);
    if (ConfigSetParam(key, text) != CONFIG_OK)
        return -1;
    return ConfigCommit() == 0 ? 0 : -1;
}

// ---- login dialogues -------------------------------------------------------

#define BELLS "\x07\x07\x07"
static const char szTcpTrcNewPage[] = "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\r";
static const char szTcpTrcPromptPass[] = "\n\rTCP_PASS : ";
static const char szTcpTrcAccept[] = "\n\r" BELLS "OK! You are accepted!\n\r";
static const char szTcpTrcPermitErr[] = "\n\r" BELLS "Sorry! You are not permitted. Bye...";
static const char szSvcTrcState[] = "\n\r" BELLS "### The maintenance console was changed to remote tcp mode!\n\t";
static const char szSvcTrcGreeting[] = "\n\r" BELLS "Enter password to interrupt the remote tcp maintenance...";
static const char szSvcTrcPromptPass[] = "\n\rSVC_PASS : ";
static const char szSvcTrcAccept[] = "\n\r" BELLS "OK! TCP maintenance has been halted!\n\r";

static u32 g_lmLoginIdleTicks = 6000;   // 60 s in 10 ms ticks

void lm_set_login_idle_ticks(u32 ticks) { g_lmLoginIdleTicks = ticks; }
static constexpr int kRemoteTries = 5;

// A CR just ended a line on this line: a following LF or NUL (telnet sends
// CR LF or CR NUL for Enter) belongs to that line end, not to a new line.
static std::atomic<bool> lm_crEnded[COMM_LINE_USER_LAST + 1];

static void lm_puts(u32 line, const char *text)
{
    COMM_Put_String(line, reinterpret_cast<const u8 *>(text), static_cast<u32>(std::strlen(text)));
}

static bool stopped(const lmon_tcp_line *rec) { return rec && rec->stop.load(); }

// Sleeps until the line has input, the line monitor stops the login or
// ms pass (-1: no limit); true when the line reported input. A line that
// cannot be waited on, or that reported input and then gave none (its end,
// which the line monitor deals with), is looked at again after 1 ms.
static bool lm_WaitInput(u32 line, const lmon_tcp_line *rec, i32 ms, bool again)
{
    const int fd = COMM_Rx_Wait_Fd(line);
    if (fd == COMM_RX_READY)
        return true;
    if (fd < 0 || !rec || again) {
        vm_DataSleep(1);
        return false;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {-1, POLLIN, 0}};
    const u32 seen = rec->wake.seen();
    const int w = rec->wake.arm(seen);
    if (w >= 0)
        p[1].fd = w;
    if (stopped(rec) || (w < 0 && rec->wake.seen() != seen)) {
        rec->wake.settle();
        return false;
    }
    const int n = poll(p, w >= 0 ? 2 : 1, w >= 0 ? ms : (ms < 0 || ms > 1 ? 1 : ms));
    rec->wake.settle();
    return n > 0 && p[0].revents != 0;
}

// Milliseconds left of the login's idle limit, at least 1.
static i32 lm_IdleLeftMs(u32 start)
{
    const u32 used = lm_gettimeby10ms() - start;
    return used >= g_lmLoginIdleTicks ? 1 : static_cast<i32>((g_lmLoginIdleTicks - used) * 10u + 10u);
}

u32 lm_gettimeby10ms()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<u32>(static_cast<u64>(tv.tv_sec) * 100u + static_cast<u64>(tv.tv_usec) / 10000u);
}

int lm_CheckTimeOut(u32 start, u32 span) { return (lm_gettimeby10ms() - start) > span ? 1 : 0; }

int lm_GetArguments(u32 line, u32 mask, u32 lower, par_args *block, const lmon_tcp_line *rec)
{
    block->count = 0;
    for (auto &w : block->word)
        w = nullptr;
    u32 n = 0;
    u32 start = lm_gettimeby10ms();
    bool cr_ended = line <= COMM_LINE_USER_LAST && lm_crEnded[line].exchange(false);
    bool ready = false;
    for (;;) {
        if (stopped(rec))
            return LM_READ_STOPPED;
        u8 c;
        int r = COMM_Get_Char(line, &c);
        if (r != 1) {
            if (r < 0 && line != 0)
                return LM_READ_LOST;
            if (line != 0 && lm_CheckTimeOut(start, g_lmLoginIdleTicks))
                return LM_READ_IDLE;
            ready = lm_WaitInput(line, rec, line != 0 ? lm_IdleLeftMs(start) : -1, ready);
            continue;
        }
        ready = false;
        start = lm_gettimeby10ms();
        if (cr_ended) {
            cr_ended = false;
            if (c == '\n' || c == '\0')
                continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r' && line <= COMM_LINE_USER_LAST)
                lm_crEnded[line] = true;
            block->line[n] = '\0';
            par_parse(block);
            lm_puts(line, "\n\r");
            return 0;
        }
        if (c == 8 || c == 127) {   // Backspace keys send either
            if (n > 0) {
                n--;
                lm_puts(line, "\b \b");
            }
            continue;
        }
        COMM_Put_Char(line, (mask && c != ' ') ? '*' : c);
        block->line[n++] = static_cast<char>(lower ? std::tolower(c) : c);
        if (n == PAR_MAX_LINE) {
            block->line[n] = '\0';
            return par_parse(block) > 0 ? 0 : LM_READ_EMPTY;
        }
    }
}

void lm_procTelnetCommans(u32 line, u32 count, const lmon_tcp_line *rec)
{
    vm_DataSleep(30);
    u8 cmd[3];
    u32 have = 0;
    u32 budget = count;
    bool ready = false;
    while (budget > 0 && !stopped(rec)) {
        u8 c;
        if (COMM_Get_Char(line, &c) != 1) {
            // Silence for the rest of the budget's milliseconds ends it.
            if (ready) {
                budget--;
                ready = lm_WaitInput(line, rec, 1, true);
            } else {
                const i64 t0 = mono_ms();
                ready = lm_WaitInput(line, rec, static_cast<i32>(budget), false);
                const i64 spent = mono_ms() - t0;
                budget = spent >= budget ? 0 : budget - (spent > 0 ? static_cast<u32>(spent) : 1u);
            }
            continue;
        }
        ready = false;
        budget = count;
        if (have == 0 && c != 255)
            continue;
        cmd[have++] = c;
        if (have < 3)
            continue;
        have = 0;
        if (cmd[1] == 251) {   // WILL: refuse with DONT
            u8 answer[3] = {255, 254, cmd[2]};
            COMM_Put_String(line, answer, 3);
            vm_DataSleep(5);
        }
    }
}

// Posts the dialogue's outcome; waits for room, but gives up when the line
// monitor stops this login.
void lm_PostEvent(const lmon_tcp_line *rec, u32 code)
{
    u32 event = rec->sock == LMON_SOCK_SUPERVISOR ? (0xFFFF0000u | code)
                                                  : ((static_cast<u32>(rec->sock) << 16) | code);
    for (;;) {
        const u32 seen = lm_EventRoomSeen();
        if (lm_SendEvent(event, rec) == 0 || stopped(rec))
            return;
        lm_EventRoomWait(seen, rec);
    }
}

void lm_SupervisorDialogue(lmon_tcp_line *rec, par_args *block)
{
    lm_puts(0, szSvcTrcState);
    u8 c;
    while (COMM_Get_Char(0, &c) == 1) {
    }
    lm_puts(0, szSvcTrcGreeting);
    for (;;) {
        lm_puts(0, szSvcTrcPromptPass);
        int r = lm_GetArguments(0, 1, 1, block, rec);
        if (r == LM_READ_STOPPED)
            return;
        if (r == 0 && block->count > 0 && lm_CheckPassword(LM_PASS_SUPERVISOR, block->word[0]))
            break;
    }
    lm_puts(0, szSvcTrcAccept);
    lm_PostEvent(rec, LM_EVT_SUPERVISOR);
}

void lm_RemoteDialogue(lmon_tcp_line *rec, par_args *block, bool negotiate)
{
    u32 line = static_cast<u32>(rec->line);
    if (negotiate)
        lm_procTelnetCommans(line, 30, rec);
    if (stopped(rec))
        return;
    lm_puts(line, szTcpTrcNewPage);
    char welcome[64];
    std::snprintf(welcome, sizeof welcome, "- Welcome to %s, remote maintenance\n\r", "RUMO");
    lm_puts(line, welcome);
    int failures = 0;
    for (;;) {
        lm_puts(line, szTcpTrcPromptPass);
        int r = lm_GetArguments(line, 1, 1, block, rec);
        if (r == LM_READ_STOPPED)
            return;
        if (r == LM_READ_LOST) {
            lm_PostEvent(rec, LM_EVT_LOST);
            return;
        }
        if (r == LM_READ_IDLE) {
            lm_PostEvent(rec, LM_EVT_IDLE);
            return;
        }
        if (r != 0)
            continue;
        if (block->count > 0 && lm_CheckPassword(LM_PASS_REMOTE, block->word[0])) {
            lm_puts(line, szTcpTrcAccept);
            lm_PostEvent(rec, LM_EVT_ACCEPTED);
            return;
        }
        if (++failures >= kRemoteTries) {
            lm_puts(line, szTcpTrcPermitErr);
            lm_PostEvent(rec, LM_EVT_REJECTED);
            return;
        }
    }
}

// Each call opens its own socket and uses its own stack buffer, so threads
// register and remove their names concurrently.
#include "runtime/threadname.h"

#include "board/ethdrv.h"
#include "runtime/bytes.h"

#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr u32 NAME_MAX_LEN = 255;

u32 own_tid() { return static_cast<u32>(syscall(SYS_gettid)); }

// One private request: 0; 1 no socket; 2 refused.
int eth_private(u32 request, u8 op, u8 *buf, u32 *len)
{
    int s = board_ethdrv_open();
    if (s < 0)
        return 1;
    int r = board_ethdrv_private(s, "eth0", request, op, buf, len);
    // Closed before the result is judged, so a refused request leaves no socket open.
    board_ethdrv_close(s);
    return r < 0 ? 2 : 0;
}

int thread_request(u8 op, u8 *buf, u32 *len)
{
    switch (eth_private(ETHDRV_THREADS, op, buf, len)) {
    case 0: return 0;
    case 1: return -1;
    default: return -2;
    }
}

// Both areas come back as two little-endian words, address then size. On failure the caller's
// variables stay untouched.
int dsp_memory(u8 op, u32 *address, u32 *size)
{
    u8 buf[8] = {};
    u32 len = sizeof buf;
    int r = eth_private(ETHDRV_DSPMEM, op, buf, &len);
    if (r == 1)
        return -100;
    if (r != 0)
        return 1;
    if (address)
        *address = le32(buf);
    if (size)
        *size = le32(buf + 4);
    return 0;
}
} // namespace

int setthreadname(const char *name)
{
    if (!name)
        name = "";
    // Room for the process id, the thread id, the longest name and its NUL.
    u8 buf[8 + NAME_MAX_LEN + 1];
    u32 n = static_cast<u32>(strnlen(name, NAME_MAX_LEN));
    put_le32(buf, static_cast<u32>(getpid()));
    put_le32(buf + 4, own_tid());
    std::memcpy(buf + 8, name, n);
    buf[8 + n] = 0;
    // The NUL is stored but not counted: "abc" gives a length of 11.
    u32 len = n + 8;
    return thread_request(ETHDRV_THREAD_REGISTER, buf, &len);
}

int delthreadname(u32 tid)
{
    u8 buf[8];
    if (tid == 0) {
        put_le32(buf, static_cast<u32>(getpid()));
        put_le32(buf + 4, own_tid());
    } else {
        // A caller's tid comes without its process, so the process id is sent as 0.
        put_le32(buf, 0);
        put_le32(buf + 4, tid);
    }
    u32 len = sizeof buf;
    return thread_request(ETHDRV_THREAD_DELETE, buf, &len);
}

int getthreadname(i32 *id, char *name, i32 *length)
{
    if (!name || !id || !length || *length < 1)
        return -1;
    // At most 256, so that the request with its 8 bytes of ids fits buf.
    u32 asked = *length > 256 ? 256u : static_cast<u32>(*length);
    u8 buf[8 + 256] = {};
    put_le32(buf, static_cast<u32>(*id));
    put_le32(buf + 4, 0xFFFFFFFFu);
    u32 len = asked + 8;
    int r = thread_request(ETHDRV_THREAD_LOOKUP, buf, &len);
    // The socket error moves to -2 here, as -1 already stands for bad arguments.
    if (r == -1)
        return -2;
    if (r != 0)
        return -3;
    // The answer is cut to what was asked and to the caller's buffer.
    u32 n = len >= 8 ? len - 8 : 0;
    // Keeps one byte for the NUL: a 16-byte buffer gets at most 15 characters, and a 1-byte buffer
    // an empty name. As asked is at least 1, the subtraction cannot wrap.
    if (n > asked - 1)
        n = asked - 1;
    // A NUL inside the answer ends the name early, and *length then reports that shorter count.
    n = static_cast<u32>(strnlen(reinterpret_cast<const char *>(buf + 8), n));
    std::memcpy(name, buf + 8, n);
    name[n] = 0;
    *id = static_cast<i32>(le32(buf));
    *length = static_cast<i32>(n);
    return 0;
}

// Unlike a thread name, the text goes out with no ids before it; it is cut at 255 characters, and
// NULL counts as empty.
int setrevision(const char *text)
{
    if (!text)
        text = "";
    u8 buf[NAME_MAX_LEN + 1];
    u32 n = static_cast<u32>(strnlen(text, NAME_MAX_LEN));
    std::memcpy(buf, text, n);
    buf[n] = 0;
    return thread_request(ETHDRV_THREAD_REVISION, buf, &n);
}

int getmemorymspnotused(u32 *address, u32 *size) { return dsp_memory(ETHDRV_DSPMEM_FREE, address, size); }

int getmemorymspsmi(u32 *address, u32 *size) { return dsp_memory(ETHDRV_DSPMEM_SMI, address, size); }

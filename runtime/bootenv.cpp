// Boot environment, flash sectors, board clock and register window.
#include "runtime/bootenv.h"

#include "board/bootenv.h"
#include "board/paths.h"
#include "board/physmem.h"
#include "runtime/print.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static i32 g_fdEnvMan = -1;

i32 bootenv_open_fd() { return std::atomic_ref<i32>(g_fdEnvMan).load(); }
// Drops only the stored number; the descriptor itself is not closed here.
void bootenv_forget_fd() { std::atomic_ref<i32>(g_fdEnvMan).store(-1); }
// Relaxed access is enough, since no other data is published together with this number.
static i32 _time_diff = 0;

void rt_set_time_diff(i32 seconds) { std::atomic_ref<i32>(_time_diff).store(seconds, std::memory_order_relaxed); }

namespace {
constexpr u32 REG_BASE = 0x10000000u;
constexpr u32 REG_SIZE = 0x200000u;
// Stays null until a mapping succeeds, so after a failure the next register access tries again.
std::atomic<void *> s_pRegWindow {nullptr};

// The index word of the variable block, in the driver's (native) order.
void put_index(u8 *blk, i32 index) { std::memcpy(blk + BOOTENV_VAR_INDEX, &index, sizeof index); }

// A text of exactly BOOTENV_VAR_TEXT characters fails, because one byte of the field must stay for
// the NUL.
bool fits(const char *text) { return strnlen(text, BOOTENV_VAR_TEXT) < BOOTENV_VAR_TEXT; }
} // namespace

int env_getEnvFd()
{
    std::atomic_ref<i32> fd(g_fdEnvMan);
    i32 cur = fd.load();
    if (cur >= 0)
        return cur;
    i32 mine = board_bootenv_open();
    if (mine < 0)
        return -1;
    // Two first callers at once: one descriptor is kept, the other closed.
    if (!fd.compare_exchange_strong(cur, mine)) {
        board_bootenv_close(mine);
        return cur;
    }
    return mine;
}

int getbootenv(char *name, char *value, i32 index)
{
    // The length of name matters only for a lookup by name; with an index, name is purely an
    // output.
    if (!name || !value || (index == -1 && !fits(name)))
        return -1;
    int fd = env_getEnvFd();
    if (fd < 0)
        return -2;
    u8 blk[BOOTENV_VAR_BLOCK] = {};
    put_index(blk, index);
    if (index == -1)
        std::memcpy(blk + BOOTENV_VAR_NAME, name, std::strlen(name) + 1);
    // Emptied before the request, so a refused lookup leaves no stale text; the returns of -1 and
    // -2 come earlier and leave value untouched.
    value[0] = 0;
    if (board_bootenv_ioctl(fd, BOOTENV_REQ_GET_VAR, blk) != 0)
        return -3;
    // The driver's texts are cut to their fields, whatever it left there.
    blk[BOOTENV_VAR_NAME + BOOTENV_VAR_TEXT - 1] = 0;
    blk[BOOTENV_VAR_VALUE + BOOTENV_VAR_TEXT - 1] = 0;
    const char *v = reinterpret_cast<const char *>(blk + BOOTENV_VAR_VALUE);
    std::memcpy(value, v, std::strlen(v) + 1);
    if (index != -1) {
        const char *n = reinterpret_cast<const char *>(blk + BOOTENV_VAR_NAME);
        std::memcpy(name, n, std::strlen(n) + 1);
    }
    return 0;
}

int setbootenv(const char *name, const char *value)
{
    if (!name || !value || !name[0] || !fits(name) || !fits(value))
        return -1;
    int fd = env_getEnvFd();
    if (fd < 0)
        return -2;
    u8 blk[BOOTENV_VAR_BLOCK] = {};
    // Index -1 addresses the variable by its name, as in getbootenv.
    put_index(blk, -1);
    std::memcpy(blk + BOOTENV_VAR_NAME, name, std::strlen(name) + 1);
    std::memcpy(blk + BOOTENV_VAR_VALUE, value, std::strlen(value) + 1);
    return board_bootenv_ioctl(fd, BOOTENV_REQ_SET_VAR, blk) != 0 ? -3 : 0;
}

i32 getflashsectorsize(u32 address)
{
    int fd = env_getEnvFd();
    if (fd < 0)
        return -1;
    // The request works on local copies; the sector size comes back in len.
    u32 a = address, len = 0;
    if (board_bootenv_flash(fd, BOOTENV_REQ_FLASH_SECTOR_SIZE, &a, &len, nullptr) != 0)
        return -2;
    return static_cast<i32>(len);
}

i32 getflashsectorenv()
{
    int fd = env_getEnvFd();
    if (fd < 0)
        return -1;
    // Here the answer comes back in a, not in len.
    u32 a = 0, len = 0;
    if (board_bootenv_flash(fd, BOOTENV_REQ_FLASH_ENV_ADDR, &a, &len, nullptr) != 0)
        return -2;
    return static_cast<i32>(a);
}

i32 getflashsectordata(u32 address, u32 length, void *buffer)
{
    int fd = env_getEnvFd();
    if (fd < 0)
        return -1;
    u32 a = address, len = length;
    if (!buffer || board_bootenv_flash(fd, BOOTENV_REQ_FLASH_READ, &a, &len, buffer) != 0)
        return -2;
    return static_cast<i32>(len);
}

i32 setflashsectordata(u32 address, u32 length, const void *buffer)
{
    int fd = env_getEnvFd();
    if (fd < 0)
        return -1;
    u32 a = address, len = length;
    // The driver only reads the buffer of a write.
    int r = board_bootenv_flash(fd, BOOTENV_REQ_FLASH_WRITE, &a, &len, const_cast<void *>(buffer));
    // A positive failure code is negated, so the sign alone tells a failure from a byte count.
    if (r != 0)
        return r < 0 ? r : -r;
    return static_cast<i32>(len);
}

int getemacreg(void *block)
{
    if (!block)
        return -1;
    int fd = env_getEnvFd();
    if (fd < 0)
        return -2;
    return board_bootenv_ioctl(fd, BOOTENV_REQ_EMAC_READ, block) != 0 ? -3 : 0;
}

int get_armboot_version(char *text)
{
    char name[BOOTENV_VAR_TEXT] = "board_version";
    char value[BOOTENV_VAR_TEXT];
    // Whatever made the lookup fail, a missing device included, the caller gets the fallback text.
    const char *v = getbootenv(name, value, -1) == 0 ? value : "Unknown";
    // The caller's buffer holds 64 bytes.
    size_t n = strnlen(v, 63);
    std::memcpy(text, v, n);
    text[n] = 0;
    return static_cast<int>(n);
}

int rt_gettimeofday(struct timeval *tv, struct timezone *tz)
{
    int r = gettimeofday(tv, tz);
    // The offset goes only into a time that was really read; the system clock itself is not
    // changed.
    if (r == 0 && tv)
        tv->tv_sec += std::atomic_ref<i32>(_time_diff).load(std::memory_order_relaxed);
    return r;
}

// Includes the settable offset, which RTC_ReadTime leaves out.
u32 RTC_ReadRtc()
{
    timeval tv {};
    rt_gettimeofday(&tv, nullptr);
    return static_cast<u32>(tv.tv_sec);
}

void rtc_BreakDown(time_t t, u8 date[3], u8 time[3])
{
    struct tm lt {};
    // On failure date and time keep what the caller had in them.
    if (!localtime_r(&t, &lt)) {
        mt_printf("read time error\r\n");
        return;
    }
    // tm_year counts from 1900: 2024 is 124 and gives 24, while 1999 is 99 and stays 99.
    int year = lt.tm_year > 99 ? lt.tm_year - 100 : lt.tm_year;
    date[0] = static_cast<u8>(lt.tm_mday);
    date[1] = static_cast<u8>(lt.tm_mon + 1);
    date[2] = static_cast<u8>(year);
    time[0] = static_cast<u8>(lt.tm_hour);
    time[1] = static_cast<u8>(lt.tm_min);
    time[2] = static_cast<u8>(lt.tm_sec);
}

void RTC_ReadTime(u8 date[3], u8 time[3])
{
    timespec ts {};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
        mt_printf("read time error\r\n");
        return;
    }
    rtc_BreakDown(ts.tv_sec, date, time);
}

i32 dtimeMs(struct timeval *a, struct timeval *b)
{
    // Borrows a second when b has fewer microseconds. With a = 10 s 900000 us and b = 12 s 100000
    // us, b becomes 11 s 1100000 us, and the result is 200 + 1000 = 1200 ms.
    if (b->tv_usec < a->tv_usec) {
        b->tv_usec += 1000000;
        b->tv_sec -= 1;
    }
    return static_cast<i32>((b->tv_usec - a->tv_usec) / 1000 + (b->tv_sec - a->tv_sec) * 1000);
}

void buls_init()
{
    if (s_pRegWindow.load())
        return;
    if (void *p = board_physmem_map(REG_BASE, REG_SIZE))
        s_pRegWindow.store(p);
}

void *buls_getregmemory_va()
{
    if (!s_pRegWindow.load())
        buls_init();
    return s_pRegWindow.load();
}

namespace {
// Gives a pointer only for a word-aligned address inside the window: 0x101FFFFC, offset 0x1FFFFC,
// is the last one accepted. The pointer is volatile so that each access really reaches the
// register.
volatile u32 *reg_word(u32 address)
{
    if ((address & 3) != 0 || address < REG_BASE || address > REG_BASE + REG_SIZE - 1)
        return nullptr;
    u8 *base = static_cast<u8 *>(buls_getregmemory_va());
    return base ? reinterpret_cast<volatile u32 *>(base + (address - REG_BASE)) : nullptr;
}
} // namespace

u32 buls_read32_ipb(u32 address)
{
    // A refused address or a missing mapping reads as 0, the same as a register that holds 0.
    volatile u32 *w = reg_word(address);
    return w ? *w : 0;
}

void buls_write32_ipb(u32 address, u32 value)
{
    // A write to a refused address, or without a mapping, is dropped without a report.
    if (volatile u32 *w = reg_word(address))
        *w = value;
}

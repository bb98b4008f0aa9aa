// Configuration store. The RAM image and the file image share one layout:
// u16 CRC, u16 generation, then records {u8 name length, u8 value length,
// 0, 0, name NUL value NUL} back to back, an entry with name length 0, and
// 0xFF to the end. All numbers little-endian.
#include "runtime/config.h"

#include "board/paths.h"
#include "runtime/print.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static u8 *g_pcfConfig = nullptr;
static u16 g_wConfigBufferLength = 0;
static u8 g_bChanged = 0;
static i32 g_iWhichFpLoaded = 1;
static pthread_mutex_t g_mtxConfig = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;   // recursive; guards all of the above and both files

namespace {

constexpr u32 BLOCK = 256;
constexpr u32 REC_HDR = 4;
// Owner of the files on the board; the files hold passwords, so only the
// owner may read them.
constexpr uid_t CFG_UID = 501;
constexpr gid_t CFG_GID = 501;
constexpr mode_t CFG_MODE = 0600;

// The image lives here; g_pcfConfig points at it while an image is present.
// Only the first g_wConfigBufferLength bytes are in use.
u8 s_abImage[CONFIG_FILE_SIZE];
// One file's bytes, for loads, commits and resets (always under the mutex).
u8 s_abFile[CONFIG_FILE_SIZE];
// Set while a load runs the reset of two bad files, so that it resets once.
bool s_bInReset = false;

struct CfgLock {
    CfgLock() { pthread_mutex_lock(&g_mtxConfig); }
    ~CfgLock() { pthread_mutex_unlock(&g_mtxConfig); }
    CfgLock(const CfgLock &) = delete;
    CfgLock &operator=(const CfgLock &) = delete;
};

u16 rd16(const u8 *p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

void wr16(u8 *p, u16 v)
{
    p[0] = static_cast<u8>(v & 0xFF);
    p[1] = static_cast<u8>(v >> 8);
}

std::string cfg_path(int which) { return board_path(which == 1 ? "/home/config1" : "/home/config2"); }

// Reads up to n bytes from the file's start; the count read.
u32 read_all(int fd, u8 *buf, u32 n)
{
    u32 got = 0;
    while (got < n) {
        ssize_t r = pread(fd, buf + got, n - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<u32>(r);
    }
    return got;
}

// Writes n bytes at offset; the count written, or -errno when nothing was.
i32 write_all(int fd, const u8 *buf, u32 n, off_t offset)
{
    u32 put = 0;
    while (put < n) {
        ssize_t r = pwrite(fd, buf + put, n - put, offset + static_cast<off_t>(put));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return put ? static_cast<i32>(put) : -errno;
        if (r == 0)
            break;
        put += static_cast<u32>(r);
    }
    return static_cast<i32>(put);
}

// Walks the records of an image of len bytes. True when each record lies
// within len and the end entry's 4 bytes fit; *end is then the end entry's
// offset. Odd contents the walk can step over (an empty name, a missing
// NUL) do not spoil the file: the readers never match or copy past a
// record. The walk never leaves the image.
bool cfg_walk(const u8 *img, u32 len, u32 *end)
{
    u32 off = REC_HDR;
    for (;;) {
        if (off + REC_HDR > len)
            return false;
        u32 nl = img[off];
        if (nl == 0) {
            *end = off;
            return true;
        }
        u32 next = off + REC_HDR + nl + img[off + 1];
        if (next > len)
            return false;
        off = next;
    }
}

// True when the record at off is named name: the same characters and the
// record's own NUL after them.
bool cfg_named(const u8 *img, u32 off, const char *name, size_t nlen)
{
    return img[off] == nlen + 1 && img[off + REC_HDR + nlen] == 0
           && std::memcmp(img + off + REC_HDR, name, nlen) == 0;
}

// Copies a record's text of stored length n (its NUL included) into a
// buffer of more than n bytes, always NUL-terminated.
void cfg_copy_text(char *out, const u8 *text, u32 n)
{
    if (n)
        std::memcpy(out, text, n - 1);
    out[n ? n - 1 : 0] = '\0';
}

// An empty store of generation 4 in s_abFile, CRC included.
void cfg_build_empty_file()
{
    std::memset(s_abFile, 0xFF, sizeof s_abFile);
    wr16(s_abFile + 2, CONFIG_GEN_FIRST);
    s_abFile[4] = 0;
    s_abFile[5] = 0;
    wr16(s_abFile, EccCrc16(0, s_abFile + 2, CONFIG_FILE_SIZE - 2));
}

// The RAM image becomes an empty store of generation 4.
void cfg_set_empty_image()
{
    std::memset(s_abImage, 0xFF, BLOCK);
    wr16(s_abImage, 0);
    wr16(s_abImage + 2, CONFIG_GEN_FIRST);
    std::memset(s_abImage + 4, 0, 4);
    g_wConfigBufferLength = BLOCK;
    g_pcfConfig = s_abImage;
}

// Offset of the record named name, or 0 when absent (name NULL: find the
// end only); *end gets the end entry's offset.
u32 cfg_find(const char *name, u32 *end)
{
    const u8 *img = g_pcfConfig;
    u32 len = g_wConfigBufferLength;
    size_t nlen = name ? std::strlen(name) : 0;
    u32 off = REC_HDR;
    while (off + REC_HDR <= len && img[off] != 0) {
        u32 next = off + REC_HDR + img[off] + img[off + 1];
        if (next > len)
            break;
        if (name && cfg_named(img, off, name, nlen)) {
            if (end)
                *end = 0;
            return off;
        }
        off = next;
    }
    if (end)
        *end = off;
    return 0;
}

int cfg_open_write(const std::string &path, int flags)
{
    int fd;
    do
        fd = open(path.c_str(), flags | O_CLOEXEC, CFG_MODE);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        (void)fchmod(fd, CFG_MODE);
    return fd;
}

// Writes the whole of s_abFile to fd and flushes it to storage; 0 or -errno.
int cfg_write_file(int fd, i32 *written)
{
    i32 n = write_all(fd, s_abFile, CONFIG_FILE_SIZE, 0);
    if (written)
        *written = n;
    if (n != static_cast<i32>(CONFIG_FILE_SIZE))
        return n < 0 ? n : -ENOSPC;
    if (fsync(fd) != 0)
        return -errno;
    return 0;
}

} // namespace

const u8 *config_image()
{
    CfgLock g;
    return g_pcfConfig;
}
u16 config_buffer_length()
{
    CfgLock g;
    return g_wConfigBufferLength;
}
u8 config_changed()
{
    CfgLock g;
    return g_bChanged;
}
i32 config_file_loaded()
{
    CfgLock g;
    return g_iWhichFpLoaded;
}

static int _ConfigCreateFile(const char *abs_path, u32 size)
{
    CfgLock lock;
    std::string path = board_path(abs_path);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        off_t len = lseek(fd, 0, SEEK_END);
        if (len == static_cast<off_t>(size)) {
            close(fd);
            return 0;
        }
        mt_printf("_ConfigCreateFile: remove file\n\r");
        close(fd);
        unlink(path.c_str());
    }
    mt_printf("_ConfigCreateFile: create=%s\n\r", abs_path);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, CFG_MODE);
    if (fd < 0)
        return 1;
    // A short text that fails the CRC check: the next load repairs it.
    static const char text[] = "new_config\n";
    (void)write_all(fd, reinterpret_cast<const u8 *>(text), sizeof text - 1, 0);
    (void)fchown(fd, CFG_UID, CFG_GID);
    (void)fchmod(fd, CFG_MODE);
    (void)fsync(fd);
    close(fd);
    return 0;
}

// Whether the file read from fd (config file i) is whole, sound and of a
// known generation, which it then gives.
static bool cfg_file_valid(int fd, int i, u16 *gen)
{
    u32 got = read_all(fd, s_abFile, CONFIG_FILE_SIZE);
    if (got != CONFIG_FILE_SIZE || rd16(s_abFile) != EccCrc16(0, s_abFile + 2, CONFIG_FILE_SIZE - 2)) {
        mt_printf("file %d fail!\n\r", i);
        return false;
    }
    u16 g = rd16(s_abFile + 2);
    u32 end = 0;
    if (g < CONFIG_GEN_FIRST || g > CONFIG_GEN_LAST || !cfg_walk(s_abFile, CONFIG_FILE_SIZE, &end))
        return false;
    *gen = g;
    return true;
}

// The newer of two files, at least one valid; the generation wraps from
// the last to the first.
static int cfg_newest(const bool valid[3], const u16 gen[3])
{
    if (!valid[1] || !valid[2])
        return valid[1] ? 1 : 2;
    if (gen[1] == CONFIG_GEN_LAST && gen[2] == CONFIG_GEN_FIRST)
        return 2;
    if (gen[1] == CONFIG_GEN_FIRST && gen[2] == CONFIG_GEN_LAST)
        return 1;
    return gen[2] > gen[1] ? 2 : 1;
}

// The file that failed is written again from the one loaded (s_abFile).
static void cfg_repair(int win, int winFd)
{
    int bad = 3 - win;
    std::string p = cfg_path(bad);
    int wfd = cfg_open_write(p, O_WRONLY);
    if (wfd < 0) {
        mt_printf("recovery file open error!\n\r");
        return;
    }
    mt_printf("recovery config%d(fd=%d) from config%d(fd=%d)\n\r", bad, wfd, win, winFd);
    i32 written = 0;
    (void)cfg_write_file(wfd, &written);
    mt_printf("recovery size=%d<-%d\n\r", static_cast<int>(written), static_cast<int>(CONFIG_FILE_SIZE));
    close(wfd);
}

// Loads the newest valid file into the RAM image and repairs the other.
// 0, or -1 when a file could not be opened (the image is then an empty store
// whose next commit goes to a file that could not be opened, never over the
// one that could).
static int _ConfigLoadFile()
{
    CfgLock lock;
    g_pcfConfig = nullptr;
    g_wConfigBufferLength = 0;

    int fd[3] = {-1, -1, -1};
    for (int i = 1; i <= 2; i++) {
        std::string p = cfg_path(i);
        fd[i] = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd[i] < 0)
            _ConfigCreateFile(i == 1 ? "/home/config1" : "/home/config2", CONFIG_FILE_SIZE);
    }
    if (fd[1] < 0 || fd[2] < 0) {
        std::fputs("!! Unable to open config files\n", stdout);
        std::fflush(stdout);
        g_iWhichFpLoaded = fd[1] < 0 ? 2 : 1;
        for (int i = 1; i <= 2; i++)
            if (fd[i] >= 0)
                close(fd[i]);
        cfg_set_empty_image();
        g_bChanged = 0;
        return -1;
    }

    bool valid[3] = {false, false, false};
    u16 gen[3] = {0, 0, 0};
    for (int i = 1; i <= 2; i++)
        valid[i] = cfg_file_valid(fd[i], i, &gen[i]);

    if (!valid[1] && !valid[2]) {
        close(fd[1]);
        close(fd[2]);
        if (!s_bInReset) {
            s_bInReset = true;
            ConfigClearAll();
            s_bInReset = false;
        } else {
            // The reset did not help: stay with an empty store.
            g_iWhichFpLoaded = 1;
            cfg_set_empty_image();
            g_bChanged = 0;
        }
        return g_pcfConfig ? 0 : -1;
    }
    const int win = cfg_newest(valid, gen);

    u32 end = REC_HDR;
    if (read_all(fd[win], s_abFile, CONFIG_FILE_SIZE) != CONFIG_FILE_SIZE
        || rd16(s_abFile) != EccCrc16(0, s_abFile + 2, CONFIG_FILE_SIZE - 2)
        || !cfg_walk(s_abFile, CONFIG_FILE_SIZE, &end)) {
        // The file changed under us: take what can be trusted, nothing.
        close(fd[1]);
        close(fd[2]);
        g_iWhichFpLoaded = win;
        cfg_set_empty_image();
        g_bChanged = 0;
        return -1;
    }
    u32 len = (end + REC_HDR + BLOCK - 1) / BLOCK * BLOCK;
    std::memcpy(s_abImage, s_abFile, len);
    g_pcfConfig = s_abImage;
    g_wConfigBufferLength = static_cast<u16>(len);
    g_iWhichFpLoaded = win;

    if (valid[1] != valid[2])
        cfg_repair(win, fd[win]);
    close(fd[1]);
    close(fd[2]);
    g_bChanged = 0;
    return 0;
}

namespace {
void cfg_ensure_image()
{
    if (!g_pcfConfig)
        _ConfigLoadFile();
}
} // namespace

static int _ConfigAddParam(const char *name, const char *value)
{
    size_t nlen = std::strlen(name);
    size_t vlen = std::strlen(value);
    if (nlen > CONFIG_TEXT_MAX || vlen > CONFIG_TEXT_MAX)
        return CONFIG_TOO_LONG;
    CfgLock lock;
    cfg_ensure_image();
    u32 end = 0;
    cfg_find(nullptr, &end);
    // The record (4 header bytes, two NULs) and a 4-byte end entry.
    u32 needed = end + static_cast<u32>(nlen + vlen) + 10;
    if (needed >= g_wConfigBufferLength) {
        u32 grown = ((needed >> 8) + 1) * BLOCK;
        if (grown > CONFIG_FILE_SIZE)
            return CONFIG_FULL;
        std::memset(g_pcfConfig + g_wConfigBufferLength, 0xFF, grown - g_wConfigBufferLength);
        g_wConfigBufferLength = static_cast<u16>(grown);
    }
    u8 *r = g_pcfConfig + end;
    std::memset(r, 0, needed - end);
    r[0] = static_cast<u8>(nlen + 1);
    r[1] = static_cast<u8>(vlen + 1);
    std::memcpy(r + REC_HDR, name, nlen);
    std::memcpy(r + REC_HDR + nlen + 1, value, vlen);
    g_bChanged = 1;
    return CONFIG_OK;
}

static int _ConfigDeleteParam(const char *name)
{
    CfgLock lock;
    cfg_ensure_image();
    u32 off = cfg_find(name, nullptr);
    if (off == 0)
        return CONFIG_NOT_FOUND;
    u32 size = REC_HDR + g_pcfConfig[off] + g_pcfConfig[off + 1];
    u32 len = g_wConfigBufferLength;
    std::memmove(g_pcfConfig + off, g_pcfConfig + off + size, len - off - size);
    std::memset(g_pcfConfig + len - size, 0xFF, size);
    g_bChanged = 1;
    return CONFIG_OK;
}

int ConfigParamInit()
{
    CfgLock lock;
    if (_ConfigCreateFile("/home/config1", CONFIG_FILE_SIZE) != 0)
        mt_printf("ConfigParamInit: ST1, open(1) fail!\n\r");
    if (_ConfigCreateFile("/home/config2", CONFIG_FILE_SIZE) != 0)
        mt_printf("ConfigParamInit: ST1, open(2) fail!\n\r");
    if (_ConfigLoadFile() != 0)
        mt_printf("!! Init, Unable to open config files");
    return 0;
}

int ConfigGetParam(const char *name, void *buffer, u32 size)
{
    if (!name)
        return CONFIG_NOT_FOUND;
    CfgLock lock;
    cfg_ensure_image();
    u32 off = cfg_find(name, nullptr);
    if (off == 0)
        return CONFIG_NOT_FOUND;
    u32 nl = g_pcfConfig[off];
    u32 vl = g_pcfConfig[off + 1];
    if (!buffer || vl >= (size & 0xFFFF))
        return CONFIG_NO_ROOM;
    cfg_copy_text(static_cast<char *>(buffer), g_pcfConfig + off + REC_HDR + nl, vl);
    return CONFIG_OK;
}

int ConfigSetParam(const char *name, const char *value)
{
    if (!name)
        return CONFIG_TOO_LONG;
    size_t nlen = strnlen(name, CONFIG_TEXT_MAX + 1);
    if (nlen == 0 || nlen > CONFIG_TEXT_MAX)
        return CONFIG_TOO_LONG;
    if (value && strnlen(value, CONFIG_TEXT_MAX + 1) > CONFIG_TEXT_MAX)
        return CONFIG_TOO_LONG;
    CfgLock lock;
    cfg_ensure_image();
    u32 off = cfg_find(name, nullptr);
    if (off != 0) {
        const u8 *stored = g_pcfConfig + off + REC_HDR + g_pcfConfig[off];
        size_t vlen = value ? std::strlen(value) : 0;
        if (value && g_pcfConfig[off + 1] == vlen + 1 && stored[vlen] == 0
            && std::memcmp(stored, value, vlen) == 0)
            return CONFIG_OK;
        _ConfigDeleteParam(name);
    }
    if (value && *value)
        return _ConfigAddParam(name, value);
    return CONFIG_OK;
}

int ConfigCommit()
{
    CfgLock lock;
    if (!g_bChanged)
        return 0;
    if (!g_pcfConfig)
        return _ConfigLoadFile() == 0 ? 0 : -1;

    int which = g_iWhichFpLoaded == 1 ? 2 : 1;
    int gen = rd16(g_pcfConfig + 2) + 1;
    if (gen > CONFIG_GEN_LAST || gen < CONFIG_GEN_FIRST)
        gen = CONFIG_GEN_FIRST;
    // The file's bytes are built apart, so that a failed write leaves the
    // RAM image (and its generation) as it was.
    std::memcpy(s_abFile, g_pcfConfig, g_wConfigBufferLength);
    std::memset(s_abFile + g_wConfigBufferLength, 0xFF, CONFIG_FILE_SIZE - g_wConfigBufferLength);
    wr16(s_abFile + 2, static_cast<u16>(gen));
    wr16(s_abFile, EccCrc16(0, s_abFile + 2, CONFIG_FILE_SIZE - 2));

    int fd = cfg_open_write(cfg_path(which), O_WRONLY);
    if (fd < 0) {
        mt_printf("-ConfigCommit: open error=%d\n\r", -errno);
        return -1;
    }
    i32 written = 0;
    int rc = cfg_write_file(fd, &written);
    if (written != static_cast<i32>(CONFIG_FILE_SIZE))
        mt_printf("-ConfigCommit: write error2=%d\n\r", rc);
    else if (rc != 0)
        mt_printf("-ConfigCommit: sync error=%d\n\r", rc);
    if (close(fd) != 0 && rc == 0)
        rc = -errno;
    if (rc != 0)
        return -1;
    _ConfigLoadFile();
    return 0;
}

int ConfigGetParamName(u32 n, char *buffer, u32 size)
{
    CfgLock lock;
    cfg_ensure_image();
    const u8 *img = g_pcfConfig;
    u32 len = g_wConfigBufferLength;
    u32 off = REC_HDR;
    for (u32 i = 1; off + REC_HDR <= len && img[off] != 0; i++) {
        u32 next = off + REC_HDR + img[off] + img[off + 1];
        if (next > len)
            break;
        if (i == n) {
            u32 nl = img[off];
            if (!buffer || nl >= size)
                return CONFIG_NO_ROOM;
            cfg_copy_text(buffer, img + off + REC_HDR, nl);
            return CONFIG_OK;
        }
        off = next;
    }
    return CONFIG_NOT_FOUND;
}

int ConfigClearAll()
{
    mt_printf("**ConfigClearAll**\n");
    CfgLock lock;
    int rc = 0;
    for (int i = 1; i <= 2; i++) {
        cfg_build_empty_file();
        int fd = cfg_open_write(cfg_path(i), O_RDWR | O_CREAT | O_TRUNC);
        if (fd < 0) {
            rc = -1;
            continue;
        }
        (void)fchown(fd, CFG_UID, CFG_GID);
        if (cfg_write_file(fd, nullptr) != 0)
            rc = -1;
        if (close(fd) != 0)
            rc = -1;
    }
    _ConfigLoadFile();
    return rc;
}

int ConfigGetInfo(u32 *total, u32 *used)
{
    CfgLock lock;
    cfg_ensure_image();
    if (total)
        *total = CONFIG_FILE_SIZE;
    u32 end = 0;
    if (!cfg_walk(g_pcfConfig, g_wConfigBufferLength, &end))
        return CONFIG_NOT_FOUND;
    if (used)
        *used = end - REC_HDR;
    return CONFIG_OK;
}

int configTestFuncWrite(i32 which, i32 offset, const void *data, i32 length)
{
    CfgLock lock;
    int fd = open(cfg_path(which == 0 ? 1 : 2).c_str(), O_WRONLY | O_CLOEXEC);
    int rc;
    if (fd < 0) {
        rc = -1;
    } else {
        if (offset == -1) {
            std::memset(s_abFile, 0xFF, sizeof s_abFile);
            rc = write_all(fd, s_abFile, CONFIG_FILE_SIZE, 0) == static_cast<i32>(CONFIG_FILE_SIZE)
                     ? static_cast<int>(CONFIG_FILE_SIZE) : -3;
        } else if (offset >= 0 && offset < static_cast<i32>(CONFIG_FILE_SIZE) && data && length > 0) {
            struct stat st {};
            if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(CONFIG_FILE_SIZE)) {
                rc = -4;
            } else {
                i32 n = length < static_cast<i32>(CONFIG_FILE_SIZE) - offset ? length
                                                                             : static_cast<i32>(CONFIG_FILE_SIZE) - offset;
                i32 w = write_all(fd, static_cast<const u8 *>(data), static_cast<u32>(n), offset);
                rc = w == n ? n : -5;
            }
        } else {
            rc = -100;
        }
        (void)fsync(fd);
        close(fd);
    }
    mt_printf("configTestFuncWrite, return=%d\n", rc);
    return rc;
}

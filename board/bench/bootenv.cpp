// Bench boot-environment device: variables in a text file, flash in a 4 MB
// file, both under the board root, so that they outlive a bench reboot.
#include "board/bootenv.h"
#include "board/bench/fdslots.h"
#include "board/paths.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

constexpr const char *VARS_PATH = "/var/bench/bootenv";
constexpr const char *FLASH_PATH = "/var/bench/flash";
// A test writes words into this file to make operations fail: "open", "set" and "flash" are the
// ones looked for below.
constexpr const char *FAULT_PATH = "/var/bench/bootenv.fault";
constexpr const char *LOCK_PATH = "/var/bench/bootenv.lock";

// The descriptors given out by board_bootenv_open. Requests on any other descriptor are refused
// with EBADF.
BenchFdSlots g_fds;

// Used only when there is no variable file yet. The order matters to reads by index: in a new
// file, index 0 is bootcmd.
const Vars &factory_vars()
{
    static const Vars v = {
        {"bootcmd", "bootmsp i"},
        {"board_version", "bench 1.0"},
        {"ethaddr", "02:56:4d:00:00:01"},
        {"ipaddr", "10.10.10.246"},
        {"gatewayip", "10.10.10.254"},
        {"netmask", "255.255.255.0"},
        {"serverip", "10.10.10.2"},
    };
    return v;
}

// Makes every parent directory but not the file itself: for /a/b/c it makes /a and /a/b. The
// search starts at 1 to skip the leading slash. Results are ignored because the directories
// usually exist; a real failure shows when the file is opened.
void make_dirs(const std::string &file)
{
    for (size_t pos = 1; (pos = file.find('/', pos)) != std::string::npos; ++pos)
        mkdir(file.substr(0, pos).c_str(), 0755);
}

// Looks for the word anywhere in the first 127 bytes of the fault file, so "open set" switches on
// two faults. The file is read at each call, so a test can change it while the program runs. A
// missing or empty file means no fault.
bool fault(const char *word)
{
    int fd = open(board_path(FAULT_PATH).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[128];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    return std::strstr(buf, word) != nullptr;
}

// Serialises the variable file between threads and processes.
struct FileLock {
    // Every FileLock opens the lock file anew, and flock treats each such open separately. That is
    // why it also holds off other threads of this process, and why a thread that already holds one
    // would block itself by making a second. The lock has a file of its own because save_vars
    // replaces the variable file by rename, which would leave a lock on the old file behind.
    int fd;
    FileLock()
    {
        std::string p = board_path(LOCK_PATH);
        make_dirs(p);
        fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A signal can interrupt the wait for the lock, so it is then tried again.
        if (fd >= 0)
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock()
    {
        if (fd >= 0)
            close(fd); // releases the lock
    }
};

// Writes a new file, flushes it to disk and renames it over the old one, so a reader or a restart
// finds either the old variables or the new ones, not a part. The caller must hold the FileLock,
// since all writers use the same ".new" name.
bool save_vars(const Vars &vars)
{
    std::string text;
    for (const auto &[n, v] : vars)
        text += n + "=" + v + "\n";
    std::string path = board_path(VARS_PATH);
    std::string tmp = path + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failed write; its own error
    // also counts.
    ok = close(fd) == 0 && ok;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// The variables; made with the factory values when the file is missing.
bool load_vars(Vars &vars)
{
    vars.clear();
    std::string path = board_path(VARS_PATH);
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) {
        // Only a missing file is replaced by the factory values. On another error the existing
        // file is left alone and the load fails.
        if (errno != ENOENT)
            return false;
        make_dirs(path);
        vars = factory_vars();
        // Saved at once, so after a successful load the file exists; board_bootenv_open depends on
        // this.
        return save_vars(vars);
    }
    // Large enough for the longest line var_request can store: 255 characters of name, "=", 255 of
    // value and the newline make 512.
    char line[600];
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        if (n && line[n - 1] == '\n')
            line[--n] = 0;
        const char *eq = std::strchr(line, '=');
        // The split is at the first "=", so a=b=c gives the name a and the value b=c. Lines
        // without "=" or without a name are skipped, and so disappear at the next save.
        if (!eq || eq == line)
            continue;
        vars.emplace_back(std::string(line, static_cast<size_t>(eq - line)), std::string(eq + 1));
    }
    std::fclose(f);
    return true;
}

// The pointer leads into vars and holds only until vars is changed. A missing variable gives null,
// which parse_ip and parse_mac accept as a failed parse.
const std::string *find_var(const Vars &vars, const std::string &name)
{
    for (const auto &[n, v] : vars)
        if (n == name)
            return &v;
    return nullptr;
}

// An empty value deletes the variable, or does nothing if there is none. A changed variable keeps
// its place, a new one goes to the end, and a deletion moves the later ones down by one index.
void put_var(Vars &vars, const std::string &name, const std::string &value)
{
    for (auto it = vars.begin(); it != vars.end(); ++it)
        if (it->first == name) {
            if (value.empty())
                vars.erase(it);
            else
                it->second = value;
            return;
        }
    if (!value.empty())
        vars.emplace_back(name, value);
}

bool is_ours(int fd) { return g_fds.holds(fd); }

// Sets errno and returns -1, so a caller can refuse a request in one statement, as a system call
// would.
int refuse(int err)
{
    errno = err;
    return -1;
}

// Takes the address in host byte order: 0x0A0A0AF6 gives 10.10.10.246.
std::string dotted(u32 host)
{
    in_addr a {};
    a.s_addr = htonl(host);
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// The reverse of dotted. On failure *host is left unchanged.
bool parse_ip(const std::string *text, u32 *host)
{
    in_addr a {};
    if (!text || inet_pton(AF_INET, text->c_str(), &a) != 1)
        return false;
    *host = ntohl(a.s_addr);
    return true;
}

bool parse_mac(const std::string *text, u8 mac[6])
{
    unsigned b[6];
    char tail;
    // The %c after the sixth pair catches trailing text: a seventh conversion makes the result 7
    // and the address is refused. Fewer than six pairs fail the same test.
    if (!text || std::sscanf(text->c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; i++)
        mac[i] = static_cast<u8>(b[i]);
    return true;
}

// A text field of the variable block: at most 255 characters and its NUL.
bool block_text(const u8 *field, std::string &out)
{
    // strnlen stays inside the field; a result equal to the field size means that there is no NUL
    // in it.
    size_t n = strnlen(reinterpret_cast<const char *>(field), BOOTENV_VAR_TEXT);
    if (n >= BOOTENV_VAR_TEXT)
        return false;
    out.assign(reinterpret_cast<const char *>(field), n);
    return true;
}

// Cuts a longer text to fit the field and always ends it with a NUL.
void put_text(u8 *field, const std::string &s)
{
    size_t n = s.size() < BOOTENV_VAR_TEXT - 1 ? s.size() : BOOTENV_VAR_TEXT - 1;
    std::memcpy(field, s.data(), n);
    field[n] = 0;
}

int var_request(u32 request, u8 *blk)
{
    // Held from the load to the save, so that two writers cannot each load the old variables and
    // lose the other's change.
    FileLock lock;
    Vars vars;
    if (!load_vars(vars))
        return refuse(EIO);
    if (request == BOOTENV_REQ_GET_VAR) {
        i32 index;
        // Copied because blk is a plain byte pointer, which need not be aligned for an i32.
        std::memcpy(&index, blk + BOOTENV_VAR_INDEX, sizeof index);
        // Index -1 asks for the value of the name given in the block. From 0 up the index is a
        // position, and both name and value are filled in; ENOENT past the last one lets a caller
        // list all variables by counting up.
        if (index == -1) {
            std::string name;
            if (!block_text(blk + BOOTENV_VAR_NAME, name))
                return refuse(EINVAL);
            const std::string *v = find_var(vars, name);
            if (!v)
                return refuse(ENOENT);
            put_text(blk + BOOTENV_VAR_VALUE, *v);
            return 0;
        }
        if (index < 0 || static_cast<size_t>(index) >= vars.size())
            return refuse(ENOENT);
        put_text(blk + BOOTENV_VAR_NAME, vars[static_cast<size_t>(index)].first);
        put_text(blk + BOOTENV_VAR_VALUE, vars[static_cast<size_t>(index)].second);
        return 0;
    }
    // Tested after the read branch, so the "set" fault stops changes while reads go on working.
    if (fault("set"))
        return refuse(EIO);
    std::string name, value;
    // A newline in either text, or "=" in the name, would be read back as something else from the
    // name=value lines. "=" in the value does no harm, since the split is at the first one.
    if (!block_text(blk + BOOTENV_VAR_NAME, name) || !block_text(blk + BOOTENV_VAR_VALUE, value) || name.empty()
        || name.find_first_of("=\n") != std::string::npos || value.find('\n') != std::string::npos)
        return refuse(EINVAL);
    put_var(vars, name, value);
    return save_vars(vars) ? 0 : refuse(EIO);
}

// Turns binary addresses in arg into the text variables and back, so a change made here is also
// seen by reads by name. Every SET branch changes only the copy in memory and leaves the switch
// for the one save at the end.
int net_request(u32 request, void *arg)
{
    FileLock lock;
    Vars vars;
    if (!load_vars(vars))
        return refuse(EIO);
    bool set = request == BOOTENV_REQ_SET_NET || request == BOOTENV_REQ_SET_MAC || request == BOOTENV_REQ_SET_SERVER;
    if (set && fault("set"))
        return refuse(EIO);
    switch (request) {
    case BOOTENV_REQ_GET_NET: {
        u32 w[3];
        // All three must parse before anything is copied, so arg is unchanged on failure. The
        // words are address, gateway and netmask, in host byte order.
        if (!parse_ip(find_var(vars, "ipaddr"), &w[0]) || !parse_ip(find_var(vars, "gatewayip"), &w[1])
            || !parse_ip(find_var(vars, "netmask"), &w[2]))
            return refuse(EIO);
        std::memcpy(arg, w, sizeof w);
        return 0;
    }
    case BOOTENV_REQ_SET_NET: {
        u32 w[3];
        std::memcpy(w, arg, sizeof w);
        put_var(vars, "ipaddr", dotted(w[0]));
        put_var(vars, "gatewayip", dotted(w[1]));
        put_var(vars, "netmask", dotted(w[2]));
        break;
    }
    case BOOTENV_REQ_GET_MAC: {
        // Eight bytes go back to the caller: six of address and two zeros. Setting the address
        // reads only six.
        u8 out[8] = {0};
        if (!parse_mac(find_var(vars, "ethaddr"), out))
            return refuse(EIO);
        std::memcpy(arg, out, sizeof out);
        return 0;
    }
    case BOOTENV_REQ_SET_MAC: {
        const u8 *m = static_cast<const u8 *>(arg);
        // Six pairs of digits, five colons and the NUL make 18.
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
        put_var(vars, "ethaddr", text);
        break;
    }
    case BOOTENV_REQ_GET_SERVER: {
        u32 w;
        if (!parse_ip(find_var(vars, "serverip"), &w))
            return refuse(EIO);
        std::memcpy(arg, &w, sizeof w);
        return 0;
    }
    default: { // BOOTENV_REQ_SET_SERVER
        u32 w;
        std::memcpy(&w, arg, sizeof w);
        put_var(vars, "serverip", dotted(w));
        break;
    }
    }
    return save_vars(vars) ? 0 : refuse(EIO);
}

// The flash file, made erased (0xFF) when missing.
int open_flash()
{
    std::string path = board_path(FLASH_PATH);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Only a missing file is created; other errors go to the caller.
    if (fd >= 0 || errno != ENOENT)
        return fd;
    make_dirs(path);
    // Filled under another name and renamed when complete, so an interrupted start leaves no
    // half-erased flash under the real name. The descriptor stays valid across the rename. The
    // caller holds the FileLock.
    std::string tmp = path + ".new";
    fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    static const std::vector<u8> erased(0x10000, 0xFF);
    for (u32 off = 0; off < BENCH_FLASH_SIZE; off += 0x10000)
        if (pwrite(fd, erased.data(), erased.size(), off) != static_cast<ssize_t>(erased.size())) {
            close(fd);
            unlink(tmp.c_str());
            return -1;
        }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

u32 sector_size(u32 address) { return address >= BENCH_FLASH_SMALL_FROM ? 0x2000u : 0x10000u; }

} // namespace

// The descriptor is only a handle to be recognised later: requests open the files again by path.
// The "open" fault looks like a missing device, hence ENOENT.
int board_bootenv_open()
{
    if (fault("open"))
        return refuse(ENOENT);
    std::string path = board_path(VARS_PATH);
    {
        // Loading creates a missing file, so the read-only open below finds one. The block ends
        // the lock before that.
        FileLock lock;
        Vars vars;
        if (!load_vars(vars))
            return refuse(EIO);
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (g_fds.claim(fd))
        return fd;
    // Closed before refuse sets errno, because close could change it.
    close(fd);
    return refuse(EMFILE);
}

void board_bootenv_close(int fd)
{
    // Closes only a descriptor that was claimed, so a foreign one is left open.
    if (g_fds.release(fd))
        close(fd);
}

int board_bootenv_ioctl(int fd, u32 request, void *arg)
{
    if (!is_ours(fd))
        return refuse(EBADF);
    if (!arg)
        return refuse(EFAULT);
    switch (request) {
    case BOOTENV_REQ_GET_VAR:
    case BOOTENV_REQ_SET_VAR:
        return var_request(request, static_cast<u8 *>(arg));
    case BOOTENV_REQ_GET_NET:
    case BOOTENV_REQ_SET_NET:
    case BOOTENV_REQ_GET_MAC:
    case BOOTENV_REQ_SET_MAC:
    case BOOTENV_REQ_GET_SERVER:
    case BOOTENV_REQ_SET_SERVER:
        return net_request(request, arg);
    case BOOTENV_REQ_EMAC_READ:
        return refuse(ENOTTY); // no EMAC behind the bench device
    default:
        return refuse(EINVAL);
    }
}

int board_bootenv_flash(int fd, u32 request, u32 *address, u32 *length, void *buffer)
{
    if (!is_ours(fd))
        return refuse(EBADF);
    if (!address || !length)
        return refuse(EFAULT);
    switch (request) {
    case BOOTENV_REQ_FLASH_SECTOR_SIZE:
        if (*address >= BENCH_FLASH_SIZE)
            return refuse(EINVAL);
        *length = sector_size(*address);
        return 0;
    case BOOTENV_REQ_FLASH_ENV_ADDR: {
        // A test may place the environment elsewhere, as an older boot
        // loader did: var/bench/flash.envaddr holds its address in hex.
        *address = BENCH_FLASH_ENV_ADDR;
        // The override counts only if it is a hex number below the flash size: a file with 3f0000
        // gives 0x3f0000. Otherwise the default address stays.
        if (FILE *f = fopen(board_path("/var/bench/flash.envaddr").c_str(), "re")) {
            unsigned v = 0;
            if (fscanf(f, "%x", &v) == 1 && v < BENCH_FLASH_SIZE)
                *address = v;
            fclose(f);
        }
        return 0;
    }
    case BOOTENV_REQ_FLASH_READ:
    case BOOTENV_REQ_FLASH_WRITE: {
        if (!buffer)
            return refuse(EFAULT);
        if (*address >= BENCH_FLASH_SIZE)
            return refuse(EINVAL);
        if (request == BOOTENV_REQ_FLASH_WRITE && fault("flash"))
            return refuse(EIO);
        u32 n = *length;
        // A transfer past the end is cut, not refused: at 0x3FFF00 in the 4 MB file, a length of
        // 0x200 becomes 0x100. Comparing with the space left avoids an overflow of address plus
        // length. The caller learns the number of bytes moved from *length.
        if (n > BENCH_FLASH_SIZE - *address)
            n = BENCH_FLASH_SIZE - *address;
        FileLock lock;
        int ffd = open_flash();
        if (ffd < 0)
            return refuse(EIO);
        // Writing simply replaces the bytes in the file; no sector has to be erased first.
        ssize_t r = request == BOOTENV_REQ_FLASH_READ ? pread(ffd, buffer, n, *address)
                                                      : pwrite(ffd, buffer, n, *address);
        // Kept before close, which could overwrite errno.
        int err = errno;
        if (r >= 0 && request == BOOTENV_REQ_FLASH_WRITE && fsync(ffd) != 0) {
            err = errno;
            r = -1;
        }
        close(ffd);
        if (r < 0)
            return refuse(err);
        *length = static_cast<u32>(r);
        return 0;
    }
    default:
        return refuse(EINVAL);
    }
}

/*
 * Turns board paths into host paths and wraps the POSIX file calls with permission repair and
 * bounded retries. The calls that take a path send it through vm_path; VmFileOpen gives the
 * descriptor that the read, write and seek calls use until VmFileClose. Reads and writes that fail
 * are repeated after a short pause, up to ATTEMPTS calls. No state is kept here between calls.
 */
#include "runtime/vmfile.h"

#include "board/kernel.h"
#include "board/paths.h"
#include "runtime/ticks.h"
#include "runtime/print.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int ATTEMPTS = 51;

std::string vm_path(const char *path)
{
    const std::string &root = board_root();
    // The slash test keeps a mere prefix from matching: with root "/tmp/b", "/tmp/b/x" is taken as
    // it is, while "/tmp/bc/x" goes on to board_path.
    if (!root.empty() && std::strncmp(path, root.c_str(), root.size()) == 0 && path[root.size()] == '/')
        return path;
    return board_path(path);
}

void pause_2us()
{
    timespec ts {0, 2000};
    nanosleep(&ts, nullptr);
}

i32 read_retry(i32 fd, u32 length, void *buffer, int *err)
{
    ssize_t r = -1;
    for (int attempt = 1; attempt <= ATTEMPTS; attempt++) {
        // A short read or end of file counts as success and returns at once; only a negative
        // result is retried, with 50 pauses at most between 51 attempts.
        r = read(fd, buffer, length);
        if (r >= 0)
            return static_cast<i32>(r);
        *err = errno;
        if (attempt < ATTEMPTS)
            pause_2us();
    }
    return static_cast<i32>(r);
}
} // namespace

i32 VmFileOpen(const char *path, i32 flags)
{
    if (!path)
        return -1;
    std::string p = vm_path(path);
    if (flags == VMFILE_RDWR_CREATE) {
        // Start from a new, empty file: an existing one is removed first.
        int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            chmod(p.c_str(), VMFILE_MODE);
            fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            fchmod(fd, VMFILE_MODE);
        }
        // Removal, unlike truncation, leaves a descriptor still open on the old file with its old
        // contents.
        if (fd >= 0) {
            close(fd);
            VmFileRemove(p.c_str());
        }
    }
    int fd = open(p.c_str(), flags | O_CLOEXEC, VMFILE_MODE);
    if (fd >= 0) {
        // The mode given to open() is cut by the umask, so it is set again in full.
        fchmod(fd, VMFILE_MODE);
        return fd;
    }
    chmod(p.c_str(), VMFILE_MODE);
    return open(p.c_str(), flags | O_CLOEXEC, VMFILE_MODE);
}

i32 VmFileRead(i32 fd, u32 length, void *buffer)
{
    int err = 0;
    i32 r = read_retry(fd, length, buffer, &err);
    if (r < 0)
        mt_printf("[%d] Error VmFileRead\r\n", fd);
    return r;
}

i32 VmFileWrite(i32 fd, i32 length, const void *buffer)
{
    if (length == 0)
        return 0;
    if (length < 0 || !buffer)
        return -1;
    const u8 *p = static_cast<const u8 *>(buffer);
    u32 done = 0;
    u32 total = static_cast<u32>(length);
    // Partial writes and failures share the 51 calls. If 600 of 1000 bytes go out, the next call
    // sends 400 from p + 600. A -1 result can still leave the first bytes written.
    for (int call = 0; call < ATTEMPTS && done < total; call++) {
        ssize_t r = write(fd, p + done, total - done);
        if (r >= 0)
            done += static_cast<u32>(r);
        else
            pause_2us();
    }
    return done == total ? length : -1;
}

i32 VmFileSeek(i32 fd, i32 offset, i32 whence)
{
    off_t r = lseek(fd, offset, whence);
    // A position above 2,147,483,647 does not fit the i32 result and gives -1.
    return r < 0 || r > 0x7FFFFFFF ? -1 : static_cast<i32>(r);
}

i32 VmFileClose(i32 fd) { return close(fd); }

bool VmFileOpens(const char *path)
{
    // Flags 0 is O_RDONLY. VmFileOpen may change the file's mode to get it open, so this check can
    // alter permissions.
    const i32 fd = VmFileOpen(path, 0);
    if (fd < 0)
        return false;
    VmFileClose(fd);
    return true;
}

i32 VmFileRemove(const char *path)
{
    if (!path)
        return -1;
    std::string p = vm_path(path);
    chmod(p.c_str(), VMFILE_MODE);
    return remove(p.c_str()) == 0 ? 0 : -1;
}

i32 VmFileRename(const char *old_path, const char *new_path)
{
    if (!old_path || !new_path)
        return -1;
    std::string from = vm_path(old_path);
    chmod(from.c_str(), VMFILE_MODE);
    return rename(from.c_str(), vm_path(new_path).c_str()) == 0 ? 0 : -1;
}

i32 check_usb_mount()
{
    // The kernel's own mount table: no shell, no temporary file.
    FILE *f = board_mounts_open();
    if (!f)
        return 0;
    char line[128];
    i32 found = 0;
    for (;;) {
        std::memset(line, 0, sizeof line);
        if (!std::fgets(line, sizeof line, f))
            break;
        mt_printf("mount :: %s\r\n", line);
        // A substring match, so a partition such as /dev/sda1 counts as the drive /dev/sda.
        if (std::strstr(line, BOARD_USB_DEVICE)) {
            mt_printf("found mount table for %s\r\n", BOARD_USB_DEVICE);
            found = 1;
            break;
        }
    }
    std::fclose(f);
    return found;
}

// The merged-file layer: file calls with the board's mode 0777 and bounded
// retries. Paths are board paths.
#include "web/packs/packs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "board/paths.h"
#include "runtime/print.h"

namespace {

// Opens, reads, writes, copies and removes files for the pack code, passing each path through
// board_path first. Reads and writes get up to 51 tries with a 2 microsecond pause between them;
// the copy builds on the open and write calls here and adds its own limit. No state is kept
// between calls, so whoever opens a descriptor owns it and must close it.
void pause_us(unsigned us)
{
    usleep(us);
}

}

int MergeFileOpen(const char *path, int flags)
{
    if (!path)
        return -1;
    const std::string p = board_path(path);
    // An old file is unlinked rather than overwritten, so the new one starts empty and a process
    // still holding the old one open keeps its data.
    if (flags == MERGEFILE_RDWR_CREATE) {
        const int old = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (old >= 0) {
            close(old);
            remove(p.c_str());
        }
    }
    int fd = open(p.c_str(), flags | O_CLOEXEC, 0777);
    if (fd < 0) {
        chmod(p.c_str(), 0777);
        fd = open(p.c_str(), flags | O_CLOEXEC, 0777);
    }
    // The umask can strip bits from the mode given to open, so the mode is set again here.
    if (fd >= 0)
        fchmod(fd, 0777);
    return fd;
}

int MergeFileRead(int fd, u32 length, void *buffer)
{
    ssize_t n = -1;
    // Only errors are retried. End of file returns 0 at once and a short read is returned as it
    // is, so callers must compare the count.
    for (int i = 0; i < 51; ++i) {
        n = read(fd, buffer, length);
        if (n >= 0)
            break;
        mt_printf("DeMerge:: MergeFileRead - Read Error \r\n");
        pause_us(2);
    }
    return int(n);
}

int MergeFileWrite(int fd, u32 length, const void *buffer)
{
    const u8 *p = static_cast<const u8 *>(buffer);
    u32 done = 0;
    ssize_t last = -1;
    for (int i = 0; i < 51 && done < length; ++i) {
        last = write(fd, p + done, length - done);
        if (last > 0)
            done += u32(last);
        else
            pause_us(2);
    }
    // Success is all or nothing: if 100 bytes go out as 60 and 40 the result is 100, but stopping
    // at 60 gives -1.
    if (done == length)
        return int(length);
    return last < 0 ? int(last) : -1;
}

off_t MergeFileSeek(int fd, off_t offset, int whence)
{
    return lseek(fd, offset, whence);
}

int MergeFileClose(int fd)
{
    return close(fd);
}

int MergeFileRemove(const char *path)
{
    const std::string p = board_path(path);
    chmod(p.c_str(), 0777);
    const int r = remove(p.c_str());
    if (r != 0)
        mt_printf(" MergeFileRemove error [%d]!\r\n", errno);
    return r;
}

int MergeFileRename(const char *from, const char *to)
{
    const std::string f = board_path(from);
    chmod(f.c_str(), 0777);
    const int r = rename(f.c_str(), board_path(to).c_str());
    if (r != 0)
        mt_printf(" MergeFileRename error [%d]!\r\n", errno);
    return r;
}

int MergeFileCopy(const char *source, const char *target, int remove_source)
{
    if (!source || !target)
        return 0;
    const int in = MergeFileOpen(source, O_RDONLY);
    if (in < 0)
        return 0;
    const int out = MergeFileOpen(target, MERGEFILE_RDWR_CREATE);
    if (out < 0) {
        close(in);
        return 0;
    }
    off_t left = lseek(in, 0, SEEK_END);
    lseek(in, 0, SEEK_SET);
    u8 *buf = static_cast<u8 *>(malloc(MERGE_PIECE));
    int pass = 0;
    while (buf && left > 0) {
        const ssize_t n = read(in, buf, MERGE_PIECE);
        if (n <= 0) {
            if (n == 0 || ++pass > 200)
                break;
            pause_us(10);
            continue;
        }
        if (MergeFileWrite(out, u32(n), buf) != n)
            break;
        left -= n;
        if (++pass > 200) {
            pass = 0;
            pause_us(10);
            fsync(out);
        }
    }
    free(buf);
    fsync(out);
    close(out);
    close(in);
    // An empty source passes with left at 0; a failed malloc leaves the full size here and fails.
    if (left != 0)
        return 0;
    if (remove_source == 1)
        MergeFileRemove(source);
    return 1;
}

int MergeFile_printf(const char *format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n <= 0)
        return 0;
    // The text goes in as an argument, so percent signs in it are not taken as formats a second
    // time.
    return mt_printf("%s", text);
}

u64 MergeGetDirFreeSize(const char *dir)
{
    if (!dir)
        return 0;
    struct statfs st {};
    if (statfs(board_path(dir).c_str(), &st) != 0)
        return 0;
    // Widened before multiplying: 1,048,576 free blocks of 4096 bytes already need more than 32
    // bits.
    return u64(st.f_bsize) * u64(st.f_bavail);
}

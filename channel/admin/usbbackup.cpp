// USB backup of the user messages as WAV files.
#include "channel/admin/usbbackup.h"
#include "channel/numtext.h"
#include "channel/record.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "board/paths.h"
#include "board/shell.h"
#include "runtime/bytes.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"
#include "runtime/wavhdr.h"

namespace {

// Opens n.<ext> read-only on the first volume, else on the second.
i32 open_either(int n, const char *ext)
{
    char p[48];
    std::snprintf(p, sizeof p, "/mnt/nand1/msg/%d.%s", n, ext);
    i32 fd = VmFileOpen(p, 0);
    // The second volume is tried only when the first open fails; a negative result means neither
    // has the file.
    if (fd < 0) {
        std::snprintf(p, sizeof p, "/mnt/nand2/%d.%s", n, ext);
        fd = VmFileOpen(p, 0);
    }
    return fd;
}

// Leaves the position at the end of the file, so a reader has to seek first, as copy_data does. A
// failed seek counts as size 0.
i32 file_size(i32 fd)
{
    const i32 end = VmFileSeek(fd, 0, 2);
    return end > 0 ? end : 0;
}

// Negative descriptors are passed over, so a caller can hand in a preamble that never opened.
void close_all(i32 a, i32 b = -1, i32 c = -1)
{
    for (i32 fd : {a, b, c})
        if (fd >= 0)
            VmFileClose(fd);
}

} // namespace

void usb_name_text(const char *in, u32 in_len, char *out, u32 size)
{
    if (!out || size == 0)
        return;
    u32 k = 0;
    // Stops at a zero byte, at `in_len` or when one place is left for the terminator. The zero
    // test also keeps strchr from matching the end of its own list.
    for (u32 i = 0; in && i < in_len && in[i] && k + 1 < size; i++) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // Characters that FAT names or paths cannot carry become a dash: "12/3*" turns into
        // "12-3-".
        out[k++] = c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) ? '-' : char(c);
    }
    out[k] = 0;
}

bool make_DirnFile(i32 fd, char *path, u32 size)
{
    u8 h[USR_HEADER_SIZE] = {};
    // The name uses header bytes up to h[130], so at least 131 must have been read.
    if (VmFileSeek(fd, 0, 0) != 0 || VmFileRead(fd, sizeof h, h) < 131)
        return false;
    char callee_num[12] = "", caller_num[12] = "";
    change_logical_to_string(le32(h + 6), callee_num);
    change_logical_to_string(le32(h + 16), caller_num);
    char callee[12], last[28];
    usb_name_text(callee_num, sizeof callee_num, callee, sizeof callee);
    // The text at offset 20 is preferred; when its first byte is zero the caller's number takes
    // its place.
    if (h[20])
        usb_name_text(reinterpret_cast<const char *>(h + 20), 24, last, sizeof last);
    else
        usb_name_text(caller_num, sizeof caller_num, last, sizeof last);

    // Each callee gets a directory of its own; with an empty callee text the file lies directly in
    // /mnt/usb.
    if (callee[0]) {
        char dir[32];
        std::snprintf(dir, sizeof dir, "/mnt/usb/%s", callee);
        const std::string host = board_path(dir);
        if (DIR *d = opendir(host.c_str()))
            closedir(d);
        else
            mkdir(host.c_str(), 0777);
    }
    // Years above 89 belong to the 1900s: 95 gives 1995 and 24 gives 2024. With callee 201, day 7,
    // month 3, year 24, time 09:05:02 and last text 300, the path is
    // /mnt/usb/201/20240307_090502_300.wav.
    const int y = h[126];
    const int n = std::snprintf(path, size, "/mnt/usb/%s%s%4d%02d%02d_%02d%02d%02d_%s.wav", callee,
                                callee[0] ? "/" : "", y > 89 ? 1900 + y : 2000 + y, h[125], h[124], h[128], h[129],
                                h[130], last);
    // A path cut off by `size` is refused, and rumo_usb_backup then skips that message.
    return n > 0 && u32(n) < size;
}

// The header goes in before any audio, so `length` must already cover preamble and message
// together. The file is closed again; the caller reopens it to add the data.
int rumo_make_usbwav_header(const char *path, u32 length)
{
    const i32 fd = VmFileOpen(path, VMFILE_RDWR_CREATE);
    if (fd < 0) {
        mt_printf("rumo_make_usbwav_header :: file creation error(%d) on %s\r\n", fd, path);
        return -1;
    }
    mt_printf("File backup to USB :: %s\r\n", path);
    u8 h[WAV_HEADER_LEN];
    rumo_web_make_wav_header(h, length);
    const bool ok = VmFileWrite(fd, sizeof h, h) == i32(sizeof h);
    fsync(fd);
    VmFileClose(fd);
    return ok ? 0 : -1;
}

void copy_data(i32 source, i32 target, u32 at, u8 raw)
{
    // A preamble is copied from its first byte, while a message's own header is left out of the
    // WAV data.
    const i32 from = raw ? 0 : i32(USR_HEADER_SIZE);
    if (VmFileSeek(source, from, 0) != from || VmFileSeek(target, i32(at), 0) != i32(at))
        return;
    u8 buf[512];
    for (;;) {
        const i32 n = VmFileRead(source, sizeof buf, buf);
        // A block shorter than the buffer is the last one; a file that fills its blocks exactly
        // ends on a following read of 0.
        if (n <= 0 || VmFileWrite(target, n, buf) != n || n < i32(sizeof buf))
            return;
    }
}

int rumo_usb_backup()
{
    mt_printf("\r\n\r\nStart voice message backup to USB memory\r\n");
    // A stick with or without a partition table.
    board_system("mount -t vfat /dev/sda /mnt/usb");
    board_system("mount -t vfat /dev/sda1 /mnt/usb");
    // Results of the two mount commands are ignored, as either device name may be the wrong one
    // for the stick; this check decides.
    if (!check_usb_mount()) {
        mt_printf("\n\nUSB mount fail :: insert USB memory to the USB port or check USB memory with FAT "
                  "filesystem\r\n");
        return -1;
    }
    // Every path below is absolute: the process's working directory stays.
    char cwd[PATH_MAX];
    mt_printf("\n\n1. current Directory : %s\r\n", getcwd(cwd, sizeof cwd) ? cwd : "");
    int count = 0;
    for (int n = 1; n <= 2000; n++) {
        const i32 msg = open_either(n, "usr");
        if (msg < 0)
            continue;
        char path[64];
        if (!make_DirnFile(msg, path, sizeof path)) {
            mt_printf("%d.usr message skipped :: no backup name\r\n", n);
            close_all(msg);
            continue;
        }
        const i32 msg_size = file_size(msg);
        // The comparison keeps the unsigned subtraction from wrapping when the file holds no more
        // than its header.
        u32 length = msg_size > i32(USR_HEADER_SIZE) ? u32(msg_size) - USR_HEADER_SIZE : 0;
        const i32 pre = open_either(n, "pre");
        const u32 pre_size = pre >= 0 ? u32(file_size(pre)) : 0;
        if (pre >= 0) {
            length += pre_size;
            mt_printf("%d.usr message has %d.pre wave size(%x).... !!\r\n", n, n, length);
        }
        if (rumo_make_usbwav_header(path, length) != 0) {
            close_all(msg, pre);
            continue;
        }
        const i32 out = VmFileOpen(path, 2);
        if (out < 0) {
            close_all(msg, pre);
            mt_printf("file open error on %s  %d!!!\r\n", path, out);
            continue;
        }
        count++;
        if (pre >= 0) {
            copy_data(pre, out, WAV_HEADER_LEN, 1);
            // The message starts where the preamble ends: with a preamble of 800 bytes it is
            // written 800 bytes after the WAV header.
            copy_data(msg, out, WAV_HEADER_LEN + pre_size, 0);
        } else {
            copy_data(msg, out, WAV_HEADER_LEN, 0);
        }
        fsync(out);
        close_all(msg, out, pre);
    }
    // Buffered data is flushed before the stick is unmounted.
    sync();
    sync();
    mt_printf("%d files were copyed to USB memory\r\n\r\n", count);
    mt_printf("umount start !!!\r\n");
    board_system("umount /mnt/usb");
    sleep(1);
    check_usb_mount();
    mt_printf("\n\nFinished voice message backup to USB memory\r\n\r\n\r\n");
    return count;
}

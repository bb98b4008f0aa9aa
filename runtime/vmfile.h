// Voice-file access: every voice file is opened, read, written, moved and
// removed through these, with the board's mode and retry rules. Paths are
// board paths ("/mnt/nand1/..."); a path already under the board root is
// taken as it is.
#pragma once
#include "board/types.h"

inline constexpr i32 VMFILE_RDWR_CREATE = 66; // O_RDWR | O_CREAT: starts a new, empty file
inline constexpr u32 VMFILE_MODE = 0777;

// Descriptor or a negative value (-1 for a null path).
i32 VmFileOpen(const char *path, i32 flags);
// Bytes read (0 at the end), or the negative result after 51 attempts.
i32 VmFileRead(i32 fd, u32 length, void *buffer);
// The same for files on the USB drive.
i32 VmUmsFileRead(i32 fd, u32 length, void *buffer);
// length when every byte was written (within 51 calls), else -1.
i32 VmFileWrite(i32 fd, i32 length, const void *buffer);
i32 VmFileSeek(i32 fd, i32 offset, i32 whence);
i32 VmFileClose(i32 fd);
// Whether the file opens for reading (it is there and may be read).
bool VmFileOpens(const char *path);
i32 VmFileRemove(const char *path);
i32 VmFileRename(const char *old_path, const char *new_path);
// 1 when a file system of the USB drive /dev/sda is mounted, else 0.
i32 check_usb_mount();

// Backup of every stored user message, its preamble in front, to a USB
// stick as a playable WAV file: /mnt/usb/<callee>/<date>_<time>_<caller>.wav.
#pragma once
#include "board/types.h"

// The whole backup on the calling (console) thread: the number of files
// written, or -1 when no stick could be mounted.
int rumo_usb_backup();
// Reads the header of the open user message, creates the callee's
// directory on the stick and writes the backup path into path (size
// bytes); false when the name does not fit.
bool make_DirnFile(i32 fd, char *path, u32 size);
// Creates (or empties) the backup file with the 58-byte WAV header for
// `length` voice bytes: 0, or -1 when it cannot be created.
int rumo_make_usbwav_header(const char *path, u32 length);
// Copies the source from offset 0 (raw) or past the message header to the
// target from `at`, 512 bytes at a time, until a short read.
void copy_data(i32 source, i32 target, u32 at, u8 raw);
// The name-safe form of a text on a FAT stick: every character a FAT name
// or a path cannot hold (/\:*?"<>| and controls) becomes "-".
void usb_name_text(const char *in, u32 in_len, char *out, u32 size);

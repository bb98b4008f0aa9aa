// Configuration store: name=value texts in one RAM image, kept in two
// alternating 8,192-byte files (/home/config1, /home/config2). A commit
// writes the file not loaded last with the next generation; a load takes
// the newest valid file and repairs the other.
#pragma once
#include "board/types.h"
#include "runtime/crc16.h"

#include <pthread.h>

// Results of the store's calls.
enum {
    CONFIG_OK = 0,
    CONFIG_FULL = 1,        // ConfigSetParam: no room (the name is then absent)
    CONFIG_NOT_FOUND = 2,
    CONFIG_TOO_LONG = 3,    // name or value above 99 characters, or no name
    CONFIG_NO_ROOM = 4,     // caller's buffer too small
};

inline constexpr u32 CONFIG_FILE_SIZE = 8192;
inline constexpr u32 CONFIG_TEXT_MAX = 99;
inline constexpr u16 CONFIG_GEN_FIRST = 4;
inline constexpr u16 CONFIG_GEN_LAST = 65278;

// The store's state, read under its lock: the RAM image (file layout,
// config_buffer_length() bytes; a multiple of 256, 256..8192), whether it
// differs from the file loaded last, and which file that was (1 or 2).
const u8 *config_image();
u16 config_buffer_length();
u8 config_changed();
i32 config_file_loaded();

// Makes sure both files exist with 8,192 bytes and loads the store. Running
// it again reloads from the files (as after a restart).
int ConfigParamInit();
// 0 value copied with its NUL; 2 absent; 4 value+NUL not shorter than the
// low 16 bits of size (nothing copied).
int ConfigGetParam(const char *name, void *buffer, u32 size);
// RAM only. value NULL or "" deletes. 0, 1 store full, 3 bad length.
int ConfigSetParam(const char *name, const char *value);
// Writes a changed image to the other file and reloads. 0, or -1 when the
// file could not be written (the RAM image then keeps the change and a later
// commit tries again).
int ConfigCommit();
// Name of the n-th record (from 1): 0, 2 fewer records, 4 does not fit.
int ConfigGetParamName(u32 n, char *buffer, u32 size);
// Both files rewritten as an empty store of generation 4, then reloaded.
// 0, or -1 when a file could not be written.
int ConfigClearAll();
// total = 8192, used = bytes of records; 0, or 2 for a malformed image.
int ConfigGetInfo(u32 *total, u32 *used);
// Raw writer of file bytes (which 0: config1, else config2); offset -1
// fills the file with 0xFF. Count written or a negative code.
int configTestFuncWrite(i32 which, i32 offset, const void *data, i32 length);

// Merged-file packs: the pack of an upgrade (header, entries) and its
// installer, the HTML and prompt item packs, their writers, and the file
// layer with the board's retry and mode rules.
#pragma once
#include "board/types.h"

#include <sys/types.h>

inline constexpr u32 MERGE_HEADER_SIZE = 32;
inline constexpr u32 MERGE_ENTRY_SIZE = 36;
inline constexpr u32 MERGE_PIECE = 16384;
inline constexpr int MERGE_MAX_ENTRIES = 50;
inline constexpr u32 PACK_ITEM_NAME_MAX = 64;
inline constexpr u32 PACK_END_ITEM_MAX = 200;
inline constexpr int MERGEFILE_RDWR_CREATE = 66;

// A pack was refused for its revision (the pack install sets it, the FTP
// download clears and reads it).
u8 pack_refused_for_revision();
void pack_clear_refused();
// The slot of the running image is asked again at the next use.
void forget_working_rom_dir();

// File layer.
int MergeFileOpen(const char *path, int flags);
int MergeFileRead(int fd, u32 length, void *buffer);
int MergeFileWrite(int fd, u32 length, const void *buffer);
off_t MergeFileSeek(int fd, off_t offset, int whence);
int MergeFileClose(int fd);
int MergeFileRemove(const char *path);
int MergeFileRename(const char *from, const char *to);
int MergeFileCopy(const char *source, const char *target, int remove_source);
int MergeFile_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Free bytes of the directory's file system; 0 when it cannot be read.
u64 MergeGetDirFreeSize(const char *dir);

// Installer. Results: 1 all entries passed, 0 a failure, -2 revision refused.
i32 DeMergeFile(const char *dir, const char *pack_path, int remove_pack);
// Called by DeMergeFile after a pack that updated the boot loader or the
// kernel.
void _MergeBootUpdated(bool boot, bool kernel);
int ExtractFromMergedFile(int *pack, const char *target, u32 length, u16 flags, const char *pack_path,
                          const u8 name_field[20]);
int _HttpCommonHtmlProcess(const char *path);
int ORZPromptProcess(int set, const char *path);
int GetWorkingRomDir();
int GetActiveWorkingRomDir();
u32 GetFileCRC32(int fd, off_t start, i64 *length);
int PrcoessThirdparty(const char *path, u32 length);

// A name an item or entry may carry: one component of [A-Za-z0-9._-], not
// "." or "..", 1 to max characters.
bool pack_name_ok(const char *name, u32 max);
// Reads an item pack through without writing anything: the count, every
// item's name and length, the end item. true when it would install whole.
bool item_pack_check(const char *path, const char *end_name);

// Writers.
struct MergeFileList {
    u8 version[MERGE_MAX_ENTRIES][8];
    char source[MERGE_MAX_ENTRIES][256];
    u16 type[MERGE_MAX_ENTRIES];
    u16 flags[MERGE_MAX_ENTRIES];
    char name[MERGE_MAX_ENTRIES][20];
    char pack[256];
    u8 revision;
};
int MergeFile(const MergeFileList *list, int count, const char *temp_dir);
i32 AddToMergeFile(int pack, const char *source, u16 type, u16 flags, const u8 *version, const void *unused,
                   const char *name);
int MakeHtmlMergeFile(const char *dir, const char *pack, int unused, int kind);

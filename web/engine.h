// The download engine: pieces of an upload or a TFTP/FTP download gathered
// in one buffer, written to the download file and handed at the end to the
// pack installer or the voice-file importers. One download at a time.
#pragma once
#include "board/types.h"

inline constexpr u32 DOWNLOAD_BUFFER_SIZE = 0x10800;   // 65,535 bytes and one piece
inline constexpr u32 DOWNLOAD_WRITE = 65536;

// The file and buffer of the download under way: the thread that runs it
// (web server, FTP or TFTP upgrade; one at a time, g_bDownloading) sets them.
extern char acUpgradeFileName[128];
extern u8 *g_poDownloadBuffer;
// Where the next piece of a download goes in its buffer, and how much is
// gathered there (the downloading thread's).
u8 *download_write_pos();
u32 download_buffered();
// The source of the pieces now being passed (the web server names the
// upload's connection); pieces of another source never reach a running
// download.
void set_download_source(const void *source);

// Claims the download flag; false when another download runs.
bool download_claim();

// The connection of source closed during its upload: the download it
// started ends, and its file is removed.
void download_abort(const void *source);

void _UpgradeInit();
i32 _UploadCallback(u32 kind, u32 type, const char *file_name, u8 flags, const u8 *data, u32 length);
// announced: the length the source announced, 0 when unknown.
int _DownloadInitialize(const char *tag, const char *file_name, i64 announced);
u32 _DownloadProcessChunk(u32 length, bool last);
i32 _DownloadTerminate();
int _NormalFileDownloadInit(const char *file_name, u32 type, i64 announced);
i32 _NormalFileDownTerminate(i32 received, u32 type, const char *file_name);
u8 _IsValidAppImage();
// The ordered upgrade is over: its keys are cleared and the configuration
// committed.
void reset_upgrade_keys();
void Secsleep(u32 seconds);
int kalip_stricmp(const char *a, const char *b);

// One TFTP download with block CRC of file from server (network order):
// the engine's close result, 0 when it did not start, -1 when the stored
// name would not be an image name.
i32 _DownloadImageToFlashWithCRC(u32 server, const char *file);

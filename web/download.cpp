// The download engine and its web upload path.
#include "web/engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "channel/admin/webpages.h"
#include "control/boardorders.h"
#include "runtime/print.h"
#include "web/callbacks.h"
#include "web/http/http.h"
#include "web/packs/packs.h"
#include "web/voicefile.h"
#include "web/web.h"

char acUpgradeFileName[128];
static i32 g_iRawFlashFd = -1;
u8 *g_poDownloadBuffer;
u8 *g_poData;
u32 g_dwBytesReadIntoBuffer;
static u32 g_dwTotalBytesRead;
// Set when the announced length does not fit. Pieces are then counted and dropped instead of
// written, so the sender can finish and be told the result.
static u8 g_bMemFull;
// Set when the name is not acceptable. The data is still taken and written; the terminators remove
// the file and answer -1.
static u8 g_bInvalidDownFile;
static u8 g_bLastDownloadStatus;
const void *g_pvDownloadSource;

namespace {

u32 s_written;                       // bytes written since the start (trace)
const void *s_owner;                 // source of the running download
bool s_voice;                        // the running download is a voice file

bool greeting_type(u32 t)
{
    return (t >= 31 && t <= 36) || (t >= 41 && t <= 46);
}

// Once the flag reads 0 another thread may claim the engine, so the name, descriptor and owner
// must be cleared before it. The ring follows so that the main loop finds the flag already down.
void release()
{
    acUpgradeFileName[0] = 0;
    g_iRawFlashFd = -1;
    g_bInvalidDownFile = 0;
    s_owner = nullptr;
    __atomic_store_n(&g_bDownloading, u8(0), __ATOMIC_RELEASE);
    main_loop_ring();   // registration and polling run again
}

// Forces the data out before closing, because the installer and the importers are given the file
// by name right after. acUpgradeFileName stays, as the terminators still need it; release clears
// it.
void close_file()
{
    if (g_iRawFlashFd >= 0) {
        fsync(g_iRawFlashFd);
        usleep(100);
        MergeFileClose(g_iRawFlashFd);
    }
    free(g_poDownloadBuffer);
    g_poDownloadBuffer = nullptr;
    g_poData = nullptr;
}

// Owner of a download that no web upload started.
const char k_own_download = 0;

// Opens the download file (with room) and the buffer; the flag is claimed.
bool begin(const char *ok_text, const char *null_text, const void *owner)
{
    g_poDownloadBuffer = static_cast<u8 *>(malloc(DOWNLOAD_BUFFER_SIZE));
    // The claimed flag stays up on failure; both callers answer a false with release.
    if (!g_poDownloadBuffer)
        return false;
    g_iRawFlashFd = -1;
    if (!g_bMemFull) {
        g_iRawFlashFd = MergeFileOpen(acUpgradeFileName, MERGEFILE_RDWR_CREATE);
        if (g_iRawFlashFd < 0) {
            free(g_poDownloadBuffer);
            g_poDownloadBuffer = nullptr;
            return false;
        }
    }
    g_poData = g_poDownloadBuffer;
    g_dwBytesReadIntoBuffer = 0;
    g_dwTotalBytesRead = 0;
    s_written = 0;
    s_owner = owner;
    http_trace(g_bMemFull ? null_text : ok_text, acUpgradeFileName);
    return true;
}

}

bool download_claim()
{
    u8 idle = 0;
    // Of several threads that try at once, just the one that turns 0 into 1 goes on, so no other
    // start can slip in between check and claim.
    if (!__atomic_compare_exchange_n(&g_bDownloading, &idle, u8(1), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return false;
    main_loop_ring();   // the main loop holds back registration and polling
    return true;
}

// An equality test, not an ordering: 0 for equal texts without regard to case, -1 for everything
// else. Null and empty texts match nothing, not even each other.
int kalip_stricmp(const char *a, const char *b)
{
    if (!a || !b || !*a || !*b || strlen(a) != strlen(b))
        return -1;
    return strcasecmp(a, b) == 0 ? 0 : -1;
}

void Secsleep(u32 seconds)
{
    for (u32 i = 0; i < seconds; ++i)
        sleep(1);
}

void _UpgradeInit()
{
    HttpFileUploadRegister(_UploadCallback);
}

int _DownloadInitialize(const char *tag, const char *name, i64 announced)
{
    if (!name || g_iRawFlashFd >= 0)
        return 0;
    if (!download_claim())
        return 0;
    g_bInvalidDownFile = 0;
    // A wrong name does not stop the download, yet it spares the files the mask covers: they are
    // deleted just when the new name fits the mask.
    if (_HttpFileNameCompare(name, "??72K*"))
        _HttpMaskFileDelete("??72K*");
    else
        g_bInvalidDownFile = 1;
    http_trace("Compared File Name [%d][%s][%s]\r\n", g_bInvalidDownFile, name, "??72K*");
    // At most 100 characters of the name are taken, so the path needs 6 + 100 + 1 = 107 of the 128
    // bytes.
    snprintf(acUpgradeFileName, sizeof acUpgradeFileName, "/home/%.100s", name);
    const u64 room = MergeGetDirFreeSize("/home/http");
    http_trace("g_iContentLength[%lld], H[%llu]\r\n", static_cast<long long>(announced),
               static_cast<unsigned long long>(room));
    // An unknown length (0 or less) counts as fitting. A length equal to the free room already
    // counts as too big.
    g_bMemFull = announced > 0 && u64(announced) >= room ? 1 : 0;
    MergeFileRemove(acUpgradeFileName);
    // A web start belongs to the connection that passes its pieces; a TFTP
    // or FTP start to its own thread.
    const bool web = strcmp(tag, "HTTP") == 0;
    if (!begin("File Open Sucess for upgrading [%s]\r\n", "NULL File Open Sucess for upgrading [%s]\r\n",
               web ? g_pvDownloadSource : &k_own_download)) {
        release();
        return 0;
    }
    s_voice = false;
    http_trace("BOOL _DownloadInitialize [%d][%d][%s] (%s)\r\n", g_iRawFlashFd, g_bInvalidDownFile, name, tag);
    return 1;
}

int _NormalFileDownloadInit(const char *name, u32 type, i64 announced)
{
    if (!name || g_iRawFlashFd >= 0)
        return 0;
    if (!download_claim())
        return 0;
    const u64 home = MergeGetDirFreeSize("/home/http");
    const u64 len = announced > 0 ? u64(announced) : 0;
    if (!greeting_type(type)) {
        http_trace("g_iContentLength[%llu], H[%llu]\r\n", static_cast<unsigned long long>(len),
                   static_cast<unsigned long long>(home));
        g_bMemFull = len > 0 && len >= home ? 1 : 0;
    } else {
        const u64 nf1 = MergeGetDirFreeSize("/mnt/nand1/msg"), nf2 = MergeGetDirFreeSize("/mnt/nand2");
        http_trace("g_iContentLength[%llu], H[%llu], Nf1[%llu], Nf2[%llu]\r\n", static_cast<unsigned long long>(len),
                   static_cast<unsigned long long>(home), static_cast<unsigned long long>(nf1),
                   static_cast<unsigned long long>(nf2));
        // A greeting must be smaller than the room in /home/http, and then needs either its length
        // plus 2,097,152 bytes free in nf1 or room for its length in nf2. With 3,000,000 bytes,
        // 10,000,000 free at home, 4,000,000 in nf1 and 3,500,000 in nf2, the first test passes,
        // 5,097,152 is too much for nf1, and nf2 has the room, so g_bMemFull is 0.
        if (len >= home && len > 0)
            g_bMemFull = 1;
        else if (len + 2097152 < nf1)
            g_bMemFull = 0;
        else
            g_bMemFull = len >= nf2 ? 1 : 0;
    }
    g_bInvalidDownFile = _HttpCheckOrzFileName(name, int(type)) == 1 ? 0 : 1;
    http_trace("Check Orz File Name [%d][%s][%d]\r\n", g_bInvalidDownFile, name, int(type));
    _HttpChangeFileName(acUpgradeFileName, name);
    MergeFileRemove(acUpgradeFileName);
    http_trace("pcFilename [%s]\r\n", acUpgradeFileName);
    if (!begin("Normal File Open Sucess for upgrading [%s]\r\n", "Null Download Init [%s]\r\n", g_pvDownloadSource)) {
        release();
        return 0;
    }
    s_voice = true;
    return 1;
}

// The caller has already copied length bytes to g_poData; this advances the position and writes
// when enough is gathered. The result is 0 on failure, otherwise the bytes taken or written. Up to
// 65,535 bytes may stay behind, which leaves 2,049 bytes of the buffer for the next piece.
u32 _DownloadProcessChunk(u32 length, bool last)
{
    g_dwTotalBytesRead += length;
    g_poData += length;
    g_dwBytesReadIntoBuffer += length;
    if (g_dwTotalBytesRead == 0)
        return 0;
    if (!last && g_dwBytesReadIntoBuffer <= 65535)
        return length;
    // With 65,000 bytes gathered, a piece of 1,400 makes 66,400: 65,536 are written and 864 move
    // to the front. The last piece asks for whatever is gathered. Without room the amount stands
    // as if written, so the counters still move on.
    i64 amount = last ? g_dwBytesReadIntoBuffer : DOWNLOAD_WRITE;
    if (!g_bMemFull)
        amount = MergeFileWrite(g_iRawFlashFd, u32(amount), g_poDownloadBuffer);
    if (amount < 0)
        return 0;
    g_dwBytesReadIntoBuffer -= u32(amount);
    memmove(g_poDownloadBuffer, g_poDownloadBuffer + amount, g_dwBytesReadIntoBuffer);
    g_poData = g_poDownloadBuffer + g_dwBytesReadIntoBuffer;
    s_written += u32(amount);
    http_trace("Download File [%u] Write[%lld] \r\n", s_written, static_cast<long long>(amount));
    return u32(amount);
}

// A refused name outranks missing room, and only a file free of both is handed to the installer.
// Results are -1, 3 or what DeMergeFile answers.
i32 _DownloadTerminate()
{
    close_file();
    i32 result;
    if (g_bInvalidDownFile) {
        MergeFileRemove(acUpgradeFileName);
        result = -1;
    } else if (g_bMemFull) {
        result = 3;
    } else {
        result = DeMergeFile("/home/http", acUpgradeFileName, 1);
    }
    release();
    return result;
}

i32 _NormalFileDownTerminate(i32 received, u32 type, const char *name)
{
    close_file();
    i32 result = received;
    const std::string path = acUpgradeFileName;
    if (g_bInvalidDownFile) {
        MergeFileRemove(path.c_str());
        result = -1;
    } else if (!received) {
        http_trace("Download Fail\r\n");
        MergeFileRemove(path.c_str());
        http_trace("remove original file[%s]\r\n", path.c_str());
    } else if (g_bMemFull) {
        result = greeting_type(type) ? 2 : 3;
    } else if (type >= 11 && type <= 16) {
        http_trace("ORZ_IndPpMsgProcess\r\n");
        result = ORZ_IndPptMsgProcess(int(type), name, path.c_str());
        MergeFileRemove(path.c_str());
    } else if (type >= 41 && type <= 46) {
        http_trace("ORZ_IndSgMsgProcess\r\n");
        // The importer replaces the old greeting only when the new one is whole.
        result = ORZ_IndSgMsgProcess(int(type), name, path.c_str());
        MergeFileRemove(path.c_str());
    } else if (type >= 31 && type <= 36) {
        // Read through before the old greetings of the type go.
        if (!sg_pack_check(path.c_str())) {
            result = 0;
        } else {
            // Types 31 to 36 become the numbers 1 to 6 here.
            rumo_rm_sg_msgs(int(type) - 30);
            result = ORZ_SystemGreetingUpProcess(int(type), path.c_str());
        }
        MergeFileRemove(path.c_str());
    } else {
        // A prompt-set pack: read through before the old set is removed.
        if (!item_pack_check(path.c_str(), "prompt.ver")) {
            result = 0;
        } else {
            rumo_rm_pt_msgs(int(type));
            http_trace("remove all files in %s Prompt Directory\r\n",
                       type == 1 ? "First" : type == 2 ? "Second" : "Third");
            result = ORZPromptProcess(int(type), path.c_str());
            if (result == 1)
                send_prompt_version_event();
        }
        MergeFileRemove(path.c_str());
        http_trace("remove original file[%s]\r\n", path.c_str());
    }
    release();
    return result;
}

// The value 1 in flags marks the first piece and 2 the last; a one-piece upload carries both. A
// kind of 1 is a voice file, anything else a pack. A stored piece in the middle answers 1, and the
// last one answers the terminator's result.
i32 _UploadCallback(u32 kind, u32 type, const char *file_name, u8 flags, const u8 *data, u32 length)
{
    if (!file_name) {
        http_trace("pchFilename is NULL\r\n");
        return -1;
    }
    if (!data) {
        http_trace("poData is NULL\r\n");
        return -1;
    }
    const bool ours = __atomic_load_n(&g_bDownloading, __ATOMIC_ACQUIRE) && s_owner == g_pvDownloadSource &&
                      s_owner != nullptr;
    if ((flags & 1) && !__atomic_load_n(&g_bDownloading, __ATOMIC_ACQUIRE)) {
        char name[128];
        _HttpGetFileName(file_name, name);
        if (kind == 1) {
            http_trace("Normal Download Start %s \r\n", name);
            // After a start that fails, this piece is not stored and is answered with 1, or with 0
            // when it is also the last.
            _NormalFileDownloadInit(name, type, g_iContentLength);
        } else {
            http_trace("Romfile Download Start %s \r\n", name);
            _DownloadInitialize("HTTP", name, g_iContentLength);
        }
    } else if ((flags & 1) || !ours) {
        // Another download holds the engine: this upload's pieces stay out.
        return (flags & 2) ? 0 : 1;
    }
    i32 result = 1;
    if (__atomic_load_n(&g_bDownloading, __ATOMIC_ACQUIRE) && s_owner == g_pvDownloadSource && length > 0) {
        // The copy comes first, because _DownloadProcessChunk moves g_poData past these bytes.
        memcpy(g_poData, data, length);
        const u32 r = _DownloadProcessChunk(length, (flags & 2) != 0);
        if ((flags & 2) && r) {
            http_trace("Download Result is Success [%d] \r\n", g_bInvalidDownFile);
            g_bLastDownloadStatus = 1;
            result = s_voice ? _NormalFileDownTerminate(1, type, file_name) : _DownloadTerminate();
        } else if (!r) {
            http_trace("Download Result is Fail [%d] \r\n", g_bInvalidDownFile);
            g_bLastDownloadStatus = 0;
            result = s_voice ? _NormalFileDownTerminate(0, type, file_name) : _DownloadTerminate();
        }
    } else if (flags & 2) {
        result = 0;
    }
    return result;
}

// Nothing is installed here. A source that is null or does not own the running download changes
// nothing, so a closing connection cannot end another's transfer.
void download_abort(const void *source)
{
    if (!source || s_owner != source || !__atomic_load_n(&g_bDownloading, __ATOMIC_ACQUIRE))
        return;
    close_file();
    MergeFileRemove(acUpgradeFileName);
    release();
}

// Does more than test: it runs the same DeMergeFile call as _DownloadTerminate on
// acUpgradeFileName. The cast turns -1 into 255, so callers must compare with 1.
u8 _IsValidAppImage()
{
    return u8(DeMergeFile("/home/http", acUpgradeFileName, 1));
}

// Voice-file import and export: the samples of a PC's WAV file become a
// stored greeting or prompt, and the greetings of one type travel as a pack.
#include "web/voicefile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "board/paths.h"
#include "channel/channel.h"
#include "runtime/bytes.h"
#include "runtime/print.h"
#include "web/http/http.h"
#include "web/packs/packs.h"

namespace {

// Bounds the chunk walk in GetDataPoint: a chunk of size 0 moves it on by only 8 bytes, so the
// RIFF size alone would allow a very long run of reads.
constexpr int MAX_CHUNKS = 50;

// Succeeds only when all n bytes were read, and leaves the file position just behind them; sg_walk
// relies on that to read an entry's name next.
bool read_at(int fd, off_t at, void *buf, size_t n)
{
    if (lseek(fd, at, SEEK_SET) != at)
        return false;
    return MergeFileRead(fd, u32(n), buf) == int(n);
}

bool exists(const std::string &board_file)
{
    return access(board_path(board_file).c_str(), F_OK) == 0;
}

// The volume with more free space; ties to the first.
const char *greeting_volume()
{
    return RUMO_DiskFreeSize("/mnt/nand1/msg") < RUMO_DiskFreeSize("/mnt/nand2") ? "/mnt/nand2" : "/mnt/nand1/msg";
}

// Copies length bytes from src (at its position) to a new file at target;
// the file is synced; false (and no file) when not every byte went in.
bool copy_out(int src, u32 length, const std::string &target, bool pause)
{
    const int out = MergeFileOpen(target.c_str(), MERGEFILE_RDWR_CREATE);
    if (out < 0)
        return false;
    std::vector<u8> buf(MERGE_PIECE);
    u32 left = length;
    bool ok = true;
    // A short read or write clears ok, which ends the loop although left is then no longer
    // reduced. A length of 0 skips the loop and yields an empty file.
    while (ok && left > 0) {
        const u32 n = std::min<u32>(left, MERGE_PIECE);
        ok = MergeFileRead(src, n, buf.data()) == int(n) && MergeFileWrite(out, n, buf.data()) == int(n);
        left -= ok ? n : 0;
        if (pause)
            usleep(10);
    }
    // The sync result counts as part of the copy, so store never renames a file whose data was not
    // reported as written out.
    ok = ok && fsync(out) == 0;
    MergeFileClose(out);
    if (!ok)
        MergeFileRemove(target.c_str());
    return ok;
}

// Writes under a temporary name, then renames over the old file.
bool store(int src, u32 length, const std::string &target, bool pause)
{
    // The temporary file sits beside the target, so the rename stays within one directory, and a
    // failed copy leaves the old target untouched.
    const std::string tmp = target + ".part";
    if (!copy_out(src, length, tmp, pause))
        return false;
    if (MergeFileRename(tmp.c_str(), target.c_str()) != 0) {
        MergeFileRemove(tmp.c_str());
        return false;
    }
    return true;
}

// One pack entry as sg_walk found it: the name without its type prefix, the byte count, and the
// file offset where the data starts.
struct SgEntry {
    std::string name;
    u32 length;
    off_t data;
};

// Walks a pack: a 2-byte big-endian count, then per entry a 2-byte field holding name length + 4,
// a 4-byte data length, the name and the data. Nothing is written; with a null list it only
// checks. The list may already hold entries when a later one fails, so callers must go by the
// result.
bool sg_walk(int fd, std::vector<SgEntry> *entries)
{
    const off_t size = lseek(fd, 0, SEEK_END);
    u8 head[6];
    if (!read_at(fd, 0, head, 2))
        return false;
    const u16 count = be16(head);
    off_t pos = 2;
    for (u16 i = 0; i < count; ++i) {
        if (!read_at(fd, pos, head, 6))
            return false;
        const u16 l = be16(head);
        const u32 d = be32(head + 2);
        // The lower bound must be tested first: below 4 the unsigned subtraction would wrap.
        // "12.sys" has 6 characters, so its field holds 10.
        if (l < 5 || l - 4u > PACK_ITEM_NAME_MAX)
            return false;
        char name[PACK_ITEM_NAME_MAX + 1] = {};
        // The buffer is zeroed and one byte longer than the longest name, so strlen ends inside
        // it; a strlen below the stored length reveals a zero byte within the name.
        if (MergeFileRead(fd, l - 4u, name) != int(l - 4u) || strlen(name) != l - 4u ||
            !pack_name_ok(name, PACK_ITEM_NAME_MAX))
            return false;
        pos += 6 + (l - 4);
        // pos already points at the data here, so the length is compared with what the file still
        // holds behind the name.
        if (off_t(d) > size - pos)
            return false;
        if (entries)
            entries->push_back({name, d, pos});
        pos += d;
    }
    return true;
}

}

u32 voice_file_number(const char *name)
{
    // Skips a one-character type prefix without checking what that character is.
    const char *p = (name[0] && name[1] == '_') ? name + 2 : name;
    u32 v = 0;
    int digits = 0;
    // Six digits at most keep v within 999999; a seventh digit stops the loop, is neither a dot
    // nor the end, and so gives 0.
    for (; *p >= '0' && *p <= '9' && digits < 6; ++p, ++digits)
        v = v * 10 + u32(*p - '0');
    return digits > 0 && (*p == '.' || *p == 0) ? v : 0;
}

int GetDataPoint(int fd, u32 *data_size)
{
    u8 h[12];
    if (!read_at(fd, 0, h, 12))
        return -1;
    const u32 riff = le32(h + 4);
    http_trace("Chunk ID[%c%c%c%c], FileSize[%u]\r\n", h[0], h[1], h[2], h[3], riff);
    if (memcmp(h, "RIFF", 4) != 0)
        return -1;
    http_trace("WckID[%c%c%c%c]\r\n", h[8], h[9], h[10], h[11]);
    if (memcmp(h + 8, "WAVE", 4) != 0)
        return -1;
    // The first chunk follows the 12-byte RIFF header. With a 16-byte "fmt " chunk the walk goes
    // from 12 to 12 + 8 + 16 = 36, and a "data" chunk there has its samples at 44. The 64-bit
    // position cannot wrap when 32-bit chunk sizes are added.
    u64 pos = 12;
    bool fmt = false;
    for (int count = 0; pos < riff && count < MAX_CHUNKS; ++count) {
        u8 ck[8];
        if (!read_at(fd, off_t(pos), ck, 8))
            return -1;
        const u32 size = le32(ck + 4);
        http_trace("CK ID[%c%c%c%c], CK Size = %u, fdPtr = %llu \r\n", ck[0], ck[1], ck[2], ck[3], size,
                   static_cast<unsigned long long>(pos));
        if (memcmp(ck, "fmt ", 4) == 0) {
            u8 f[16];
            // Only the first 16 bytes of the format are needed; a longer chunk is accepted and its
            // rest is skipped by the size step below.
            if (size < 16 || !read_at(fd, off_t(pos + 8), f, 16))
                return -1;
            http_trace("wFormatTag[%04x]\r\n", le16(f));
            if (le16(f) != 7)
                return -1;
            http_trace("nSamplesPerSec[%08x]\r\n", le32(f + 4));
            if (le32(f + 4) != 8000)
                return -1;
            http_trace("nAvgBytesPerSec[%08x]\r\n", le32(f + 8));
            // 8000 bytes a second at 8000 samples of 8 bits leaves room for one channel, though
            // the channel count itself is not read.
            if (le32(f + 8) != 8000)
                return -1;
            http_trace("wBitsPerSample[%04x]\r\n", le16(f + 14));
            if (le16(f + 14) != 8)
                return -1;
            fmt = true;
        } else if (memcmp(ck, "data", 4) == 0) {
            // The format must come before the samples, since the walk ends at the first "data"
            // chunk.
            if (!fmt) {
                http_trace("data point without fmt chunk : invalid\r\n");
                return -1;
            }
            *data_size = size;
            http_trace("data start point of wav file %llu\r\n", static_cast<unsigned long long>(pos + 8));
            // The offset is returned as an int, so one beyond its range is refused. The size is
            // passed on as the header gives it; import_one compares it with the file length.
            return pos + 8 > 0x7FFFFFFF ? -1 : int(pos + 8);
        } else {
            http_trace("skip other chunk ===> %.4s\r\n", reinterpret_cast<const char *>(ck));
        }
        // A chunk of odd size is followed by its pad byte.
        pos += 8 + u64(size) + (size & 1);
    }
    http_trace("cannot find data start point FileSize[%u], fdPtr[%llu]\r\n", riff, static_cast<unsigned long long>(pos));
    return -1;
}

namespace {

int import_one(bool greeting, int type, const char *name, const char *path)
{
    // Both ranges span six types, and t below maps them to 1 to 6: 43 - 40 = 3 for a greeting, 13
    // - 10 = 3 for a prompt.
    const int lo = greeting ? 41 : 11;
    if (type < lo || type > lo + 5 || !name || !path)
        return 0;
    http_trace("iTypeValue[%d], pcFileName[%s], pcUpgradeFileName[%s]\r\n", type, name, path);
    const u32 number = voice_file_number(name);
    // voice_file_number gives 0 both for a real zero and for no number; a "0" at the start, or
    // right after the prefix, tells them apart.
    if (number == 0 && !(name[0] == '0' || (name[1] == '_' && name[2] == '0')))
        return 0;
    const int fd = MergeFileOpen(path, O_RDONLY);
    if (fd < 0) {
        http_trace("FileOpenError[%s]\r\n", path);
        return 0;
    }
    u32 size = 0;
    const int at = GetDataPoint(fd, &size);
    if (at < 0) {
        MergeFileClose(fd);
        return 4;
    }
    const off_t length = lseek(fd, 0, SEEK_END);
    char target[128];
    char other[128] = {};
    const int t = type - (lo - 1);
    if (greeting) {
        // Numbers as the lookups spell them: "012.wav" replaces greeting 12.
        const char *vol = greeting_volume();
        snprintf(target, sizeof target, "%s/%d_%u.sys", vol, t, number);
        snprintf(other, sizeof other, "%s/%d_%u.sys", strcmp(vol, "/mnt/nand2") ? "/mnt/nand2" : "/mnt/nand1/msg", t,
                 number);
    } else {
        // The number is printed without leading zeros here too: type 14 with "012.wav" becomes
        // /mnt/nand1/msg/4/12.ppt.
        snprintf(target, sizeof target, "%s/%d/%u.ppt", t <= 3 ? "/mnt/nand1/ppt" : "/mnt/nand1/msg", t, number);
    }
    http_trace("iFileSize : %lld, ulCkSize : %u \r\n", static_cast<long long>(length), size);
    // The claimed samples must lie inside the file, and the position must be on the first one
    // because store copies from there. Only the samples are stored, without the WAV header.
    bool ok = off_t(at) + off_t(size) <= length && lseek(fd, at, SEEK_SET) == at && store(fd, size, target, true);
    MergeFileClose(fd);
    // Removed only after the new file is in place, so a failed import keeps the old greeting.
    if (ok && other[0] && exists(other))
        MergeFileRemove(other);   // the old greeting of that number on the other volume
    if (greeting)
        web_check_system_greeting(u8(t));
    return ok ? 1 : 0;
}

}

int ORZ_IndSgMsgProcess(int type, const char *name, const char *path)
{
    return import_one(true, type, name, path);
}

int ORZ_IndPptMsgProcess(int type, const char *name, const char *path)
{
    return import_one(false, type, name, path);
}

bool sg_pack_check(const char *path)
{
    const int fd = MergeFileOpen(path, O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = sg_walk(fd, nullptr);
    MergeFileClose(fd);
    return ok;
}

int ORZ_SystemGreetingUpProcess(int type, const char *path)
{
    const int t = type - 30;
    int result = 0;
    const int fd = path ? MergeFileOpen(path, O_RDONLY) : -1;
    std::vector<SgEntry> entries;
    // The whole pack is walked before anything is stored, so a malformed entry near the end stops
    // the import before the first greeting is replaced.
    if (fd >= 0 && !sg_walk(fd, &entries)) {
        MergeFile_printf(" ORZ System Greeting File %s V File Num Read error!\r\n", path);
    } else if (fd >= 0 && t >= 1 && t <= 6) {
        result = 1;
        for (const SgEntry &e : entries) {
            // The volume is chosen anew for each entry, as every stored file changes the free
            // space. Entry names carry no type: "12.sys" under type 33 becomes "3_12.sys".
            const std::string target = std::string(greeting_volume()) + "/" + std::to_string(t) + "_" + e.name;
            if (lseek(fd, e.data, SEEK_SET) != e.data || !store(fd, e.length, target, false)) {
                MergeFile_printf(" ORZ SG %s is not extracted from merge file \r\n", target.c_str());
                result = 0;
                // Entries stored before the failure stay in place.
                break;
            }
            MergeFile_printf(" ORZ SG %s is extracted from merge file \r\n", target.c_str());
            usleep(2);
        }
        if (result)
            MergeFile_printf(" ORZ System Greeting  File Extract Success!\r\n");
    }
    if (fd >= 0) {
        MergeFileClose(fd);
        // The uploaded pack is consumed whether or not the import succeeded.
        MergeFileRemove(path);
    }
    if (t >= 1 && t <= 6)
        web_check_system_greeting(u8(t));
    return result;
}

int sg_pack_type(const char *name, int last_type)
{
    // The length is tested first, so indexes 6 and 7 lie within the name: 6 letters, 1 digit and
    // ".rom" make 11.
    if (!name || strlen(name) != 11 || strncmp(name, "SGTYPE", 6) != 0 || name[6] < '1' || name[6] > '0' + last_type ||
        strcmp(name + 7, ".rom") != 0)
        return 0;
    return name[6] - '0';
}

int sg_pack_build(const char *name, int t)
{
    MergeFile_printf("pchFilename : %s, langType : %d \r\n", name, t);
    struct Found {
        std::string path, entry;
    };
    // The first pass collects the files and their total size, because the pack starts with the
    // entry count and the room is checked before the target is created.
    std::vector<Found> found;
    u64 total = 0;
    for (int n = 1; n <= 100; ++n) {
        for (const char *dir : {"/mnt/nand1/msg", "/mnt/nand2"}) {
            const std::string p = std::string(dir) + "/" + std::to_string(t) + "_" + std::to_string(n) + ".sys";
            const int fd = MergeFileOpen(p.c_str(), O_RDONLY);
            if (fd < 0)
                continue;
            total += u64(lseek(fd, 0, SEEK_END));
            MergeFileClose(fd);
            found.push_back({p, std::to_string(n) + ".sys"});
            MergeFile_printf(" ORZ SG Dnld  Add file [%s] \r\n", p.c_str());
            // A number found on the first volume is not looked up on the second, so it enters the
            // pack once.
            break;
        }
    }
    if (found.empty())
        return 2;
    const u64 room = MergeGetDirFreeSize("/home/http");
    MergeFile_printf("iTotalSgSize [%llu], H[%llu]\r\n", static_cast<unsigned long long>(total),
                     static_cast<unsigned long long>(room));
    if (total >= room)
        return 3;
    const std::string target = std::string("/home/http/") + name;
    const int out = MergeFileOpen(target.c_str(), MERGEFILE_RDWR_CREATE);
    if (out < 0) {
        MergeFile_printf(" ORZ SG Dnld  open Target file [%s] error \r\n", target.c_str());
        return 0;
    }
    u8 h[6] = {u8(found.size() >> 8), u8(found.size())};
    bool ok = MergeFileWrite(out, 2, h) == 2;
    std::vector<u8> buf(MERGE_PIECE);
    for (const Found &f : found) {
        if (!ok)
            break;
        const int in = MergeFileOpen(f.path.c_str(), O_RDONLY);
        if (in < 0) {
            MergeFile_printf(" ORZ SG Dnld  open file [%s] error \r\n", f.path.c_str());
            // The count is already written, so leaving out one file would make the pack disagree
            // with it; the whole build fails instead.
            ok = false;
            break;
        }
        const off_t len = lseek(in, 0, SEEK_END);
        // Measuring the length left the position at the end of the file.
        lseek(in, 0, SEEK_SET);
        // The same layout sg_walk reads: for "12.sys" with 300 data bytes the header is 00 0A 00
        // 00 01 2C.
        h[0] = u8((f.entry.size() + 4) >> 8);
        h[1] = u8(f.entry.size() + 4);
        h[2] = u8(u32(len) >> 24);
        h[3] = u8(u32(len) >> 16);
        h[4] = u8(u32(len) >> 8);
        h[5] = u8(len);
        ok = MergeFileWrite(out, 6, h) == 6 && MergeFileWrite(out, u32(f.entry.size()), f.entry.data()) == int(f.entry.size());
        off_t left = len;
        while (ok && left > 0) {
            const int n = MergeFileRead(in, u32(std::min<off_t>(left, MERGE_PIECE)), buf.data());
            // A read of 0 bytes counts as failure, so a file that ends before its announced length
            // cannot keep the loop running.
            ok = n > 0 && MergeFileWrite(out, u32(n), buf.data()) == n;
            left -= ok ? n : 0;
        }
        MergeFileClose(in);
        MergeFile_printf(ok ? " ORZ SG Dnld  merge file [%s], write-%d success \r\n"
                            : " ORZ SG Dnld  merge file [%s] error - %d \r\n",
                         f.path.c_str(), ok ? int(len) : 5);
        usleep(2);
    }
    MergeFileClose(out);
    if (!ok) {
        MergeFile_printf("ORZ System Greeting Dnld write Target file [%s] filenum [%d fail !\r\n", target.c_str(),
                         int(found.size()));
        MergeFileRemove(target.c_str());
        return 0;
    }
    MergeFile_printf("ORZ Sytem Greeting Dnld write Target file [%s] filenum [%d] success !\r\n", target.c_str(),
                     int(found.size()));
    return 1;
}

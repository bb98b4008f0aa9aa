// Writers of merged-file packs (build tools and tests; the running board
// never calls them) and the CRC-32 of a pack's body.
#include "web/packs/packs.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "runtime/bytes.h"
#include "runtime/print.h"

// Builds a pack from a list of source files and computes the CRC-32 over its body. MergeFile has
// AddToMergeFile append each entry, a 36-byte header and then the source's bytes, to a temporary
// file. GetFileCRC32 then measures that file, and only after that can the pack's header be
// written, since it carries the body's length and CRC. GetFileCRC32 leaves the descriptor at
// offset 0, which the copy into the pack relies on, and reports failure through a length of -1,
// not through its return value.
u32 GetFileCRC32(int fd, off_t start, i64 *length)
{
    const off_t size = lseek(fd, 0, SEEK_END);
    if (length)
        *length = size >= start ? i64(size - start) : -1;
    uLong crc = crc32(0, Z_NULL, 0);
    if (size < start || lseek(fd, start, SEEK_SET) != start) {
        if (length)
            *length = -1;
        return u32(crc);
    }
    std::vector<u8> buf(MERGE_PIECE);
    off_t left = size - start;
    int failures = 0, reads = 0;
    while (left > 0) {
        const int n = MergeFileRead(fd, MERGE_PIECE, buf.data());
        // An empty or failed read is tried again. A good read resets the count, so it takes 51 bad
        // ones in a row to give up.
        if (n <= 0) {
            fsync(fd);
            if (++failures > 50) {
                if (length)
                    *length = -1;
                break;
            }
            continue;
        }
        failures = 0;
        if (++reads > 200) {
            fsync(fd);
            reads = 0;
        }
        crc = crc32(crc, buf.data(), uInt(n));
        left -= n;
    }
    lseek(fd, 0, SEEK_SET);
    return u32(crc);
}

// Returns the payload's size, so 0 is a good result for an empty source and -1 means failure. A
// failed call may leave a partial entry behind; MergeFile then removes both of its files.
i32 AddToMergeFile(int pack, const char *source, u16 type, u16 flags, const u8 *version, const void *,
                   const char *name)
{
    if (!source)
        return -1;
    const int in = MergeFileOpen(source, O_RDONLY);
    if (in < 0)
        return -1;
    u8 h[MERGE_ENTRY_SIZE] = {};
    memcpy(h, "ALYH", 4);
    put_be16(h + 4, type);
    put_be16(h + 6, flags);
    if (version)
        memcpy(h + 8, version, 4);
    // Copies 20 bytes whatever the string's length, so name must point at a field of that size, as
    // the rows of MergeFileList do.
    if (name)
        memcpy(h + 12, name, 20);
    if (type == 6 || type == 7) {
        // The file's own name; field bytes 16..19 stay when they carry the
        // inflated size or the device numbers.
        const bool tail = flags == 1 || type == 7;
        // One byte stays zero to end the name: 15 characters in 16 bytes, or 19 in 20.
        const u32 max = tail ? 15 : 19;
        const char *slash = strrchr(source, '/');
        if (!slash || !pack_name_ok(slash + 1, max)) {
            MergeFileClose(in);
            return -1;
        }
        memset(h + 12, 0, tail ? 16 : 20);
        memcpy(h + 12, slash + 1, strlen(slash + 1));
    }
    const off_t size = lseek(in, 0, SEEK_END);
    lseek(in, 0, SEEK_SET);
    put_be32(h + 32, u32(size));
    bool ok = MergeFileWrite(pack, MERGE_ENTRY_SIZE, h) == int(MERGE_ENTRY_SIZE);
    std::vector<u8> buf(MERGE_PIECE);
    off_t left = size;
    while (ok && left > 0) {
        const int n = MergeFileRead(in, MERGE_PIECE, buf.data());
        ok = n > 0 && MergeFileWrite(pack, u32(n), buf.data()) == n;
        left -= ok ? n : 0;
        usleep(10);
    }
    MergeFileClose(in);
    return ok && left == 0 ? i32(size) : -1;
}

int MergeFile(const MergeFileList *list, int count, const char *temp_dir)
{
    // The upper bound is the row count of the list's arrays. A count of 0 passes and adds no
    // entries.
    if (!list->pack[0] || count < 0 || count > MERGE_MAX_ENTRIES)
        return 0;
    const int pack = MergeFileOpen(list->pack, MERGEFILE_RDWR_CREATE);
    if (pack < 0)
        return 0;
    u8 header[MERGE_HEADER_SIZE] = {};
    memcpy(header, "TovraROM", 8);
    header[10] = list->revision;
    put_be16(header + 16, u16(count));
    const std::string tmp = temp_dir && *temp_dir ? std::string(temp_dir) + "/MergeTemp.dat" : "MergeTemp.dat";
    const int t = MergeFileOpen(tmp.c_str(), MERGEFILE_RDWR_CREATE);
    bool ok = t >= 0;
    for (int i = 0; ok && i < count; ++i)
        ok = AddToMergeFile(t, list->source[i], list->type[i], list->flags[i], list->version[i], nullptr,
                            list->name[i]) >= 0;
    if (ok) {
        i64 length = 0;
        const u32 crc = GetFileCRC32(t, 0, &length);
        ok = length >= 0;
        put_be32(header + 24, u32(length));
        put_be32(header + 28, crc);
        ok = ok && MergeFileWrite(pack, MERGE_HEADER_SIZE, header) == int(MERGE_HEADER_SIZE);
        std::vector<u8> buf(MERGE_PIECE);
        i64 left = length;
        while (ok && left > 0) {
            const int n = MergeFileRead(t, MERGE_PIECE, buf.data());
            ok = n > 0 && MergeFileWrite(pack, u32(n), buf.data()) == n;
            left -= ok ? n : 0;
            usleep(10);
        }
        ok = ok && left == 0;
    }
    if (t >= 0) {
        MergeFileClose(t);
        MergeFileRemove(tmp.c_str());
    }
    MergeFileClose(pack);
    if (!ok)
        MergeFileRemove(list->pack);
    return ok ? 1 : 0;
}

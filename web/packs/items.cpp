// Item packs: the web pages of an HTML pack and the files of a prompt set,
// a u16 count and items {u16 name length + 4, u32 data length, name, data}
// ended by an end item ("zHtmlEnd.dat", "prompt.ver"). A pack is read
// through and checked before anything of it is written.
#include "web/packs/packs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "board/paths.h"
#include "runtime/bytes.h"
#include "runtime/print.h"

namespace {

// Unpacks item packs into a directory and builds them from one. Reading takes two passes over one
// descriptor: walk checks the items and can collect their names, lengths and offsets, and only
// then does unpack have write_item seek to each offset and copy the data out. item_pack_check runs
// the same walk without a list, so it judges a pack by the same rules as unpacking.
// MakeHtmlMergeFile writes the layout that walk reads, with the same name rule and the end item
// last.
constexpr char HTML_END[] = "zHtmlEnd.dat";
constexpr char PROMPT_END[] = "prompt.ver";

// Loops because a read may return less than asked. False on an error or when the file ends first,
// with buf perhaps partly filled.
bool read_exact(int fd, void *buf, size_t n)
{
    u8 *p = static_cast<u8 *>(buf);
    while (n > 0) {
        const int r = MergeFileRead(fd, u32(n), p);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

struct Item {
    std::string name;
    u32 length;   // bytes of data to take
    off_t data;   // where they start
    bool end;
};

// Walks the pack: every item must have a good name and its data inside the
// file. The end item takes at most 200 bytes and what the file still holds.
bool walk(int fd, const char *end_name, std::vector<Item> *items)
{
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 2 || lseek(fd, 0, SEEK_SET) != 0)
        return false;
    u8 head[6];
    if (!read_exact(fd, head, 2))
        return false;
    u32 count = be16(head);
    off_t pos = 2;
    // The writer's own end item follows the counted items uncounted: one
    // more item is looked at when bytes remain, and taken only as the end.
    bool extra = false;
    // The right side is evaluated only once count is 0, so extra stays false for the counted
    // items.
    while (count > 0 || (extra = pos < size)) {
        // Bytes behind the counted items that are no end item are left alone.
        if (!read_exact(fd, head, 6))
            return extra;
        const u16 hlen = be16(head);
        const u32 dlen = be32(head + 2);
        // The length field counts four more than the name, so 5 is a one-letter name and a.htm is
        // stored as 9. Values below 5 are refused before the subtraction, which would wrap.
        if (hlen < 5 || hlen - 4u > PACK_ITEM_NAME_MAX)
            return extra;
        char name[PACK_ITEM_NAME_MAX + 1] = {};
        if (!read_exact(fd, name, hlen - 4u))
            return extra;
        if (extra && strcmp(name, end_name) != 0)
            return true;
        // The length comparison refuses a NUL inside the name, which would make the checked name
        // shorter than the stored one.
        if (!pack_name_ok(name, PACK_ITEM_NAME_MAX) || strlen(name) != hlen - 4u)
            return false;
        // The first item's head starts at 2, so with the name a.htm its data starts at 2 + 6 + 5 =
        // 13.
        pos += 6 + (hlen - 4);
        const off_t left = size - pos;
        Item it{name, dlen, pos, strcmp(name, end_name) == 0};
        // The end item's own length field is not used.
        if (it.end)
            it.length = u32(std::min<off_t>(PACK_END_ITEM_MAX, left));
        else if (off_t(dlen) > left)
            return false;
        if (items)
            items->push_back(it);
        // The end item stops the walk even when count says more items follow.
        if (it.end)
            return true;
        pos += it.length;
        if (lseek(fd, pos, SEEK_SET) != pos)
            return false;
        if (count > 0)
            --count;
    }
    // A pack without an end item passes when its counted items end exactly at the end of the file.
    return true;
}

// Writes one item's data to target, whole or not at all.
bool write_item(int fd, const Item &it, const std::string &target, bool sync)
{
    if (lseek(fd, it.data, SEEK_SET) != it.data)
        return false;
    const int out = MergeFileOpen(target.c_str(), MERGEFILE_RDWR_CREATE);
    if (out < 0)
        return false;
    std::vector<u8> buf(MERGE_PIECE);
    u32 left = it.length;
    bool ok = true;
    while (left > 0 && ok) {
        const u32 n = std::min<u32>(left, MERGE_PIECE);
        ok = read_exact(fd, buf.data(), n) && MergeFileWrite(out, n, buf.data()) == int(n);
        left -= ok ? n : 0;
    }
    if (sync)
        fsync(out);
    MergeFileClose(out);
    if (!ok)
        MergeFileRemove(target.c_str());
    return ok;
}

// The prompt flag turns on logging and a sync of each file. The directory must exist already, as
// nothing here creates it. When an item fails, that file is removed but the ones written before
// stay.
bool unpack(const char *path, const char *end_name, const std::string &dir, bool prompt)
{
    const int fd = MergeFileOpen(path, O_RDONLY);
    if (fd < 0)
        return false;
    std::vector<Item> items;
    if (!walk(fd, end_name, &items)) {
        if (prompt)
            mt_printf(" ORZ Prompt File %s V File Num Read error!\r\n", path);
        MergeFileClose(fd);
        return false;
    }
    bool ok = true;
    for (const Item &it : items) {
        const std::string target = dir + "/" + it.name;
        if (!write_item(fd, it, target, prompt)) {
            if (prompt)
                mt_printf(" ORZ Prompt %s open error from merge file \r\n", target.c_str());
            ok = false;
            break;
        }
        if (prompt)
            mt_printf(" ORZ Prompt %s is extracted from merge file \r\n", target.c_str());
        usleep(2);
    }
    MergeFileClose(fd);
    return ok;
}

}

// Accepts one plain file name, so that a directory plus slash plus name stays in that directory: a
// slash is not allowed, and the two dot names are refused by hand because dots are.
bool pack_name_ok(const char *name, u32 max)
{
    const size_t n = strlen(name);
    if (n == 0 || n > max || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // isalnum is undefined for negative values other than EOF, which a plain char could give.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!isalnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool item_pack_check(const char *path, const char *end_name)
{
    const int fd = MergeFileOpen(path, O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = walk(fd, end_name, nullptr);
    MergeFileClose(fd);
    return ok;
}

int _HttpCommonHtmlProcess(const char *path)
{
    if (!path)
        return 0;
    return unpack(path, HTML_END, "/home/http", false) ? 1 : 0;
}

int ORZPromptProcess(int set, const char *path)
{
    if (!path)
        return 0;
    char dir[64];
    // Set 3 goes to /mnt/nand1/ppt/3 and set 4 to /mnt/nand1/msg/4.
    if (set <= 3)
        snprintf(dir, sizeof dir, "/mnt/nand1/ppt/%d", set);
    else
        snprintf(dir, sizeof dir, "/mnt/nand1/msg/%d", set);
    const bool ok = unpack(path, PROMPT_END, dir, true);
    if (ok)
        mt_printf(" ORZ Prompt File Extract Success!\r\n");
    // The pack is removed whether or not it could be unpacked.
    MergeFileRemove(path);
    return ok ? 1 : 0;
}

// Returns 1 when the pack is complete, else 0, and a pack already begun is removed. Kind 1 chooses
// the prompt end item, other values the HTML one.
int MakeHtmlMergeFile(const char *dir, const char *pack, int, int kind)
{
    if (!dir || !pack) {
        mt_printf(" MakeHtmlMergeFile [D:%lx F:%lx] Pointer error !\r\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(dir)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pack)));
        return 0;
    }
    mt_printf(" MakeHtmlMergeFile [D:%s F:%s] !\r\n", dir, pack);
    const char *end_name = kind == 1 ? PROMPT_END : HTML_END;
    const char *tag = kind == 1 ? "ZQ74T" : "ZQ72R";
    // Listed by full path: the process's working directory stays as it is.
    DIR *d = opendir(board_path(dir).c_str());
    if (!d) {
        mt_printf(" MakeHtmlMergeFile open dir [%s] error !\r\n", dir);
        return 0;
    }
    std::vector<std::string> files;
    bool have_end = false;
    while (dirent *e = readdir(d)) {
        struct stat st {};
        const std::string full = board_path(std::string(dir) + "/" + e->d_name);
        if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        mt_printf(" MakeHtmlMergeFile Add file [%s] !\r\n", e->d_name);
        if (strcmp(e->d_name, end_name) == 0)
            have_end = true;
        else
            files.push_back(e->d_name);
    }
    closedir(d);
    // The end item's own file goes last: the reader stops at it.
    if (have_end)
        files.push_back(end_name);
    // Created after the listing, so a new pack placed in dir does not become one of its own items.
    const int out = MergeFileOpen(pack, MERGEFILE_RDWR_CREATE);
    if (out < 0) {
        mt_printf(" MakeHtmlMergeFile open Target file [%s] error !\r\n", pack);
        return 0;
    }
    bool ok = true;
    u8 head[6];
    for (const std::string &f : files)
        if (!pack_name_ok(f.c_str(), PACK_ITEM_NAME_MAX)) {
            mt_printf(" MakeHtmlMergeFile merge file [%s] error - 3 !\r\n", f.c_str());
            MergeFileClose(out);
            MergeFileRemove(pack);
            return 0;
        }
    // Counts the end item only if it came from a file; the one generated below is uncounted, and
    // walk looks for it behind the counted items.
    put_be16(head, u16(files.size()));
    if (MergeFileWrite(out, 2, head) != 2) {
        mt_printf(" MakeHtmlMergeFile write Target file [%s] error - 1 !\r\n", pack);
        ok = false;
    }
    std::vector<u8> buf(MERGE_PIECE);
    for (const std::string &f : files) {
        if (!ok)
            break;
        const std::string src = std::string(dir) + "/" + f;
        const int in = MergeFileOpen(src.c_str(), O_RDONLY);
        if (in < 0) {
            mt_printf(" MakeHtmlMergeFile open file [%s] error !\r\n", f.c_str());
            ok = false;
            break;
        }
        const off_t size = lseek(in, 0, SEEK_END);
        lseek(in, 0, SEEK_SET);
        put_be16(head, u16(f.size() + 4));
        put_be32(head + 2, u32(size));
        ok = MergeFileWrite(out, 6, head) == 6 && MergeFileWrite(out, u32(f.size()), f.data()) == int(f.size());
        off_t left = size;
        while (ok && left > 0) {
            const int n = MergeFileRead(in, MERGE_PIECE, buf.data());
            // A file that shrank after its size was taken gives n = 0 and fails, since its length
            // is already written.
            ok = n > 0 && MergeFileWrite(out, u32(n), buf.data()) == n;
            left -= ok ? n : 0;
        }
        MergeFileClose(in);
        mt_printf(ok ? " MakeHtmlMergeFile merge file [%s], write-%d success !\r\n"
                     : " MakeHtmlMergeFile merge file [%s] error - %d !\r\n",
                  f.c_str(), ok ? int(size) : 5);
        usleep(2);
    }
    if (ok && !have_end) {
        // For zHtmlEnd.dat the name length field is 12 + 4 = 16 and the item takes 6 + 12 + 100 =
        // 118 bytes; the text is padded with zeros to 100.
        u8 end[100] = {};
        snprintf(reinterpret_cast<char *>(end), sizeof end, "%s %s", tag, "____");
        put_be16(head, u16(strlen(end_name) + 4));
        put_be32(head + 2, 100);
        ok = MergeFileWrite(out, 6, head) == 6 &&
             MergeFileWrite(out, u32(strlen(end_name)), end_name) == int(strlen(end_name)) &&
             MergeFileWrite(out, 100, end) == 100;
        if (!ok)
            mt_printf(" MakeHtmlMergeFile merge final file error - 10 !\r\n");
    }
    MergeFileClose(out);
    if (!ok) {
        MergeFileRemove(pack);
        return 0;
    }
    mt_printf(" MakeHtmlMergeFile write Target file [%s] success !\r\n", pack);
    return 1;
}

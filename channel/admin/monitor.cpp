// Console commands on the voice store: lists, dumps and removals.
#include "channel/admin/monitor.h"
#include "channel/admin/storeview.h"
#include "channel/admin/prompthooks.h"
#include "channel/admin/storage.h"
#include "channel/admin/webpages.h"
#include "channel/channel.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/paths.h"
#include "runtime/config.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

namespace {

// Tells whether the file can be opened and, when asked, its size, found by seeking to the end. On
// failure *size is not touched.
bool opens(const char *path, i32 *size = nullptr)
{
    const i32 fd = VmFileOpen(path, 0);
    if (fd < 0)
        return false;
    if (size)
        *size = VmFileSeek(fd, 0, 2);
    VmFileClose(fd);
    return true;
}

// A configuration value that must not appear on the console.
bool secret_name(const char *name)
{
    // The match is case-sensitive and looks anywhere in the name. A new secret parameter is masked
    // only if its name contains one of these three strings.
    return std::strstr(name, "PW") || std::strstr(name, "PASS") || std::strstr(name, "KEY");
}

} // namespace

namespace admin_view {

// Reads from the current position until the end or an error and feeds each block to the dump. The
// descriptor stays open for the caller to close.
void dump_fd(i32 fd, HexDump &d, u32 block, u32 pause_us)
{
    u8 buf[480];
    // 0 or anything above the buffer size means a full 480-byte block, so a read cannot overrun
    // buf.
    if (block == 0 || block > sizeof buf)
        block = sizeof buf;
    for (;;) {
        const i32 n = VmFileRead(fd, block, buf);
        if (n <= 0)
            break;
        d.add(buf, u32(n));
        if (pause_us)
            usleep(pause_us);
    }
    d.flush();
}

// Prints the path and size, then returns a descriptor rewound to the start. A missing or empty
// file gives -1 with nothing left open, so callers close only what they receive.
i32 open_for_cat(const char *path)
{
    const i32 fd = VmFileOpen(path, 0);
    if (fd < 0)
        return -1;
    const i32 size = VmFileSeek(fd, 0, 2);
    mt_printf("\r\n%s  %d\r\n", path, size);
    if (size <= 0 || VmFileSeek(fd, 0, 0) != 0) {
        VmFileClose(fd);
        return -1;
    }
    return fd;
}

void cat_whole(const char *path, u32 block)
{
    const i32 fd = open_for_cat(path);
    if (fd < 0)
        return;
    HexDump d;
    dump_fd(fd, d, block);
    VmFileClose(fd);
    mt_printf("\r\n");
}

// Leaves in out the path that opened, the first volume's taking precedence. On false, out still
// holds the last path tried. Formats with a single number simply ignore b.
bool pick(char *out, u32 size, const char *first, const char *second, int a, int b)
{
    std::snprintf(out, size, first, a, b);
    if (opens(out))
        return true;
    if (!second)
        return false;
    std::snprintf(out, size, second, a, b);
    return opens(out);
}

const char *prompt_dir(int set) { return set <= 3 ? "/mnt/nand1/ppt" : "/mnt/nand1/msg"; }

// Accepts exactly the letter and one digit from 1 to last: "p3" gives 3, while "p0" and "p31" give
// 0. The 0 doubles as "no match" in the callers' conditions. last must not exceed 9.
int set_of(const char *sel, char letter, int last)
{
    return sel[0] == letter && sel[1] >= '1' && sel[1] <= '0' + last && sel[2] == 0 ? sel[1] - '0' : 0;
}

// Reads up to h[130], so the caller must supply at least 131 bytes.
static void header_summary(const u8 *h)
{
    const int y = h[126];
    // The year is one byte, and the prefix makes it four digits: 5 prints 2005, 24 prints 2024 and
    // 98 prints 1998.
    const char *fmt = y <= 9 ? "200%d/%02d/%02d (%d), %02d:%02d:%02d\r\n"
                      : y <= 89 ? "20%d/%02d/%02d (%d), %02d:%02d:%02d\r\n"
                                : "19%d/%02d/%02d (%d), %02d:%02d:%02d\r\n";
    mt_printf(fmt, y, h[125], h[124], h[127], h[128], h[129], h[130]);
    // Built byte by byte, so neither the alignment of the field nor the processor's byte order
    // matters.
    auto le32 = [](const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; };
    // A field filled to its full width has no terminator, so the length is capped at n.
    auto text = [](const u8 *p, int n) { return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), size_t(n))); };
    mt_printf("[callee:%lX(%s)], [caller:%lX(%s)], [cli_info:%s], [preamble memo:%s]\r\n",
              static_cast<unsigned long>(le32(h + 6)), text(h, 6).c_str(), static_cast<unsigned long>(le32(h + 16)),
              text(h + 10, 6).c_str(), text(h + 20, 24).c_str(), text(h + 44, 40).c_str());
}

void cat_header(const char *path)
{
    const i32 fd = open_for_cat(path);
    if (fd < 0)
        return;
    // Zero-filled so that a file shorter than a header still gives the summary defined bytes to
    // read.
    u8 h[132] = {};
    const i32 n = VmFileRead(fd, sizeof h, h);
    VmFileClose(fd);
    header_summary(h);
    mt_printf("================================================================================\r\n");
    HexDump d;
    // The dump shows only the bytes really read, not the zero filling.
    d.add(h, n > 0 ? u32(n) : 0);
    d.flush();
    mt_printf("\r\n\r\n");
}

void cat_message(const char *path, bool first_volume)
{
    const i32 fd = open_for_cat(path);
    if (fd < 0)
        return;
    HexDump d;
    // Files of the first volume are read in 160-byte blocks with a 100 microsecond pause after
    // each; those of the second use dump_fd's defaults.
    if (first_volume)
        dump_fd(fd, d, 160, 100);
    else
        dump_fd(fd, d);
    VmFileClose(fd);
    if (!first_volume)
        mt_printf("\r\n");
}

// Removes at most one file: the second path is tried only when the first could not be removed.
// second may be null.
void remove_either(const char *first, const char *second)
{
    if (remove_file(first)) {
        mt_printf("%s deleted\r\n", first);
        return;
    }
    if (second && remove_file(second)) {
        mt_printf("%s deleted\r\n", second);
        return;
    }
    mt_printf("%s does not exist\r\n", second ? second : first);
}

} // namespace admin_view

using namespace admin_view;

namespace {

// realpath of a board path, as a path of this machine; "" when it has none.
std::string real(const std::string &host)
{
    char buf[PATH_MAX];
    return realpath(host.c_str(), buf) ? std::string(buf) : std::string();
}

} // namespace

// Turns a board path into a resolved one and accepts it only below one of four store directories.
// The parent directory is resolved first, then the leaf is checked, then the result is compared
// with each store. With follow_leaf the file must exist and links are followed; without it a link
// is refused.
bool admin_store_path(const char *path, bool follow_leaf, char *out, u32 size)
{
    if (!path || path[0] != '/' || !out || size == 0)
        return false;
    // From here on, a refusal leaves out as an empty string.
    out[0] = 0;
    std::string abs(path);
    while (abs.size() > 1 && abs.back() == '/')
        abs.pop_back();
    const size_t slash = abs.rfind('/');
    const std::string leaf = abs.substr(slash + 1);
    // The leaf is appended to the directory as it stands, so "." and ".." must be refused here.
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    // Resolving removes links and ".." from the directory part, so the comparison below sees where
    // the file really lies.
    std::string dir = real(board_path(slash == 0 ? "/" : abs.substr(0, slash)));
    if (dir.empty())
        return false;
    std::string file = dir + "/" + leaf;
    struct stat st;
    if (follow_leaf) {
        if ((file = real(file)).empty())
            return false;
    } else if (lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Removing goes through the file's mode, which a link would pass on.
        return false;
    }
    // The root is resolved as well; otherwise a link in it would keep the prefixes from matching.
    const std::string root = real(board_root().empty() ? "/" : board_root());
    if (root.empty())
        return false;
    for (const char *store : {"/mnt/nand1/msg", "/mnt/nand1/ppt", "/mnt/nand2", "/home/http"}) {
        const std::string r = real(board_path(store));
        // The slash belongs to the comparison: without it /mnt/nand2x/5.usr would pass as lying in
        // /mnt/nand2.
        if (r.empty() || file.compare(0, r.size() + 1, r + "/") != 0)
            continue;
        // Back to a board path below the board root.
        const std::string rel = root == "/" ? file : file.substr(root.size());
        // With root /tmp/b, /tmp/b/mnt/nand2/5.usr becomes /mnt/nand2/5.usr. A store that resolves
        // to a place outside the root is refused, as is a result that leaves no room for the
        // terminator.
        if (file.compare(0, root.size(), root) != 0 || rel.size() >= size)
            return false;
        std::memcpy(out, rel.c_str(), rel.size() + 1);
        return true;
    }
    return false;
}

void DisplayConfigParam()
{
    mt_printf("\r\n #### ConfigPara Table List ###\r\n");
    char name[256], value[256];
    // Parameters are numbered from 1, and the first number without a name ends the list.
    for (u32 n = 1; ConfigGetParamName(n, name, sizeof name) == 0; n++) {
        if (ConfigGetParam(name, value, sizeof value) != 0)
            value[0] = 0;
        mt_printf(" [%03d] %s = %s\r\n", int(n), name, secret_name(name) ? "********" : value);
    }
}

void DisplaySystemGreetingList()
{
    char path[48];
    for (int t = 1; t <= 6; t++) {
        mt_printf("\r\n[S/G TYPE #%d]\r\n", t);
        // Each number is listed once, with its first-volume path when both volumes hold it.
        for (int n = 1; n <= 100; n++)
            if (pick(path, sizeof path, "/mnt/nand1/msg/%d_%d.sys", "/mnt/nand2/%d_%d.sys", t, n))
                mt_printf("%s\r\n", path);
    }
    mt_printf("\r\n");
    display_current_memory();
}

void DisplayUserMessageList()
{
    mt_printf("\r\n[USER MESSAGE LISTS : MAX 2000]\r\n");
    int count = 0;
    char path[48];
    for (int n = 1; n <= 2000; n++) {
        // A number found on both volumes counts as one message.
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d.usr", "/mnt/nand2/%d.usr", n)) {
            mt_printf("%s\r\n", path);
            count++;
        }
    }
    mt_printf("\r\n[TOTAL MESSAGES : %d]\r\n\r\n", count);
    display_current_memory();
}

void rumo_list_dir(const char *path)
{
    if (!path)
        return;
    const size_t len = std::strlen(path);
    // Only the end of the path is compared, so any name ending in "dev" or "proc" is refused, not
    // just the system directories.
    if (len > 2 && ((len >= 3 && std::strcmp(path + len - 3, "dev") == 0) ||
                    (len >= 4 && std::strcmp(path + len - 4, "proc") == 0)))
        return;
    dirent **list = nullptr;
    const int n = scandir(board_path(path).c_str(), &list, nullptr, alphasort);
    if (n < 0) {
        std::fprintf(stderr, "scandir: %s\n", std::strerror(errno));
        mt_printf("\r\n\r\n");
        return;
    }
    mt_printf("\r\n\r\n");
    // scandir sorts ascending and the loop runs backwards, so names appear in reverse order. Each
    // entry is freed here, the array itself after the loop.
    for (int i = n - 1; i >= 0; i--) {
        const std::string entry = std::string(path) + "/" + list[i]->d_name;
        i32 size = -1;
        // An entry that cannot be opened is still listed, with size -1.
        if (!opens(entry.c_str(), &size))
            size = -1;
        mt_printf("%9d   %20s\r\n", size, list[i]->d_name);
        free(list[i]);
    }
    free(list);
    mt_printf("\r\n%s   free disk [%d]", path, int(RUMO_DiskFreeSize(path)));
    mt_printf("\r\n\r\n");
}

void rumo_show_prompt_ver()
{
    static const char *const ord[6] = {"1st", "2nd", "3rd", "4th", "5th", "6th"};
    for (u8 i = 0; i < 6; i++) {
        // The default text stays when no version hook is set or the hook writes nothing. A hook
        // has 32 bytes to fill.
        char text[32] = "NO PROMPT";
        if (admin_prompts().version)
            admin_prompts().version(i, text);
        text[sizeof text - 1] = 0;
        mt_printf(" %s Prompt Version : %s\r\n", ord[i], text);
    }
    mt_printf("\r\n");
}

void rumo_cat_file_path(const char *path)
{
    char file[PATH_MAX];
    if (!path || !admin_store_path(path, true, file, sizeof file))
        return;
    const size_t len = std::strlen(path);
    std::string type;
    // A dot third from the end means a two-letter type: "a.js" gives "js". Otherwise the last
    // three characters count: "index.htm" gives "htm".
    if (len >= 3 && path[len - 3] == '.')
        type = path + len - 2;
    else if (len >= 3)
        type = path + len - 3;
    const bool text = type == "htm" || type == "js" || type == "css" || type == "txt";
    const i32 fd = VmFileOpen(file, 0);
    if (fd < 0)
        return;
    const i32 size = VmFileSeek(fd, 0, 2);
    mt_printf("\r\n%s  %d\r\n", path, size);
    if (size > 0 && VmFileSeek(fd, 0, 0) == 0) {
        if (text) {
            char buf[512];
            i32 n;
            // The buffer is not terminated, so the length goes along with it.
            while ((n = VmFileRead(fd, sizeof buf, buf)) > 0)
                mt_putstring(buf, u32(n));
            mt_printf("\r\n");
        } else {
            HexDump d;
            dump_fd(fd, d);
            mt_printf("\r\n");
        }
    }
    VmFileClose(fd);
}

void rumo_mon_remove_file_path(const char *path)
{
    if (!path)
        return;
    const size_t len = std::strlen(path);
    bool allowed = false;
    // All accepted extensions are four characters with the dot, which makes one comparison at the
    // end of the path enough.
    if (len >= 4)
        for (const char *ext : {".sys", ".usr", ".ppt", ".pre", ".htm", ".css", ".gif"})
            allowed = allowed || std::strcmp(path + len - 4, ext) == 0;
    char file[PATH_MAX];
    // The extension is tested first; file is filled in only when admin_store_path runs and accepts
    // the path.
    if (!allowed || !admin_store_path(path, false, file, sizeof file)) {
        mt_printf("\r\n%s can not be deleted\r\n\r\n", path);
        return;
    }
    // Removal uses the resolved path, while the messages show the path as it was typed.
    if (remove_file(file))
        mt_printf("\r\n%s deleted\r\n\r\n", path);
    else
        mt_printf("\r\n%s does not exist\r\n\r\n", path);
}

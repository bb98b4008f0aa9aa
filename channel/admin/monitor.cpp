// Console commands on the voice store: lists, dumps and removals.
#include "channel/admin/monitor.h"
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
    return std::strstr(name, "PW") || std::strstr(name, "PASS") || std::strstr(name, "KEY");
}

// Bytes as two upper-case hexadecimal digits each, a line end after every
// 40th byte; one line is printed at a time.
class HexDump {
public:
    void add(const u8 *p, u32 n)
    {
        static const char digits[] = "0123456789ABCDEF";
        for (u32 i = 0; i < n; i++) {
            line_[len_++] = digits[p[i] >> 4];
            line_[len_++] = digits[p[i] & 15];
            if (++count_ % 40 == 0) {
                line_[len_++] = '\r';
                line_[len_++] = '\n';
                flush();
            }
        }
    }
    void flush()
    {
        if (len_)
            mt_printf("%.*s", int(len_), line_);
        len_ = 0;
    }

private:
    char line_[84];
    u32 len_ = 0;
    u32 count_ = 0;
};

// Dumps from the file's current position to its end; with `pace` in blocks
// of 160 bytes, 100 microseconds apart, so a long file does not flood the
// console.
void dump_fd(i32 fd, HexDump &d, bool pace = false)
{
    u8 buf[480];
    const u32 block = pace ? 160 : sizeof buf;
    for (;;) {
        const i32 n = VmFileRead(fd, block, buf);
        if (n <= 0)
            break;
        d.add(buf, u32(n));
        if (pace)
            usleep(100);
    }
    d.flush();
}

// Opens the file and prints its path line: the descriptor at offset 0, or
// -1 when it does not open or is empty (the line is printed for that too).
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

void cat_whole(const char *path)
{
    const i32 fd = open_for_cat(path);
    if (fd < 0)
        return;
    HexDump d;
    dump_fd(fd, d);
    VmFileClose(fd);
    mt_printf("\r\n");
}

// The first of the two paths that opens, into out; false when neither does.
bool pick(char *out, u32 size, const char *first, const char *second, int a, int b = 0)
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

// Selector of a letter and a digit 1-6 ("p3"): the digit, else 0.
int set_of(const char *sel, char letter)
{
    return sel[0] == letter && sel[1] >= '1' && sel[1] <= '6' && sel[2] == 0 ? sel[1] - '0' : 0;
}

void header_summary(const u8 *h)
{
    const int y = h[126];
    const char *fmt = y <= 9 ? "200%d/%02d/%02d (%d), %02d:%02d:%02d\r\n"
                      : y <= 89 ? "20%d/%02d/%02d (%d), %02d:%02d:%02d\r\n"
                                : "19%d/%02d/%02d (%d), %02d:%02d:%02d\r\n";
    mt_printf(fmt, y, h[125], h[124], h[127], h[128], h[129], h[130]);
    auto le32 = [](const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; };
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
    u8 h[132] = {};
    const i32 n = VmFileRead(fd, sizeof h, h);
    VmFileClose(fd);
    header_summary(h);
    mt_printf("================================================================================\r\n");
    HexDump d;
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
    dump_fd(fd, d, first_volume);
    VmFileClose(fd);
    if (!first_volume)
        mt_printf("\r\n");
}

// Removal of the first path that is there, else of the second; prints the
// outcome with the path removed, or with the last path tried.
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

// realpath of a board path, as a path of this machine; "" when it has none.
std::string real(const std::string &host)
{
    char buf[PATH_MAX];
    return realpath(host.c_str(), buf) ? std::string(buf) : std::string();
}

} // namespace

bool admin_store_path(const char *path, bool follow_leaf, char *out, u32 size)
{
    if (!path || path[0] != '/' || !out || size == 0)
        return false;
    out[0] = 0;
    std::string abs(path);
    while (abs.size() > 1 && abs.back() == '/')
        abs.pop_back();
    const size_t slash = abs.rfind('/');
    const std::string leaf = abs.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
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
    const std::string root = real(board_root().empty() ? "/" : board_root());
    if (root.empty())
        return false;
    for (const char *store : {"/mnt/nand1/msg", "/mnt/nand1/ppt", "/mnt/nand2", "/home/http"}) {
        const std::string r = real(board_path(store));
        if (r.empty() || file.compare(0, r.size() + 1, r + "/") != 0)
            continue;
        // Back to a board path below the board root.
        const std::string rel = root == "/" ? file : file.substr(root.size());
        if (file.compare(0, root.size(), root) != 0 || rel.size() >= size)
            return false;
        std::memcpy(out, rel.c_str(), rel.size() + 1);
        return true;
    }
    return false;
}

void rumo_show_params(const char *item)
{
    if (!item)
        return;
    if (std::strcmp(item, "c") == 0)
        DisplayConfigParam();
    else if (std::strcmp(item, "s") == 0)
        DisplaySystemGreetingList();
    else if (std::strcmp(item, "u") == 0)
        DisplayUserMessageList();
    else if (std::strcmp(item, "f") == 0)
        display_current_memory();
}

void DisplayConfigParam()
{
    mt_printf("\r\n #### ConfigPara Table List ###\r\n");
    char name[256], value[256];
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
    for (int i = n - 1; i >= 0; i--) {
        const std::string entry = std::string(path) + "/" + list[i]->d_name;
        i32 size = -1;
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
        char text[32] = "NO PROMPT";
        if (g_admin_prompts.version)
            g_admin_prompts.version(i, text);
        text[sizeof text - 1] = 0;
        mt_printf(" %s Prompt Version : %s\r\n", ord[i], text);
    }
    mt_printf("\r\n");
}

void rumo_cat_file(const char *sel, u16 number)
{
    if (!sel)
        return;
    char path[48];
    const int n = number;
    if (std::strcmp(sel, "ui") == 0) {
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d.usr", "/mnt/nand2/%d.usr", n))
            cat_header(path);
    } else if (std::strcmp(sel, "up") == 0) {
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d.pre", "/mnt/nand2/%d.pre", n))
            cat_whole(path);
    } else if (std::strcmp(sel, "um") == 0) {
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d.usr", nullptr, n))
            cat_message(path, true);
        else if (pick(path, sizeof path, "/mnt/nand2/%d.usr", nullptr, n))
            cat_message(path, false);
    } else if (const int set = set_of(sel, 'p')) {
        if (n == 0)
            std::snprintf(path, sizeof path, "%s/%d/prompt.ver", prompt_dir(set), set);
        else
            std::snprintf(path, sizeof path, "%s/%d/%d.ppt", prompt_dir(set), set, n);
        cat_whole(path);
    } else if (const int type = set_of(sel, 's')) {
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d_%d.sys", "/mnt/nand2/%d_%d.sys", type, n))
            cat_whole(path);
    }
}

void rumo_cat_file_path(const char *path)
{
    char file[PATH_MAX];
    if (!path || !admin_store_path(path, true, file, sizeof file))
        return;
    const size_t len = std::strlen(path);
    std::string type;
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

void rumo_mon_remove_file(const char *sel, u16 number)
{
    if (!sel) {
        mt_printf("\r\n");
        return;
    }
    char a[48], b[48];
    const int n = number;
    if (std::strcmp(sel, "u") == 0) {
        if (n == 0) {
            delete_all_usr_msg();
            mt_printf("all user messages : deleted\r\n");
        } else {
            for (const char *ext : {"inf", "pre", "usr"}) {
                std::snprintf(a, sizeof a, "/mnt/nand1/msg/%d.%s", n, ext);
                std::snprintf(b, sizeof b, "/mnt/nand2/%d.%s", n, ext);
                remove_either(a, b);
            }
        }
    } else if (const int set = set_of(sel, 'p')) {
        if (n == 0) {
            mt_printf("parameter error\r\n");
        } else {
            std::snprintf(a, sizeof a, "%s/%d/%d.ppt", prompt_dir(set), set, n);
            remove_either(a, nullptr);
        }
    } else if (const int type = set_of(sel, 's')) {
        if (n == 0) {
            rumo_rm_sg_msgs(type);
            web_check_system_greeting(u8(type));
            mt_printf("SG TYPE #%d : all system greeting deleted\r\n", type);
        } else {
            std::snprintf(a, sizeof a, "/mnt/nand1/msg/%d_%d.sys", type, n);
            std::snprintf(b, sizeof b, "/mnt/nand2/%d_%d.sys", type, n);
            const char *gone = remove_file(a) ? a : remove_file(b) ? b : nullptr;
            if (gone) {
                web_check_system_greeting(u8(type));
                turnoff_memfull_led();
                mt_printf("%s deleted\r\n", gone);
            } else {
                mt_printf("%s does not exist\r\n", b);
            }
        }
    } else if (std::strcmp(sel, "sall") == 0) {
        rumo_delete_all_sg();
        mt_printf("all system greeting deleted!!\r\n");
    } else if (std::strcmp(sel, "h") == 0) {
        if (n == 0)
            mt_printf("parameter error\r\n");
        else
            remove_either("/home/http/calldiff.htm", nullptr);
    }
    mt_printf("\r\n");
}

void rumo_mon_remove_file_path(const char *path)
{
    if (!path)
        return;
    const size_t len = std::strlen(path);
    bool allowed = false;
    if (len >= 4)
        for (const char *ext : {".sys", ".usr", ".ppt", ".pre", ".htm", ".css", ".gif"})
            allowed = allowed || std::strcmp(path + len - 4, ext) == 0;
    char file[PATH_MAX];
    if (!allowed || !admin_store_path(path, false, file, sizeof file)) {
        mt_printf("\r\n%s can not be deleted\r\n\r\n", path);
        return;
    }
    if (remove_file(file))
        mt_printf("\r\n%s deleted\r\n\r\n", path);
    else
        mt_printf("\r\n%s does not exist\r\n\r\n", path);
}

// Greeting list and upload failure pages.
#include "channel/admin/webpages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "board/paths.h"

namespace {

bool greeting_exists(int type, int number)
{
    char path[64];
    snprintf(path, sizeof path, "/mnt/nand1/msg/%d_%d.sys", type, number);
    if (access(board_path(path).c_str(), F_OK) == 0)
        return true;
    snprintf(path, sizeof path, "/mnt/nand2/%d_%d.sys", type, number);
    return access(board_path(path).c_str(), F_OK) == 0;
}

// Appends text when it fits with room for the tail; false when it does not.
bool append(std::string &out, const std::string &text, size_t limit)
{
    if (out.size() + text.size() > limit)
        return false;
    out += text;
    return true;
}

int message_page(u8 **page, u32 size, const char *text, const char *detail)
{
    u8 *buf = static_cast<u8 *>(calloc(1, size));
    if (!buf)
        return 0;
    int n = snprintf(reinterpret_cast<char *>(buf), size,
                     "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head>"
                     "<body><center><h3>%s</h3>%s%s%s</center></body></html>\r\n",
                     text, detail ? "<p>" : "", detail ? detail : "", detail ? "</p>" : "");
    if (n < 0)
        n = 0;
    if (u32(n) >= size)
        n = int(size) - 1;
    *page = buf;
    return n;
}

}

int make_sg_file_list(const char *page_name, char *buffer, u32 size)
{
    (void)page_name;
    if (!buffer || size == 0)
        return 0;
    static const char tail[] = "</FORM></BODY></HTML>";
    std::string out =
        "<HTML><HEAD><link rel=\"stylesheet\" href=\"style.css\"></HEAD><BODY>"
        "<FORM name=\"SGFILE\" method=\"post\" action=\"sg_ind_down.htm\">"
        "<input type=\"hidden\" name=\"SGDELLIST\" value=\"1\"><TABLE><TR>";
    const size_t limit = size - 1 - (sizeof tail - 1) - 64;
    bool any = false, full = false;
    for (int type = 1; type <= 6 && !full; ++type) {
        std::string col = "<TD valign=\"top\"><B>TYPE " + std::to_string(type) + "</B><BR>";
        bool found = false;
        for (int n = 1; n <= 100; ++n) {
            if (!greeting_exists(type, n))
                continue;
            found = true;
            const std::string row = "<input type=\"checkbox\" name=\"SGLIST" + std::to_string(type) +
                                    "\" value=\"" + std::to_string(n) + "\"><a href=\"" +
                                    std::to_string(type) + "_" + std::to_string(n) + ".wav\">" +
                                    std::to_string(type) + "_" + std::to_string(n) + ".wav</a><BR>";
            if (!append(col, row, limit - out.size())) {
                full = true;
                break;
            }
        }
        if (!found)
            col += "NO SYSTEM GREETINGS<BR>";
        col += "</TD>";
        if (!append(out, col, limit))
            break;
        any = any || found;
    }
    out += "</TR></TABLE>";
    if (any && out.size() + 64 < size)
        out += "<input type=\"submit\" value=\"Delete\">";
    out += tail;
    const size_t n = out.size() < size ? out.size() : size - 1;
    memcpy(buffer, out.data(), n);
    buffer[n] = 0;
    return int(n);
}

int make_sg_merge_err(const char *file_name, char *page, int result, u32 size)
{
    if (!page || size == 0)
        return 0;
    char text[64];
    if (result == 2) {
        int type = 0;
        if (file_name && strlen(file_name) == 11 && strncmp(file_name, "SGTYPE", 6) == 0 &&
            file_name[6] >= '1' && file_name[6] <= '6' && strcmp(file_name + 7, ".rom") == 0)
            type = file_name[6] - '0';
        snprintf(text, sizeof text, "TYPE %d] No System Greetings!! ", type);
    } else if (result == 3) {
        snprintf(text, sizeof text, "Not Enough Space!! ");
    } else {
        snprintf(text, sizeof text, "File Download Fail!! ");
    }
    int n = snprintf(page, size,
                     "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head>"
                     "<body><center><h3>%s</h3></center></body></html>\r\n", text);
    if (n < 0)
        return 0;
    return u32(n) >= size ? int(size) - 1 : n;
}

int make_upload_fail_msg(u8 **page)
{
    return message_page(page, 512, "File Upload Fail !!", nullptr);
}

int make_pt_sg_up_filename_fail(u8 **page)
{
    return message_page(page, 1024, "Wrong File Name!!", nullptr);
}

int make_ind_pt_up_filename_fail(u8 **page)
{
    return message_page(page, 1024, "Wrong File Name!!", "(Valid Range : 1-999)");
}

int make_ind_sg_up_filename_fail(u8 **page)
{
    return message_page(page, 1024, "Wrong File Name!!", "(Valid Range : 1-72)");
}

int make_mem_fail_msg(u8 **page)
{
    return message_page(page, 1024, "Not Enough Space!!", nullptr);
}

int make_wrong_filfmt_msg(u8 **page)
{
    return message_page(page, 1024, "Invalid File Format!!",
                        "(Valid File Format : G.711 u-law wave file)");
}

void rumo_rm_pt_msgs(int set)
{
    if (set < 1 || set > 6)
        return;
    const char *base = set <= 3 ? "/mnt/nand1/ppt" : "/mnt/nand1/msg";
    char path[64];
    for (int n = 1; n <= 999; ++n) {
        snprintf(path, sizeof path, "%s/%d/%d.ppt", base, set, n);
        remove(board_path(path).c_str());
    }
    snprintf(path, sizeof path, "%s/%d/prompt.ver", base, set);
    remove(board_path(path).c_str());
}

void rumo_rm_sg_msgs(int type)
{
    char path[64];
    for (int n = 1; n <= 100; ++n) {
        snprintf(path, sizeof path, "/mnt/nand1/msg/%d_%d.sys", type, n);
        remove(board_path(path).c_str());
        snprintf(path, sizeof path, "/mnt/nand2/%d_%d.sys", type, n);
        remove(board_path(path).c_str());
    }
}

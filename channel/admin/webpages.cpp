// Greeting list and upload failure pages, and the greeting and prompt files
// the web server counts and replaces.
#include "channel/admin/webpages.h"
#include "channel/admin/prompthooks.h"

#include <initializer_list>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/print.h"
#include "runtime/trace.h"
#include "runtime/vmfile.h"

// Writes HTML pages into bounded buffers and finds, counts and removes numbered greeting and
// prompt files. The page makers append pieces through Page, which refuses a piece that does not
// fit, and hand back the text length. Greetings are found by trying to open each number from 1 to
// 100, so no index has to be kept in step with the files. Removing a prompt set ends with the
// set_removed hook, which runs only if bind_admin_prompts has supplied it before.
static AdminPromptHooks g_admin_prompts;

void bind_admin_prompts(const AdminPromptHooks &h) { g_admin_prompts = h; }
const AdminPromptHooks &admin_prompts() { return g_admin_prompts; }

namespace {

const char kListHead[] = "<HTML><HEAD><LINK rel=stylesheet href=\"style.css\" type=\"text/css\"><TITLE></TITLE>";
// DeleteSG submits the form by its name SGFILE, which kFormStart defines, and the button in
// kEndDelete calls it; a rename has to reach all three strings.
const char kDeleteScript[] =
    "<SCRIPT LANGUAGE=javascript>\r\n<!-- \r\nfunction DeleteSG()\r\n{\r\ndelconfirm = confirm(\"Delete Files?\")\r\n"
    "if(delconfirm == true)\r\n{\r\ndocument.SGFILE.submit();\r\n}\r\n}\r\n//-->\r\n</SCRIPT>\r\n</HEAD>\r\n<BODY>";
const char kFormStart[] =
    "<FORM name=SGFILE method=post><input type=\"hidden\" name=\"SGDELLIST\" value=0><BR><P align=center><FONT "
    "size=2><strong>Press message for download / Check messages and press [Delete] button</strong></FONT></P>"
    "<TABLE><TR valign=top>";
// A format string: the type number fills %d. The cell and inner table it opens are closed by
// kTypeEnd, so the two must be written as a pair.
const char kTypeStart[] = "<TD align=center><BR><BR><strong>[Type #%d]</strong><BR><BR><TABLE>";
// Takes type, number, link base and shown name. Greeting 12 of type 3 gives checkbox SGLIST3 with
// value 12, a link to 3_12.wav and the text 12.wav.
const char kRow[] = "<TR><TD width=80 align=right><input type=\"checkbox\" name=SGLIST%d value=%d></TD><TD width=120 "
                    "align=left><A href=\"%s.wav\">%s</A></TD></TR>";
const char kEmptyType[] = "<TR><TD width=200 align=center>NO SYSTEM GREETINGS</TD></TR>";
const char kTypeEnd[] = "</TABLE></TD><TD></TD><TD></TD><TD></TD>";
const char kEndDelete[] = "<TD><TABLE><TR></TR><TR><TD  height=100><INPUT type=\"button\" value=\" Delete \" "
                          "onclick=\"return DeleteSG()\"></TD></TR></TABLE></TD></TR></TABLE></FORM></BODY></HTML>";
const char kEndNone[] = "</TR></TABLE></BODY></HTML>";
const char kMsgHead[] = "<HTML><HEAD><LINK rel=stylesheet href=\"style.css\" type=\"text/css\"><TITLE></TITLE></HEAD>"
                        "<BODY>";
const char kMsgEnd[] = "</TR></TD></TABLE></BODY></HTML>";
const char kUpHead[] = "<HTML><HEAD><LINK rel=stylesheet href=\"style.css\" type=\"text/css\"><TITLE>Upload Fail"
                       "</TITLE></HEAD><BODY><TABLE align=center><TR>";
const char kUpBody[] = "<TD align=middle valign=center><FONT color=red size=4><BR><BR><strong>File Upload Fail !!"
                       "</strong></FONT></TD></TR></TABLE></BODY></HTML>";
// Joined to the texts below as one literal; the table cell it opens is closed by kMsgEnd.
#define MSG_CELL "<TABLE align=center><TR><TD align=middle valign=center><P><FONT color=red size=2><BR><BR><strong>"
const char kWrongName[] = MSG_CELL "Wrong File Name!!</strong></FONT></P>";
const char kPromptRange[] = "<P><FONT color=blue size=2><strong> (Valid Range : 1-999) </P><BR>";
const char kGreetingRange[] = "<P><FONT color=blue size=2><strong> (Valid Range : 1-72) </P><BR>";
const char kNoSpace[] = MSG_CELL "Not Enough Space!!</strong></FONT></P>";
const char kWrongFormat[] = MSG_CELL "Invalid File Format!!</strong></FONT></P>";
const char kFormatHint[] = "<P><FONT color=red size=2><strong> (Valid File Format : G.711 u-law wave file) </P><BR>";
// Unlike its neighbours this one is a format, so it must go to put with a type number and not
// through "%s".
const char kPackNoGreetings[] = MSG_CELL "TYPE %d] No System Greetings!! </strong></FONT></P>";
const char kPackNoSpace[] = MSG_CELL "Not Enough Space!! </strong></FONT></P>";
const char kPackFailed[] = MSG_CELL "File Download Fail!! </strong></FONT></P>";
#undef MSG_CELL

// A page written into a fixed buffer: a piece is appended only whole and
// only when `keep` bytes stay free behind it for the page's end.
class Page {
public:
    // Writes the terminating NUL at once, so the buffer needs at least one byte; the makers given
    // a caller's buffer return 0 for null or size 0 before they get here.
    Page(char *buf, u32 size) : buf_(buf), size_(size) { buf_[0] = 0; }
    bool put(u32 keep, const char *fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list ap;
        va_start(ap, fmt);
        const u32 room = size_ - len_;
        // The return value is the length the whole piece needs, even when the output was cut at
        // room, which lets the test below detect a piece that is too long.
        const int n = std::vsnprintf(buf_ + len_, room, fmt, ap);
        va_end(ap);
        // The >= leaves a byte for the NUL: with room 12 and keep 0 a piece of 11 fits and one of
        // 12 does not. The sum is taken in 64 bits so that it cannot wrap.
        if (n < 0 || u64(n) + keep >= room) {
            // Cuts off the partly written piece, so the text ends where it did before the call and
            // a shorter piece can still be tried.
            buf_[len_] = 0;
            return false;
        }
        len_ += u32(n);
        return true;
    }
    int length() const { return int(len_); }

private:
    char *buf_;
    u32 size_;
    u32 len_ = 0;
};

bool opens(const char *path, u32 *size = nullptr)
{
    const i32 fd = VmFileOpen(path, 0);
    if (fd < 0)
        return false;
    if (size) {
        // The offset of the file's end is its size; a failed seek counts as 0 bytes while the file
        // still counts as present.
        const i32 end = VmFileSeek(fd, 0, 2);
        *size = end > 0 ? u32(end) : 0;
    }
    VmFileClose(fd);
    return true;
}

// The greeting t_n.sys of the first volume, else of the second: its path.
bool find_greeting(int type, int n, char *path, u32 size, u32 *bytes = nullptr)
{
    std::snprintf(path, size, "/mnt/nand1/msg/%d_%d.sys", type, n);
    if (opens(path, bytes))
        return true;
    // Reached only when the first volume has no such file, so its copy wins. On false, path is
    // left holding this second name and must not be taken as a hit.
    std::snprintf(path, size, "/mnt/nand2/%d_%d.sys", type, n);
    return opens(path, bytes);
}

int pause_and_return(int length)
{
    // The argument is in microseconds, so this is a tenth of a millisecond.
    usleep(100);
    return length;
}

// Joins a list of pieces that must end with nullptr, as no count is passed. *page is set only once
// the buffer exists, so a failed allocation leaves the caller's pointer alone.
int message_page(u8 **page, u32 size, const char *const *pieces)
{
    char *buf = static_cast<char *>(std::calloc(1, size));
    if (!buf)
        return 0;
    Page p(buf, size);
    for (; *pieces; ++pieces)
        p.put(0, "%s", *pieces);
    *page = reinterpret_cast<u8 *>(buf);
    return pause_and_return(p.length());
}

} // namespace

int make_sg_file_list(const char *, char *buffer, u32 size)
{
    if (!buffer || size == 0)
        return 0;
    // What a page needs behind every row to end: its column and the longer end.
    const u32 end = u32(sizeof kTypeEnd - 1 + sizeof kEndDelete - 1);
    Page p(buffer, size);
    // Keeping `end` bytes free here means that the page can still be closed even if not one type
    // column fits.
    if (!p.put(end, "%s%s%s", kListHead, kDeleteScript, kFormStart)) {
        // Too small for the list: an empty page that still ends its HTML.
        p.put(0, "<HTML><BODY></BODY></HTML>");
        return pause_and_return(p.length());
    }
    int total = 0;
    bool full = false;
    for (int t = 1; t <= 6 && !full; t++) {
        // Reserves the "no greetings" row as well as the ending, since it is not yet known whether
        // the type has files. This is why the later puts for that row and the column end can pass
        // keep 0.
        if (!p.put(u32(sizeof kEmptyType - 1) + end, kTypeStart, t))
            break;
        int rows = 0;
        // With no greetings stored, 6 types of 100 numbers on two volumes make 1,200 open attempts
        // for one page.
        for (int n = 1; n <= 100; n++) {
            char path[48];
            if (!find_greeting(t, n, path, sizeof path))
                continue;
            char base[24], shown[16];
            std::snprintf(base, sizeof base, "%d_%d", t, n);
            std::snprintf(shown, sizeof shown, "%d.wav", n);
            if (!p.put(end, kRow, t, n, base, shown)) {
                // Ends both loops, but the current column is still closed below before the page
                // end is written.
                full = true;
                break;
            }
            rows++;
        }
        if (rows == 0)
            p.put(0, "%s", kEmptyType);
        p.put(0, "%s", kTypeEnd);
        total += rows;
    }
    // The delete button and its form end appear only when at least one row was listed.
    p.put(0, "%s", total > 0 ? kEndDelete : kEndNone);
    return pause_and_return(p.length());
}

int make_sg_merge_err(const char *file_name, char *page, int result, u32 size)
{
    if (!page || size == 0)
        return 0;
    Page p(page, size);
    p.put(0, "%s", kMsgHead);
    if (result == 2) {
        int type = 0;
        // The length is checked first: 6 letters, a digit and ".rom" make 11, so "SGTYPE4.rom"
        // gives type 4. A null or different name leaves type 0, which the page then shows.
        if (file_name && std::strlen(file_name) == 11 && std::strncmp(file_name, "SGTYPE", 6) == 0 &&
            file_name[6] >= '1' && file_name[6] <= '6' && std::strcmp(file_name + 7, ".rom") == 0)
            type = file_name[6] - '0';
        p.put(0, kPackNoGreetings, type);
    } else {
        p.put(0, "%s", result == 3 ? kPackNoSpace : kPackFailed);
    }
    p.put(0, "%s", kMsgEnd);
    return pause_and_return(p.length());
}

int make_upload_fail_msg(u8 **page)
{
    static const char *const pieces[] = {kUpHead, kUpBody, nullptr};
    return message_page(page, 512, pieces);
}

int make_pt_sg_up_filename_fail(u8 **page)
{
    static const char *const pieces[] = {kMsgHead, kWrongName, kMsgEnd, nullptr};
    return message_page(page, 1024, pieces);
}

int make_ind_pt_up_filename_fail(u8 **page)
{
    static const char *const pieces[] = {kMsgHead, kWrongName, kPromptRange, kMsgEnd, nullptr};
    return message_page(page, 1024, pieces);
}

int make_ind_sg_up_filename_fail(u8 **page)
{
    static const char *const pieces[] = {kMsgHead, kWrongName, kGreetingRange, kMsgEnd, nullptr};
    return message_page(page, 1024, pieces);
}

int make_mem_fail_msg(u8 **page)
{
    static const char *const pieces[] = {kMsgHead, kNoSpace, kMsgEnd, nullptr};
    return message_page(page, 1024, pieces);
}

int make_wrong_filfmt_msg(u8 **page)
{
    static const char *const pieces[] = {kMsgHead, kWrongFormat, kFormatHint, kMsgEnd, nullptr};
    return message_page(page, 1024, pieces);
}

int rumo_count_sg_msgs(int type)
{
    int count = 0;
    char path[48];
    for (int n = 1; n <= 100; n++)
        if (find_greeting(type, n, path, sizeof path))
            count++;
    return count;
}

u32 rumo_calculate_sg_total_filesize(int type)
{
    u32 total = 0;
    char path[48];
    for (int n = 1; n <= 100; n++) {
        // Set to 0 for each number; find_greeting writes it only for a file that opened.
        u32 bytes = 0;
        if (find_greeting(type, n, path, sizeof path, &bytes))
            total += bytes;
    }
    return total;
}

void rumo_rm_sg_msgs(int type)
{
    char path[48];
    for (int n = 1; n <= 100; n++) {
        // Both volumes are cleared for each number. If only the copy find_greeting returns were
        // removed, the one on the second volume would appear in its place.
        for (const char *fmt : {"/mnt/nand1/msg/%d_%d.sys", "/mnt/nand2/%d_%d.sys"}) {
            std::snprintf(path, sizeof path, fmt, type, n);
            if (opens(path) && VmFileRemove(path) == 0)
                mt_printf("remove -> %s\r\n", path);
        }
    }
}

int rumo_rm_ind_sg_msg(int type, const char *uploaded)
{
    if (!uploaded)
        return 0;
    // "t_n.wav" or "n.wav": the number runs up to the first ".".
    const char *num = uploaded[0] && uploaded[1] == '_' ? uploaded + 2 : uploaded;
    // For "3_12.wav" num points at "12.wav"; the 3 is skipped and not compared, as the type
    // argument decides.
    const char *dot = std::strchr(num, '.');
    // Refuses a name without a dot or without digits; at most three digits also keep n at 999 or
    // less, so it cannot overflow.
    if (!dot || dot == num || dot - num > 3)
        return 0;
    int n = 0;
    for (const char *c = num; c < dot; c++) {
        if (*c < '0' || *c > '9')
            return 0;
        // Leading zeros drop out: "012" runs through 0, 1 and 12.
        n = n * 10 + (*c - '0');
    }
    if (n < 1 || n > 100)
        return 0;
    // Stored by its number: "012.wav" replaces greeting 12.
    char path[48];
    // One copy is removed per call, the first volume's if the number lies on both.
    if (!find_greeting(type, n, path, sizeof path) || VmFileRemove(path) != 0)
        return 0;
    mt_printf("remove -> %s\r\n", path);
    return 1;
}

void rumo_rm_pt_msgs(int set)
{
    if (set < 1 || set > 6)
        return;
    // Prompt 15 of set 2 is /mnt/nand1/ppt/2/15.ppt, that of set 5 is /mnt/nand1/msg/5/15.ppt.
    const char *base = set <= 3 ? "/mnt/nand1/ppt" : "/mnt/nand1/msg";
    char path[48];
    // Captures path by reference, so each call acts on the name last printed into it. The trace
    // switch is tested after the removal and decides only about the message.
    auto remove_one = [&] {
        if (opens(path) && VmFileRemove(path) == 0 && trace_switch(TR_WEB))
            mt_printf("remove -> %s\r\n", path);
    };
    // Prompts up to 999 come with a set; none of an older set may stay.
    for (int n = 1; n <= 999; n++) {
        std::snprintf(path, sizeof path, "%s/%d/%d.ppt", base, set, n);
        remove_one();
    }
    std::snprintf(path, sizeof path, "%s/%d/prompt.ver", base, set);
    remove_one();
    // Called after the files have been dealt with, even if none existed; a set outside 1 to 6 has
    // returned earlier and never gets here.
    if (g_admin_prompts.set_removed)
        g_admin_prompts.set_removed(u8(set));
}

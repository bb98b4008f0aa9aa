// Page actions of the posted forms: the settings redirects (LAN link,
// LLDP), the fault-log page, greeting and prompt-set deletion, and the
// names of uploaded voice files.
#include "web/callbacks.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "board/paths.h"
#include "channel/admin/webpages.h"
#include "channel/channel.h"
#include "channel/record.h"
#include "console/console.h"
#include "control/boardorders.h"
#include "runtime/config.h"
#include "runtime/faultlog.h"
#include "runtime/print.h"

namespace {

// Carries out what posted forms ask for: it writes the fault log out as an HTML page, deletes
// greetings and prompt sets, and builds the path for an uploaded file. LogView turns form fields
// into option bits, writes the page's head to a temporary file, and has Http_Reset_Log add the log
// text through a PageWriter. Both share one work buffer of LOG_BUFFER bytes, so the head must be
// written out before the log text reuses it. The deletion handlers gather all matching fields
// first and do their follow-up work once at the end.
constexpr int LOG_BUFFER = 2048;
constexpr u8 OPT_STACK = 1, OPT_LAST = 2, OPT_FILE = 4;

// Goes on after a short write until all n bytes are out; a result of 0 or less ends it with false.
bool write_all(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Collects page text in the work buffer and writes it out before it fills.
struct PageWriter {
    // Borrowed from the caller, who must supply at least LOG_BUFFER bytes and frees it; the
    // descriptor is not closed here either.
    char *buf;
    int fd;
    size_t used = 0;
    // Empties the buffer even when the write failed, so that text is dropped and put can go on.
    void flush()
    {
        if (used)
            write_all(fd, buf, used);
        used = 0;
    }
    // Splits text that does not fit: with 2000 bytes used, a 100-byte text puts 48 in the buffer,
    // flushes, and starts the next fill with 52. A full buffer is flushed only when more text
    // comes, so the user must call flush at the end.
    void put(const char *text, size_t n)
    {
        while (n > 0) {
            if (used == size_t(LOG_BUFFER))
                flush();
            const size_t room = size_t(LOG_BUFFER) - used;
            const size_t k = n < room ? n : room;
            memcpy(buf + used, text, k);
            used += k;
            text += k;
            n -= k;
        }
    }
    void put(const char *text) { put(text, strlen(text)); }
};

}

// OPT_FILE takes the log from the text file and leaves the other two options unused; otherwise the
// entries come from getfaultlog. With no entries, nothing is written.
void Http_Reset_Log(char *buffer, u8 options, int fd)
{
    http_trace("Http_Reset_Log = [fd=%d, opt=%x]\r\n", fd, options);
    PageWriter out{buffer, fd};
    if (options & OPT_FILE) {
        FILE *f = fopen(board_path("/fault_log.txt").c_str(), "r");
        if (!f) {
            out.put("No S/W fault log<BR>");
            out.flush();
            return;
        }
        // Holds 256 characters and the terminator; a longer line is read in pieces, each followed
        // by its own break.
        char line[257];
        while (fgets(line, sizeof line, f)) {
            line[strcspn(line, "\r\n")] = 0;
            out.put(line);
            out.put("<BR>");
        }
        fclose(f);
        out.flush();
        return;
    }
    int n = getfaultlog(-1, 0, nullptr, 0);
    const int size = getfaultlog(-2, 0, nullptr, 0);
    if (n <= 0 || size <= 0)
        n = 0;
    http_trace("Http_Reset_Log : size[%d]\r\n", size);
    if (n == 0)
        return;
    char *entry = static_cast<char *>(calloc(1, size_t(size) + 1));
    if (!entry)
        return;
    // With OPT_LAST and n = 5 the loop runs once, for i = 4, which the page shows as index(5).
    for (int i = (options & OPT_LAST) ? n - 1 : 0; i < n; ++i) {
        // Wipes the previous entry, so a shorter one cannot show its tail; the extra byte keeps
        // the text terminated.
        memset(entry, 0, size_t(size) + 1);
        if (getfaultlog(i, 1, entry, (options & OPT_STACK) ? 1 : 0) < 0)
            continue;
        char head[32];
        snprintf(head, sizeof head, "index(%d)<BR>", i + 1);
        out.put(head);
        out.put("************************************************************<BR>");
        // Lines end at LF; a CR after the LF is skipped.
        const char *p = entry;
        while (*p) {
            const char *lf = strchr(p, '\n');
            const size_t len = lf ? size_t(lf - p) : strlen(p);
            out.put(p, len);
            out.put("<BR>");
            if (!lf)
                break;
            p = lf + 1;
            if (*p == '\r')
                ++p;
        }
    }
    free(entry);
    out.flush();
}

// Returns 5 with the finished page open in slot->iFileHandle, or 0 with log.htm as the next page
// when the file, the template or the buffer cannot be had.
int LogView(HttpSocket *slot, HttpPostVars *vars)
{
    u8 options = 0;
    const char *file_word = "", *last_word = "", *stack_word = "";
    for (int i = 1; i < vars->iCount; ++i) {
        const char *name = vars->axVars[i].pcName;
        if (strcmp(name, "FILEDUMP_OPT") == 0) {
            options |= OPT_FILE;
            file_word = "checked";
        } else if (strcmp(name, "LAST_OPT") == 0) {
            options |= OPT_LAST;
            last_word = "checked";
        } else if (strcmp(name, "STACK_OPT") == 0) {
            options |= OPT_STACK;
            stack_word = "checked";
        } else if (strcmp(name, "LOG_CLEAR") == 0) {
            // Runs before the entry count is read below, so the page reflects the log after this
            // call.
            getfaultlog(-3, 0, nullptr, 0);
        }
    }
    int n = getfaultlog(-1, 0, nullptr, 0);
    if (n < 0)
        n = 0;
    const std::string path = board_path("/home/http/logview.tmp");
    if (slot->iFileHandle >= 0) {
        http_trace("close file[%d]\r\n", slot->iFileHandle);
        close(slot->iFileHandle);
        slot->iFileHandle = -1;
    }
    if (access(path.c_str(), F_OK) == 0) {
        http_trace("remove file[%d]\r\n", 0);
        remove(path.c_str());
    }
    slot->iFileHandle = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
    http_trace("merge file open[%d]\r\n", slot->iFileHandle);
    if (slot->iFileHandle < 0 || !_HttpLoadFile("log.htm")) {
        mt_printf("reset log html file Read fail \r\n");
        snprintf(vars->acNextPage, sizeof vars->acNextPage, "log.htm");
        return 0;
    }
    free(slot->pucData);
    slot->pucData = static_cast<u8 *>(malloc(LOG_BUFFER));
    if (!slot->pucData) {
        snprintf(vars->acNextPage, sizeof vars->acNextPage, "log.htm");
        return 0;
    }
    char *buf = reinterpret_cast<char *>(slot->pucData);
    const int len = http_fill_log_template(buf, LOG_BUFFER, http_log_template(), n, file_word, last_word, stack_word);
    write_all(slot->iFileHandle, buf, size_t(len));
    Http_Reset_Log(buf, options, slot->iFileHandle);
    static const char tail[] = "</form></font></body></html>";
    write_all(slot->iFileHandle, tail, sizeof tail - 1);
    free(slot->pucData);
    // The next LogView on this slot frees this pointer again, so it must not keep the old address.
    slot->pucData = nullptr;
    return 5;
}

int sg_del_process(HttpSocket *slot, HttpPostVars *vars)
{
    (void)slot;
    bool touched[7] = {};
    if (vars->iCount >= 2) {
        for (int i = 1; i < vars->iCount; ++i) {
            const char *name = vars->axVars[i].pcName;
            // Accepts exactly SGLIST1 to SGLIST6; the test of name[7] turns away a name such as
            // SGLIST12.
            if (strncmp(name, "SGLIST", 6) != 0 || name[6] < '1' || name[6] > '6' || name[7])
                continue;
            const int type = name[6] - '0';
            http_trace("SGLIST%d - %s\r\n", type, vars->axVars[i].pcValue);
            web_delete_sg(type, vars->axVars[i].pcValue);
            touched[type] = true;
        }
        // One check per type, after all deletions, even when the form lists several greetings of
        // that type.
        for (int t = 1; t <= 6; ++t)
            if (touched[t])
                web_check_system_greeting(u8(t));
    }
    // Replaces a REDIRECT that came earlier in the form; one that comes later still wins.
    snprintf(vars->acNextPage, sizeof vars->acNextPage, "sg_ind_down.htm");
    return 0;
}

// Leaves acNextPage alone, so the page chosen by the caller stands. The version event goes out
// once, however many sets were removed.
int ppt_del_process(HttpSocket *slot, HttpPostVars *vars)
{
    (void)slot;
    if (vars->iCount < 2)
        return 0;
    bool removed = false;
    for (int i = 1; i < vars->iCount; ++i) {
        const char *name = vars->axVars[i].pcName;
        if (strncmp(name, "DEL_PPT", 7) != 0 || name[7] < '1' || name[7] > '6' || name[8])
            continue;
        http_trace("DEL_PPT%c - %s\r\n", name[7], vars->axVars[i].pcValue);
        remove_ppt_messages(name[7] - '0');
        removed = true;
    }
    if (removed)
        send_prompt_version_event();
    return 0;
}

// path must have room for 128 bytes. The name is cut at 100 characters, so the longest result is
// 10 + 1 + 100 = 111 characters and the terminator.
void _HttpChangeFileName(char *path, const char *name)
{
    snprintf(path, 128, "%s/%.100s", "/home/http", name);
}

// File names of the web server: masks, the name part of an uploaded path,
// the checks that keep every name one component of /home/http, and the
// page-template loader.
#include "web/http/http.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "board/paths.h"
#include "runtime/print.h"

// Matches file names against masks, deletes what matches, cuts the name part out of a path and
// decides whether a name is acceptable. http_upload_name extracts a name and then applies
// http_upload_name_ok, while _HttpGetFileName applies no character check. The state kept between
// calls is this buffer: _HttpLoadFile refills it and http_log_template hands out its address, so a
// later load changes the text under a pointer already held.
static char HttpTempFileBuf[2048];

const char *http_log_template() { return HttpTempFileBuf; }

u8 _HttpFileNameCompare(const char *name, const char *mask)
{
    const size_t ml = strlen(mask);
    // An empty mask matches nothing, which also keeps _HttpMaskFileDelete from removing every file
    // when given one.
    if (ml == 0) {
        http_trace("file compare error 2\r\n");
        return 0;
    }
    const size_t nl = strlen(name);
    for (size_t i = 0; i < ml; ++i) {
        // A star accepts the rest of the name at once and whatever follows it in the mask is not
        // read: "log*.txt" also accepts "log1.dat".
        if (mask[i] == '*')
            return 1;
        if (i >= nl) {
            http_trace("file compare error 3\r\n");
            return 0;
        }
        if (mask[i] == '?')
            continue;
        if (tolower(static_cast<unsigned char>(mask[i])) != tolower(static_cast<unsigned char>(name[i])))
            return 0;
    }
    // The name may be longer than the mask, so the mask works as a prefix: "ab" accepts "abc".
    return 1;
}

// found may be null when only existence matters; otherwise it must hold 256 bytes. The first match
// in directory order is returned, and that order is not sorted.
u8 _HttpFileFind(const char *dir, const char *mask, char *found)
{
    const std::string path = board_path(dir);
    DIR *d = opendir(path.c_str());
    if (!d)
        return 0;
    u8 hit = 0;
    while (dirent *e = readdir(d)) {
        struct stat st {};
        const std::string full = path + "/" + e->d_name;
        // Skips directories, "." and ".." among them, and entries that stat cannot read.
        if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (_HttpFileNameCompare(e->d_name, mask)) {
            if (found) {
                // The entry belongs to the directory stream, so its name is copied out before
                // closedir.
                strncpy(found, e->d_name, 255);
                found[255] = 0;
            }
            hit = 1;
            break;
        }
    }
    closedir(d);
    return hit;
}

u8 _HttpMaskFileDelete(const char *mask)
{
    char name[256];
    // Each round searches afresh and relies on the previous match being gone.
    while (_HttpFileFind("/home", mask, name)) {
        const std::string full = board_path(std::string("/home/") + name);
        if (remove(full.c_str()) != 0)
            break;
    }
    return 1;
}

int _HttpLoadFile(const char *name)
{
    memset(HttpTempFileBuf, 0, sizeof HttpTempFileBuf);
    const std::string path = board_path(std::string("/home/http/") + name);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        http_trace("wad file open error = [%s]\r\n", name);
        return 0;
    }
    struct stat st {};
    int ok = 0;
    // At most 2047 bytes are accepted, so the last byte stays the zero set by memset and the
    // template is a terminated string.
    if (fstat(fd, &st) != 0 || st.st_size >= off_t(sizeof HttpTempFileBuf)) {
        http_trace("wad file size too big error = [%s]\r\n", name);
    } else if (read(fd, HttpTempFileBuf, size_t(st.st_size)) != st.st_size) {
        http_trace("wad file read size error = [%s]\r\n", name);
    } else {
        http_trace("wad file read success = [%s]\r\n", name);
        ok = 1;
    }
    close(fd);
    return ok;
}

// name must hold 128 bytes; a longer name is cut at 127 characters. Only a backslash separates
// here, quotes are dropped, and the result must contain a dot.
u8 _HttpGetFileName(const char *path, char *name)
{
    const char *end = strstr(path, "\r\n");
    size_t len = end ? size_t(end - path) : strlen(path);
    const char *start = path;
    for (size_t i = 0; i < len; ++i)
        if (path[i] == '\\')
            start = path + i + 1;
    len -= size_t(start - path);
    size_t o = 0;
    for (size_t i = 0; i < len && o < 127; ++i)
        if (start[i] != '"')
            name[o++] = start[i];
    name[o] = 0;
    return o > 0 && strchr(name, '.') != nullptr;
}

const char *_HttpStrStrNoCase(const char *text, const char *pattern)
{
    const size_t pl = strlen(pattern);
    for (const char *p = text; *p; ++p)
        if (strncasecmp(p, pattern, pl) == 0)
            return p;
    // Reached with an empty pattern only when text is empty too; otherwise the loop has already
    // matched at the first character.
    return pl == 0 ? text : nullptr;
}

bool http_request_name_ok(const char *name)
{
    const size_t len = strlen(name);
    if (len == 0 || len > size_t(HTTP_MAX_NAME) || name[0] == '.')
        return false;
    if (strchr(name, '/') || strchr(name, '\\') || strstr(name, ".."))
        return false;
    for (size_t i = 0; i < len; ++i)
        if (static_cast<unsigned char>(name[i]) < 0x20)
            return false;
    return true;
}

bool http_upload_name_ok(const char *name)
{
    const size_t len = strlen(name);
    if (len == 0 || len > 64 || name[0] == '.')
        return false;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!isalnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

// Unlike _HttpGetFileName this refuses a name that does not fit instead of cutting it. The buffer
// is meaningful only when the result is true.
bool http_upload_name(const char *path, char *name, u32 size)
{
    if (size == 0)
        return false;
    name[0] = 0;
    const char *end = strstr(path, "\r\n");
    size_t len = end ? size_t(end - path) : strlen(path);
    const char *start = path;
    // Both separators count, so C:\pack/a.rom" gives a.rom once the quote is dropped. A path
    // ending in a separator leaves an empty name, which the final check refuses.
    for (size_t i = 0; i < len; ++i)
        if (path[i] == '\\' || path[i] == '/')
            start = path + i + 1;
    len -= size_t(start - path);
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        if (start[i] == '"')
            continue;
        if (o + 1 >= size)
            return false;
        name[o++] = start[i];
    }
    name[o] = 0;
    return http_upload_name_ok(name);
}

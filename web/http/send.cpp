// Answers of the web server: files in pieces of at most 2,048 bytes, page
// variables with their fixed 512-byte reserve, pages built in memory and
// redirects.
#include "web/http/http.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "board/paths.h"
#include "channel/admin/webpages.h"
#include "runtime/faultlog.h"
#include "runtime/print.h"
#include "runtime/sockcheck.h"
#include "runtime/wavhdr.h"
#include "web/voicefile.h"

namespace {

struct TypeRow {
    const char *key;
    const char *mime;
};

// A row's index is the type number that file_type returns and that is compared with the HTTP_FT_
// constants, so the order of the rows must match those constants.
const TypeRow k_types[] = {
    {"HTM", "text/html"},  {"GIF", "image/gif"}, {"JPG", "image/jpeg"},
    {"PNG", "image/png"},  {"JS", "application/x-javascript"},
    {"CSS", "text/css"},   {"WAV", "audio/wave"}, {"ROM", "xxx"},
};

// Only the part behind the last dot counts, without regard to case, and only as many letters as
// the key has: .html is HTM, row 0. No dot or an unknown ending gives -1.
int file_type(const char *name)
{
    const char *dot = strrchr(name, '.');
    if (!dot)
        return -1;
    const char *ext = dot + 1;
    for (int i = 0; i < int(sizeof k_types / sizeof k_types[0]); ++i)
        if (strncasecmp(ext, k_types[i].key, strlen(k_types[i].key)) == 0)
            return i;
    return -1;
}

const char *mime(int type)
{
    return type >= 0 && type < int(sizeof k_types / sizeof k_types[0]) ? k_types[type].mime : "text/html";
}

int open_read(const std::string &board_file)
{
    return open(board_path(board_file).c_str(), O_RDONLY | O_CLOEXEC);
}

// The eleven characters are SGTYPE, one digit from 1 to 6 and .rom. Case counts here, unlike in
// file_type, so SGTYPE3.ROM is a ROM request that gets the error page.
bool greeting_pack_name(const char *name)
{
    return strlen(name) == 11 && strncmp(name, "SGTYPE", 6) == 0 && name[6] >= '1' &&
           name[6] <= '6' && strcmp(name + 7, ".rom") == 0;
}

void start_sending(HttpSocket *s)
{
    s->hssState = HTTPSOCKETSTATE_SENDING;
    s->dwDeadline = http_now() + http_slot_seconds();
}

// The fault-log page: the template filled and the closing tags, in a file
// that is then sent as the answer. False when the template cannot be read.
bool build_log_page(HttpSocket *s)
{
    if (!_HttpLoadFile("log.htm")) {
        http_trace("_HttpStartSendFile : log html file Read fail \r\n");
        return false;
    }
    const std::string path = board_path("/home/http/logview.tmp");
    // Unlinking first gives this page a new file, so a socket that still sends the previous one
    // goes on reading its own.
    remove(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
    if (fd < 0)
        return false;
    int entries = getfaultlog(-1, 0, nullptr, 0);
    if (entries < 0)
        entries = 0;
    char page[2048];
    const int n = http_fill_log_template(page, sizeof page, http_log_template(), entries, "", "", "");
    static const char tail[] = "</form></font></body></html>";
    if (write(fd, page, size_t(n)) != n || write(fd, tail, sizeof tail - 1) != ssize_t(sizeof tail - 1)) {
        close(fd);
        return false;
    }
    if (s->iFileHandle >= 0)
        close(s->iFileHandle);
    s->iFileHandle = fd;
    return true;
}

}

int http_build_header(char *out, u32 size, u32 length, int type, const char *cookie)
{
    const int n = snprintf(out, size,
                           "HTTP/1.0 200 OK\r\n"
                           "Cache-control: no-cache\r\n"
                           "Pragma: no-cache\r\n"
                           "Expires: \"Mon, 06 Jan 1990 00:00:01 GMT\"\r\n"
                           "Content-length: %u\r\n"
                           "Content-type: %s\r\n"
                           "%s%s%s"
                           "\r\n",
                           length, mime(type), cookie && *cookie ? "Set-Cookie: " : "",
                           cookie && *cookie ? cookie : "", cookie && *cookie ? "\r\n" : "");
    return n < 0 || u32(n) >= size ? -1 : n;
}

// Expands the template by hand, so text from a file does not act as a printf format. The first %d
// becomes count and the first three %s the strings, null counting as empty; further ones stay as
// they are. Count 7 turns "%d of %d%%" into "7 of %d%".
int http_fill_log_template(char *out, u32 size, const char *tmpl, int count,
                           const char *s1, const char *s2, const char *s3)
{
    if (size == 0)
        return 0;
    const char *strings[3] = {s1, s2, s3};
    int next_string = 0;
    bool number_done = false;
    u32 o = 0;
    auto put = [&](const char *text, size_t len) {
        for (size_t i = 0; i < len && o + 1 < size; ++i)
            out[o++] = text[i];
    };
    for (const char *p = tmpl; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            put("%", 1);
            ++p;
        } else if (p[0] == '%' && p[1] == 'd' && !number_done) {
            char num[16];
            const int n = snprintf(num, sizeof num, "%d", count);
            put(num, size_t(n));
            number_done = true;
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && next_string < 3) {
            const char *v = strings[next_string++];
            put(v ? v : "", v ? strlen(v) : 0);
            ++p;
        } else {
            put(p, 1);
        }
    }
    out[o] = 0;
    return int(o);
}

// Takes ownership of page, which must come from malloc since it is later freed as s->pucData. It
// may already be the socket's buffer, hence the comparison. An open file is closed, because the
// answer comes from memory alone.
void http_send_raw_page(HttpSocket *s, u8 *page, int length)
{
    if (s->pucData != page)
        free(s->pucData);
    s->pucData = page;
    s->iDataLength = length > 0 ? length : 0;
    s->iBufferSize = s->iDataLength;
    s->bRawDataSend = 1;
    s->bHeaderSent = 0;
    s->eFileType = HTTP_FT_HTM;
    if (s->iFileHandle >= 0) {
        close(s->iFileHandle);
        s->iFileHandle = -1;
    }
    start_sending(s);
}

void http_send_status(HttpSocket *s, const char *status)
{
    char body[160];
    const int bl = snprintf(body, sizeof body, "<html><body><h1>%s</h1></body></html>\r\n", status);
    char page[512];
    const int n = snprintf(page, sizeof page,
                           "HTTP/1.0 %s\r\n"
                           "Content-length: %d\r\n"
                           "Content-type: text/html\r\n"
                           "\r\n"
                           "%s",
                           status, bl, body);
    u8 *copy = n > 0 && size_t(n) < sizeof page ? static_cast<u8 *>(malloc(size_t(n))) : nullptr;
    if (!copy) {
        _HttpCloseSocket(s);
        return;
    }
    memcpy(copy, page, size_t(n));
    http_send_raw_page(s, copy, n);
    // The page carries its own header.
    s->bHeaderSent = 1;
    // For raw pages iBufferSize counts the bytes already sent. With the header step skipped it has
    // to be cleared here, or the length set by http_send_raw_page would read as all sent.
    s->iBufferSize = 0;
    http_drain(s);
}

void _HttpStartSendFile(HttpSocket *s, const char *requested)
{
    char name[HTTP_MAX_NAME + 1];
    snprintf(name, sizeof name, "%s", requested);
    int type = file_type(name);
    if (type < 0) {
        http_trace("Unknown file type :%s\r\n", name);
        _HttpCloseSocket(s);
        return;
    }
    if (strcmp(name, "logout.htm") == 0) {
        http_logout();
        snprintf(name, sizeof name, "%s", g_chDefaultPage);
    }
    // Without a login only pictures, scripts and style sheets pass, rows 1 to 5 of k_types. Pages,
    // voice files and packs become the password page, and the type changes along with the name.
    if (!_HttpCheckAuthentication(s) && !(type >= HTTP_FT_GIF && type <= HTTP_FT_CSS)) {
        snprintf(name, sizeof name, "%s", g_chPasswordPage);
        type = HTTP_FT_HTM;
    }
    s->eFileType = type;

    if (strcmp(name, "sg_ind_down.htm") == 0) {
        char *page = static_cast<char *>(calloc(1, HTTP_SG_LIST_SIZE));
        if (!page) {
            _HttpCloseSocket(s);
            return;
        }
        const int len = make_sg_file_list(name, page, HTTP_SG_LIST_SIZE);
        if (len <= 0) {
            free(page);
            _HttpCloseSocket(s);
            return;
        }
        http_send_raw_page(s, reinterpret_cast<u8 *>(page), len);
        return;
    }
    bool have_file = false;
    if (strcmp(name, "log.htm") == 0)
        have_file = build_log_page(s);

    if (!have_file) {
        if (type == HTTP_FT_WAV) {
            char base[HTTP_MAX_NAME + 1];
            // WAV names are cut at the first dot, and the .sys file of that name is tried in two
            // places. A dot exists because file_type found one.
            snprintf(base, sizeof base, "%s", name);
            *strchr(base, '.') = 0;
            if (strlen(base) > size_t(HTTP_MAX_WAV_BASE)) {
                _HttpCloseSocket(s);
                return;
            }
            s->iFileHandle = open_read(std::string("/mnt/nand1/msg/") + base + ".sys");
            if (s->iFileHandle < 0)
                s->iFileHandle = open_read(std::string("/mnt/nand2/") + base + ".sys");
        } else if (type == HTTP_FT_ROM) {
            char page[1024];
            int result = 0;
            if (greeting_pack_name(name)) {
                result = ORZ_SystemGreetingDlProcess(name);
                if (result == 1) {
                    snprintf(s->acTempFileName, sizeof s->acTempFileName, "/home/http/%.64s", name);
                    s->iFileHandle = open_read(s->acTempFileName);
                }
            }
            // result stays 0 for a name that is no pack. Only 1 has a file to send; another value
            // goes to make_sg_merge_err, which builds the page for it.
            if (result != 1) {
                const int len = make_sg_merge_err(name, page, result, sizeof page);
                u8 *copy = static_cast<u8 *>(malloc(size_t(len > 0 ? len : 1)));
                if (!copy) {
                    _HttpCloseSocket(s);
                    return;
                }
                memcpy(copy, page, size_t(len > 0 ? len : 0));
                http_send_raw_page(s, copy, len);
                return;
            }
        } else {
            s->iFileHandle = open_read(std::string("/home/http/") + name);
            http_trace("file name[%s] \r\n", name);
        }
    }
    // Only HTM and JS are searched for $$name$$, so binary data goes out byte for byte. The buffer
    // is dropped here and made anew in _HttpSendFileChunk, together with the header.
    s->bSubstitute = (type == HTTP_FT_HTM || type == HTTP_FT_JS) ? 1 : 0;
    free(s->pucData);
    s->pucData = nullptr;
    s->iDataLength = 0;
    s->iBufferSize = 0;
    s->bRawDataSend = 0;
    s->bHeaderSent = 0;
    start_sending(s);
}

int _HttpLoadFileChunk(HttpSocket *s, int size)
{
    if (!s->bSubstitute) {
        const ssize_t n = read(s->iFileHandle, s->pucData, size_t(size));
        s->iDataLength = n > 0 ? int(n) : 0;
        return s->iDataLength;
    }
    // Reads 512 bytes less than the buffer holds, 1,536 of 2,048, so that values can grow in
    // place.
    const ssize_t n = read(s->iFileHandle, s->pucData, size_t(size - HTTP_EXPANSION));
    if (n <= 0) {
        s->iDataLength = 0;
        return 0;
    }
    int consumed = 0;
    const int out = _HttpSubstVariables(reinterpret_cast<char *>(s->pucData), int(n), size,
                                        &consumed, s->iExpansionLeft);
    // What the text gained comes off the reserve and what it lost goes back, so text and filler
    // together keep the promised length. A 5-byte token replaced by 12 bytes turns 512 into 505.
    s->iExpansionLeft -= out - consumed;
    // Input that was not used is read again with the next piece: 1,536 read and 1,500 used sets
    // the file back by 36.
    if (consumed < n)
        lseek(s->iFileHandle, -(off_t(n) - consumed), SEEK_CUR);
    // Nothing taken from a piece: an opening "$$" that is never closed ends
    // the page's text there, and the filler stands for the rest as well.
    if (consumed == 0) {
        s->bTextDone = 1;
        // The unread rest of the file was counted in the announced length too; it moves into the
        // reserve and goes out as filler.
        const off_t pos = lseek(s->iFileHandle, 0, SEEK_CUR);
        const off_t end = lseek(s->iFileHandle, 0, SEEK_END);
        if (pos >= 0 && end > pos)
            s->iExpansionLeft += int(end - pos);
    }
    s->iDataLength = out;
    return out;
}

// Does one step per call: header, then WAV header, then pieces of data. The length has to be sent
// before the whole page is expanded, so a fixed 512 bytes are promised on top and the unused part
// follows as filler: a 3,000-byte page announces 3,512, and if values add 100, 412 filler bytes
// end it.
void _HttpSendFileChunk(HttpSocket *s)
{
    if (s->iFileHandle < 0) {
        http_trace("Error! Http file not found\r\n");
        _HttpCloseSocket(s);
        return;
    }
    if (!s->bHeaderSent) {
        const off_t end = lseek(s->iFileHandle, 0, SEEK_END);
        if (end < 0 || end > INT_MAX - HTTP_EXPANSION - 64 || lseek(s->iFileHandle, 0, SEEK_SET) < 0) {
            http_trace("Error! Http could not access file\r\n");
            _HttpCloseSocket(s);
            return;
        }
        const int size = int(end);
        http_trace("Http file size is %d\r\n", size);
        if (s->eFileType == HTTP_FT_WAV)
            s->iWavDataLength = size;
        s->iExpansionLeft = s->bSubstitute ? HTTP_EXPANSION : 0;
        u32 length = u32(size + s->iExpansionLeft);
        if (s->eFileType == HTTP_FT_WAV)
            length += WAV_HEADER_LEN;
        int bs = size + s->iExpansionLeft;
        if (bs > HTTP_SEND_CHUNK)
            bs = HTTP_SEND_CHUNK;
        if (bs < 1)
            bs = 1;
        s->iBufferSize = bs;
        free(s->pucData);
        s->pucData = static_cast<u8 *>(malloc(size_t(bs) + 1));
        if (!s->pucData) {
            _HttpCloseSocket(s);
            return;
        }
        s->iDataLength = 0;
        // With a reserve of 512 this is an empty file: bs is 0 + 512, and nothing would be left to
        // read beside the reserve.
        if (s->bSubstitute && bs <= HTTP_EXPANSION) {
            // A page too small to read through the reserve: only filler.
            s->bTextDone = 1;
        } else if (size > 0) {
            _HttpLoadFileChunk(s, bs);
        }
        char header[512];
        const int hl = http_build_header(header, sizeof header, length, s->eFileType,
                                         s->bSetCookie ? http_login_cookie() : "");
        const int sent = hl > 0 ? _HttpSafeSend(s->iSocket, header, u32(hl), 0) : -1;
        if (sent != hl) {
            http_trace("Http failed to send header on %d, %d of %d sent (errno %d)\r\n", s->iSocket,
                       sent, hl, errno);
            _HttpCloseSocket(s);
            return;
        }
        s->bHeaderSent = 1;
        http_trace("Http header sent on socket %d\r\n", s->iSocket);
        return;
    }
    if (s->eFileType == HTTP_FT_WAV && !s->bWavHeaderSent) {
        u8 wav[WAV_HEADER_LEN];
        rumo_web_make_wav_header(wav, u32(s->iWavDataLength));
        if (_HttpSafeSend(s->iSocket, wav, sizeof wav, 0) != int(sizeof wav)) {
            _HttpCloseSocket(s);
            return;
        }
        s->bWavHeaderSent = 1;
        http_trace("Http Wav header sent on socket %d\r\n", s->iSocket);
        return;
    }
    if (s->iDataLength == 0) {
        if (!s->bTextDone)
            _HttpLoadFileChunk(s, s->iBufferSize);
        if (s->iDataLength > 0) {
            s->dwDeadline = http_now() + http_slot_seconds();
        } else {
            s->bTextDone = 1;
            if (!s->bSubstitute || s->iExpansionLeft <= 0) {
                http_answer_done(s);
                return;
            }
            const int n = s->iExpansionLeft < s->iBufferSize ? s->iExpansionLeft : s->iBufferSize;
            // Carriage returns are white space in HTML and in scripts, so they fill the length
            // without showing.
            memset(s->pucData, '\r', size_t(n));
            s->iDataLength = n;
            s->iExpansionLeft -= n;
            http_trace("Sending %d expansion filler bytes\r\n", n);
        }
    }
    const int sent = _HttpSafeSend(s->iSocket, s->pucData, u32(s->iDataLength), 0);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        _HttpCloseSocket(s);
        return;
    }
    // The unsent rest moves to the front, where the next call starts: 2,048 held and 1,500 sent
    // leaves 548.
    memmove(s->pucData, s->pucData + sent, size_t(s->iDataLength - sent));
    s->iDataLength -= sent;
    http_trace("Http sent %d bytes of file on socket %d\r\n", sent, s->iSocket);
}

// iDataLength stays the length of the page, and iBufferSize counts what has gone out, from the
// moment the header is sent.
void _HttpSendRawDataChunk(HttpSocket *s)
{
    if (!s->bHeaderSent) {
        char header[512];
        const int hl = http_build_header(header, sizeof header, u32(s->iDataLength), s->eFileType,
                                         s->bSetCookie ? http_login_cookie() : "");
        const int sent = hl > 0 ? _HttpSafeSend(s->iSocket, header, u32(hl), 0) : -1;
        if (sent != hl) {
            _HttpCloseSocket(s);
            return;
        }
        s->bHeaderSent = 1;
        s->iBufferSize = 0;   // bytes of the page already sent
        return;
    }
    const int left = s->iDataLength - s->iBufferSize;
    if (left <= 0) {
        http_answer_done(s);
        return;
    }
    const int sent = _HttpSafeSend(s->iSocket, s->pucData + s->iBufferSize, u32(left), 0);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        _HttpCloseSocket(s);
        return;
    }
    s->iBufferSize += sent;
    s->dwDeadline = http_now() + http_slot_seconds();
    if (s->iBufferSize >= s->iDataLength)
        http_answer_done(s);
}

// Replaces $$name$$ in place and returns the length of the result; consumed tells how much of the
// input it stands for. In "Hi $$N$$!", 9 bytes, the marks are at 3 and 6 and the token is 5 long;
// a value of 8 bytes gives 12, and the scan goes on at 11.
int _HttpSubstVariables(char *text, int length, int max_length, int *consumed, int growth_max)
{
    text[length] = 0;
    if (!http_subst_cb()) {
        *consumed = length;
        return length;
    }
    int len = length;
    int pos = 0, stop = len, growth = 0;
    bool scanned_to_end = true;
    while (pos < len) {
        char *open = static_cast<char *>(memmem(text + pos, size_t(len - pos), "$$", 2));
        if (!open)
            break;
        const int o = int(open - text);
        char *close = static_cast<char *>(memmem(text + o + 2, size_t(len - o - 2), "$$", 2));
        // The closing marks may be in the next piece, so the text stops ahead of the opening ones
        // and _HttpLoadFileChunk reads them again.
        if (!close) {
            http_trace("No matching $$ found (partial=%.40s)\r\n", open);
            stop = o;
            scanned_to_end = false;
            break;
        }
        const int c = int(close - text);
        const int name_len = c - o - 2;
        const int tok_len = name_len + 4;
        char name[HTTP_VALUE_MAX];
        HttpSubstVar var{};
        int r = -1;
        // A name too long for the buffer counts as a failed lookup. Such a token stays in the text
        // as it is, and the scan goes on behind its closing marks.
        if (name_len < int(sizeof name)) {
            memcpy(name, text + o + 2, size_t(name_len));
            name[name_len] = 0;
            var.pcName = name;
            r = http_subst_cb()(&var);
        }
        if (r < 0) {
            http_trace("Variable lookup for %.*s failed\r\n", name_len, text + o + 2);
            pos = c + 2;
            continue;
        }
        var.acValue[sizeof var.acValue - 1] = 0;
        // With a 5-byte token and 2 bytes of reserve left, at most 7 bytes of the value stay. A
        // value shorter than its token lowers growth and gives bytes back.
        int vlen = int(strlen(var.acValue));
        // The page's reserve is fixed: a value that would pass it is cut.
        if (vlen - tok_len > growth_max - growth)
            vlen = tok_len + (growth_max - growth) > 0 ? tok_len + (growth_max - growth) : 0;
        // The result must stay below max_length, which leaves a byte for the closing zero. A token
        // that does not fit is left unconsumed, for the next piece of a file.
        if (len - tok_len + vlen >= max_length) {
            http_trace("Exceeded buffer length\r\n");
            stop = o;
            scanned_to_end = false;
            break;
        }
        http_trace("Http subst [%s] = [%.*s]\r\n", name, vlen, var.acValue);
        memmove(text + o + vlen, text + o + tok_len, size_t(len - o - tok_len));
        memcpy(text + o, var.acValue, size_t(vlen));
        len += vlen - tok_len;
        growth += vlen - tok_len;
        // The scan goes on after the value: nothing inside it is expanded.
        pos = o + vlen;
    }
    if (scanned_to_end) {
        stop = len;
        // A last $ may be the first half of a pair split between two reads, so it is left over.
        // The test against pos exempts a $ that ends an inserted value or a kept token.
        if (len >= 1 && len - 1 >= pos && text[len - 1] == '$') {
            http_trace("Last char maybe a single $\r\n");
            stop = len - 1;
        }
    }
    // Bytes from stop on are untouched input, so the used part is length less tail. With 7 bytes
    // gained, 1,536 become 1,543; stopping at 1,503 leaves 40, and 1,496 are used.
    const int tail = len - stop;
    *consumed = length - tail;
    text[stop] = 0;
    http_trace("_HttpSubst in=%d, out=%d, used=%d\r\n", length, stop, *consumed);
    return stop;
}

// Answers with a page that refreshes to target, not with a 3xx status. target must not point into
// s->pucData, which is freed before target is read.
void _HttpRedirect(HttpSocket *s, const char *target)
{
    free(s->pucData);
    s->pucData = nullptr;
    constexpr int size = 619;
    char *page = static_cast<char *>(calloc(1, size));
    if (!page) {
        _HttpCloseSocket(s);
        return;
    }
    std::string esc;
    // Escaping keeps the target inside the quoted attribute. The limit is tested before each
    // character, so esc ends at 405 bytes at most, 399 plus the 6 of an escaped quote, and with
    // 105 fixed bytes fits in 619.
    for (const char *p = target; *p && esc.size() < 400; ++p) {
        switch (*p) {
        case '"': esc += "&quot;"; break;
        case '<': esc += "&lt;"; break;
        case '>': esc += "&gt;"; break;
        case '&': esc += "&amp;"; break;
        default: esc += *p;
        }
    }
    int len = snprintf(page, size,
                       "<html><head>\r\n<meta http-equiv=\"refresh\" content=\"0; URL=%s\">\r\n"
                       "<title></title></head><body></body></html>\r\n",
                       esc.c_str());
    if (len < 0 || len >= size)
        len = int(strlen(page));
    // The header is built after the expansion here, so no reserve applies and only the buffer
    // limits growth. Half of INT_MAX leaves room for the sums made with it.
    if (_HttpCheckAuthentication(s)) {
        int consumed = 0;
        len = _HttpSubstVariables(page, len, size - 1, &consumed, INT_MAX / 2);
    }
    http_trace("Http redirection to file %s on socket %d\r\n", target, s->iSocket);
    s->pucData = reinterpret_cast<u8 *>(page);
    s->iDataLength = len;
    s->bRawDataSend = 1;
    s->bHeaderSent = 0;
    s->eFileType = HTTP_FT_HTM;
    start_sending(s);
}

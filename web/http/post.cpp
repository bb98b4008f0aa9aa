// Form posts and file uploads: url-encoded forms go to the post callback;
// a multipart upload passes through a fixed 2,000-byte window and reaches
// the upload callback in pieces of 1,024 bytes.
#include "web/http/http.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "channel/admin/webpages.h"
#include "runtime/print.h"
#include "web/engine.h"
#include "web/web.h"

static i32 g_iContentLength;

i32 http_content_length() { return g_iContentLength; }

namespace {

// Matched byte for byte. It ends in name=, so the search for name= in scan_part_header hits the
// field's own name before the same letters inside filename=.
const char k_disposition[] = "Content-Disposition: form-data; name=";

// Uses memmem because posted data may hold zero bytes, where a string search would stop.
const char *find(const char *hay, int len, const char *needle)
{
    if (len <= 0)
        return nullptr;
    return static_cast<const char *>(memmem(hay, size_t(len), needle, strlen(needle)));
}

// The text in double quotes after key within [from, end); null when absent.
char *quoted_after(const char *from, const char *end, const char *key)
{
    const char *k = find(from, int(end - from), key);
    if (!k)
        return nullptr;
    // The quote must follow the key at once, so filename=a.rom without quotes gives null. Nothing
    // is unescaped: the text ends at the next quote.
    const char *q = k + strlen(key);
    if (q >= end || *q != '"')
        return nullptr;
    ++q;
    const char *e = static_cast<const char *>(memchr(q, '"', size_t(end - q)));
    if (!e)
        return nullptr;
    return strndup(q, size_t(e - q));
}

bool voice_type(u32 t)
{
    return (t >= 1 && t <= 6) || (t >= 11 && t <= 16) || (t >= 31 && t <= 36) || (t >= 41 && t <= 46);
}

// Takes ownership of both strings in either case: a full table frees them at once, otherwise
// http_free_post_vars does so later. Callers must finish with name and value before the call.
void add_var(HttpPostVars *v, char *name, char *value)
{
    if (v->iCount >= HTTP_MAX_POST_VARS) {
        free(name);
        free(value);
        return;
    }
    v->axVars[v->iCount].pcName = name;
    v->axVars[v->iCount].pcValue = value;
    ++v->iCount;
}

// Clearing the pointer matters as much as the frees: it is the sign that a multipart POST is
// running, and scan_window stops once it is null. A second call does nothing.
void end_multipart(HttpSocket *s)
{
    if (HttpMultipartInfo *m = s->pxMultipartInfo) {
        http_free_post_vars(&m->xPostVars);
        free(m->pcUploadFileName);
        free(m);
        s->pxMultipartInfo = nullptr;
    }
}

// Flag 1 marks the first piece and 2 the last, so a small file that goes out in one call carries
// 3. Kind and type come from the ORZPT_UPLOAD field and are 0 without it.
int call_upload(HttpSocket *s, u8 flags, const u8 *data, u32 length)
{
    HttpMultipartInfo *m = s->pxMultipartInfo;
    // Only a change from 0 to 1 during the callback marks this socket as downloading; a flag
    // already set before the call does not.
    const u8 before = g_bDownloading;
    set_download_source(s);
    const int r = http_file_upload_cb()(m->dwUploadKind, m->dwUploadType, m->pcUploadFileName, flags, data,
                                  length);
    set_download_source(nullptr);
    if (before == 0 && g_bDownloading == 1)
        s->bDownloading = 1;
    return r;
}

// A failed upload: the page for the callback's result.
void upload_failed(HttpSocket *s, int result)
{
    const u32 type = s->pxMultipartInfo->dwUploadType;
    u8 *page = nullptr;
    int len;
    // Results of the callback, except that scan_file_part passes -1 itself for a refused name.
    // Success is 1 and is handled in upload_done; a value with no branch of its own gets the
    // general page.
    if (result == -1) {
        http_trace("File Upload Fail (file name error)\r\n");
        if (type >= 11 && type <= 16)
            len = make_ind_pt_up_filename_fail(&page);
        else if (type >= 41 && type <= 46)
            len = make_ind_sg_up_filename_fail(&page);
        else
            len = make_pt_sg_up_filename_fail(&page);
    } else if (result == 2 || result == 3) {
        http_trace(result == 2 ? "File Upload Fail (not enough space in NF1 and NF2 or /home/http)\r\n"
                               : "File Upload Fail (not enough space in /home/http)\r\n");
        len = make_mem_fail_msg(&page);
    } else if (result == 4) {
        http_trace("File Upload Fail (wrong file format)\r\n");
        len = make_wrong_filfmt_msg(&page);
    } else {
        http_trace("File Upload Fail\r\n");
        len = make_upload_fail_msg(&page);
    }
    end_multipart(s);
    _HttpReceiveDummydata(s);
    if (!page) {
        _HttpCloseSocket(s);
        return;
    }
    http_send_raw_page(s, page, len);
}

void upload_done(HttpSocket *s, int result)
{
    HttpMultipartInfo *m = s->pxMultipartInfo;
    http_trace("Multipart file POST on socket %d complete\r\n", s->iSocket);
    if (result != 1) {
        upload_failed(s, result);
        return;
    }
    http_trace("File Upload Success\r\n");
    snprintf(m->acResultPage, sizeof m->acResultPage, "%s",
             voice_type(m->dwUploadType) ? "upsuccess_no_reset.htm" : "upsuccess.htm");
    _HttpReceiveDummydata(s);
    char page[sizeof m->acResultPage];
    memcpy(page, m->acResultPage, sizeof page);
    HttpPostVars *vars = &m->xPostVars;
    // With a page name given, the post callback is skipped: fields sent beside the file are freed
    // by end_multipart without reaching it.
    _HttpNotifyPostVars(s, vars, page);
    end_multipart(s);
    http_trace("Send [upsuccess] on socket [%d] complete!\r\n", s->iSocket);
}

// Cuts the first n bytes off the window.
void window_drop(HttpSocket *s, int n)
{
    HttpMultipartInfo *m = s->pxMultipartInfo;
    // n must not exceed iWriteLocation. Dropping 1,024 of 2,000 bytes moves 976 to the front and
    // clears the space behind them.
    memmove(s->pucData, s->pucData + n, size_t(m->iWriteLocation - n));
    m->iWriteLocation -= n;
    memset(s->pucData + m->iWriteLocation, 0, size_t(HTTP_MULTIPART_WINDOW - m->iWriteLocation));
}

// Sends a peer that may not post to the password page, applying nothing.
void refuse_post(HttpSocket *s)
{
    end_multipart(s);
    _HttpReceiveDummydata(s);
    _HttpNotifyPostVars(s, nullptr, g_chPasswordPage);
}

// What a step of the window scan leaves: more to scan, or wait for bytes
// (or the POST has ended).
enum class Scan { more, stop };

// No boundary in the window: a full window of an upload goes to the
// upload in one piece; anything else waits for more bytes.
Scan scan_no_boundary(HttpSocket *s)
{
    HttpMultipartInfo *m = s->pxMultipartInfo;
    if (m->iWriteLocation < HTTP_MULTIPART_WINDOW)
        return Scan::stop;
    // With no upload running, the window holds form text still without a boundary, and a full one
    // has no room for the bytes that could complete it.
    if (!m->pcUploadFileName) {
        _HttpCloseSocket(s);
        return Scan::stop;
    }
    // Only 1,024 of the 2,000 bytes go out. The 976 kept mean that a boundary cut off at the
    // window's end is not sent as data, provided it is shorter than that.
    call_upload(s, m->ucUploadFlags, s->pucData, HTTP_UPLOAD_PIECE);
    // If the state went away during the callback, m points to freed memory, so s is asked before m
    // is used again.
    if (!s->pxMultipartInfo)
        return Scan::stop;
    m->ucUploadFlags = 0;
    window_drop(s, HTTP_UPLOAD_PIECE);
    return Scan::more;
}

// A file part's header: the upload starts with its plain name.
Scan scan_file_part(HttpSocket *s, char *name, char *value, int body_at)
{
    HttpMultipartInfo *m = s->pxMultipartInfo;
    // Only a plain name of one component is written anywhere.
    char part[65];
    if (!http_upload_name(value, part, sizeof part)) {
        free(name);
        free(value);
        m->pcUploadFileName = nullptr;
        upload_failed(s, -1);
        return Scan::stop;
    }
    if (strcmp(name, "uploadfile") == 0)
        snprintf(s->acTempFileName, sizeof s->acTempFileName, "/home/http/%s", part);
    // The upload callback gets the name part alone, never a path.
    m->pcUploadFileName = strdup(part);
    add_var(&m->xPostVars, name, value);
    if (!m->pcUploadFileName) {
        _HttpCloseSocket(s);
        return Scan::stop;
    }
    // The next piece is the first. From here on the window holds file data, which scan_window
    // knows by pcUploadFileName being set.
    m->ucUploadFlags = 1;
    window_drop(s, body_at);
    return Scan::more;
}

// A variable's part, taken whole; the closing boundary after it ends the POST.
Scan scan_value_part(HttpSocket *s, char *name, char *value, int end_at)
{
    HttpMultipartInfo *m = s->pxMultipartInfo;
    // Kind and type travel with the file's pieces, so this field has to come before the file.
    if (strcmp(name, "ORZPT_UPLOAD") == 0) {
        m->dwUploadKind = 1;
        m->dwUploadType = u32(strtoul(value, nullptr, 10));
        http_trace("########## [%s][%s][%s][%s] ##########\r\n", name, value, name, value);
    }
    add_var(&m->xPostVars, name, value);
    // end_at is the CRLF behind the value. It stays in the window because the boundary search
    // needs a CRLF ahead of the next boundary.
    window_drop(s, end_at);
    const int blen = int(strlen(m->acBoundary));
    if (m->iWriteLocation < 2 + blen + 2)
        return Scan::stop;
    if (memcmp(s->pucData + 2, m->acBoundary, size_t(blen)) != 0 || memcmp(s->pucData + 2 + blen, "--", 2) != 0)
        return Scan::more;
    // The strings move to vars by plain copy. Zeroing the original keeps end_multipart from
    // freeing them, so they live through the callback and are freed once after it.
    HttpPostVars vars = m->xPostVars;
    memset(&m->xPostVars, 0, sizeof m->xPostVars);
    end_multipart(s);
    _HttpReceiveDummydata(s);
    _HttpNotifyPostVars(s, &vars, nullptr);
    http_free_post_vars(&vars);
    http_trace("Multipart POST on socket %d complete!\r\n", s->iSocket);
    return Scan::stop;
}

// Waits for more of a part header; a full window that still lacks it ends the connection.
Scan scan_wait_header(HttpSocket *s, bool for_value)
{
    http_trace(for_value ? "Waiting for multipart variable value on socket %d\r\n"
                         : "Waiting for multipart header description on socket %d\r\n",
               s->iSocket);
    // Boundary, header and value must fit in 2,000 bytes together; a full window cannot take the
    // missing rest.
    if (s->pxMultipartInfo->iWriteLocation >= HTTP_MULTIPART_WINDOW)
        _HttpCloseSocket(s);
    return Scan::stop;
}

// A part header: boundary, its lines, an empty line; then a variable's
// value up to its line end, or a file's data.
Scan scan_part_header(HttpSocket *s)
{
    HttpMultipartInfo *m = s->pxMultipartInfo;
    char *w = reinterpret_cast<char *>(s->pucData);
    const int held = m->iWriteLocation;
    const char *disp = find(w, held, k_disposition);
    const char *hend = disp ? find(disp, int(w + held - disp), "\r\n\r\n") : nullptr;
    if (!disp || !hend)
        return scan_wait_header(s, false);
    const char *body = hend + 4;
    // Searched only up to the empty line, so a value that contains filename= does not turn its
    // field into a file.
    const char *fname = find(disp, int(hend - disp), "filename=");
    const char *vend = nullptr;
    if (!fname) {
        // The value ends at the first CRLF, and until that has arrived its length is unknown.
        vend = find(body, int(w + held - body), "\r\n");
        if (!vend)
            return scan_wait_header(s, true);
    }
    // Checked for each part, before its name and value are stored or reach a callback.
    if (!_HttpCheckAuthentication(s)) {
        http_trace("_HttpCheckAuthentication(phsSocket) == FALSE\r\n");
        refuse_post(s);
        http_trace("Multipart POST on socket %d complete!\r\n", s->iSocket);
        return Scan::stop;
    }
    char *name = quoted_after(disp, hend, "name=");
    if (!name)
        name = strdup("");
    char *value = fname ? quoted_after(disp, hend, "filename=") : strndup(body, size_t(vend - body));
    if (!value)
        value = strdup("");
    if (!name || !value) {
        free(name);
        free(value);
        _HttpCloseSocket(s);
        return Scan::stop;
    }
    http_trace("Http multipart POST var %d [%s]=[%s]\r\n", m->xPostVars.iCount, name, value);
    if (fname)
        return scan_file_part(s, name, value, int(body - w));
    return scan_value_part(s, name, value, int(vend - w));
}

// Works through what the window holds; returns when it needs more bytes or
// the POST has ended.
void scan_window(HttpSocket *s)
{
    while (s->pxMultipartInfo) {
        HttpMultipartInfo *m = s->pxMultipartInfo;
        char *w = reinterpret_cast<char *>(s->pucData);
        const char *b = _HttpFindMultipartBoundary(w, m->iWriteLocation, m->acBoundary);
        Scan next;
        if (!b) {
            next = scan_no_boundary(s);
        } else if (m->pcUploadFileName) {
            // The last piece is all that lies ahead of the boundary and can exceed 1,024 bytes: a
            // boundary at 1,500 gives 1,500. An empty file gives 0.
            const int r = call_upload(s, m->ucUploadFlags | 2, s->pucData, u32(b - w));
            upload_done(s, r);
            next = Scan::stop;
        } else {
            next = scan_part_header(s);
        }
        if (next == Scan::stop)
            return;
    }
}

// Swaps the request buffer for the multipart window. False leaves the socket unchanged while the
// request header is incomplete; true means the POST was taken up or the connection closed.
bool start_multipart(HttpSocket *s, const char *text)
{
    const char *hend = strstr(text, "\r\n\r\n");
    if (!hend) {
        http_trace("Http multipart POST on socket %d waiting for additional header info\r\n", s->iSocket);
        return false;
    }
    http_trace("Http multipart POST received on socket %d\r\n", s->iSocket);
    const char *bp = _HttpStrStrNoCase(text, "boundary=");
    if (!bp || bp > hend) {
        http_trace("Error! Http multipart POST header recvd on socket %d does not contain a boundary value\r\n",
                   s->iSocket);
        _HttpCloseSocket(s);
        return true;
    }
    bp += 9;
    size_t bl = 0;
    while (bp[bl] && !isspace(static_cast<unsigned char>(bp[bl])))
        ++bl;
    if (bl == 0 || bl > size_t(HTTP_BOUNDARY_MAX)) {
        _HttpCloseSocket(s);
        return true;
    }
    auto *m = static_cast<HttpMultipartInfo *>(calloc(1, sizeof(HttpMultipartInfo)));
    u8 *win = static_cast<u8 *>(malloc(HTTP_MULTIPART_WINDOW + 1));
    if (!m || !win) {
        free(m);
        free(win);
        _HttpCloseSocket(s);
        return true;
    }
    // Boundaries in the body carry two extra dashes in front, so "abc" is stored as "--abc".
    // calloc has supplied the closing zero.
    memcpy(m->acBoundary, "--", 2);
    memcpy(m->acBoundary + 2, bp, bl);
    // Keeps the last CRLF of the header, so that the first boundary has one ahead of it like the
    // later ones. With hend at offset 300 the copy starts at 302.
    const int from = int(hend - text) + 2;
    const int n = s->iDataLength - from;
    memcpy(win, s->pucData + from, size_t(n));
    memset(win + n, 0, size_t(HTTP_MULTIPART_WINDOW + 1 - n));
    // text, bp and hend point into this buffer and are dead from here on; what is needed of it has
    // been copied.
    free(s->pucData);
    s->pucData = win;
    s->iBufferSize = HTTP_MULTIPART_WINDOW;
    s->iDataLength = 0;
    m->iWriteLocation = n;
    s->pxMultipartInfo = m;
    scan_window(s);
    return true;
}

}

// Frees the strings, not the structure. With the count back at 0, a second call frees nothing.
void http_free_post_vars(HttpPostVars *v)
{
    if (!v)
        return;
    for (int i = 0; i < v->iCount; ++i) {
        free(v->axVars[i].pcName);
        free(v->axVars[i].pcValue);
        v->axVars[i] = {};
    }
    v->iCount = 0;
}

// Returns with the received bytes left in place while the header or a url-encoded body is
// incomplete.
void _HttpProcessPost(HttpSocket *s)
{
    char *text = reinterpret_cast<char *>(s->pucData);
    text[s->iDataLength] = 0;
    const char *cl = _HttpStrStrNoCase(text, "Content-Length:");
    if (!cl)
        return;
    const long n = strtol(cl + 15, nullptr, 10);
    if (n <= 0 || n > 0x7FFFFFFFL)
        return;
    g_iContentLength = i32(n - 15);
    if (!s->pxMultipartInfo && _HttpStrStrNoCase(text, "multipart/form-data")) {
        if (s->bForeignOrigin) {
            if (strstr(text, "\r\n\r\n"))
                refuse_post(s);
            return;
        }
        start_multipart(s, text);
        return;
    }
    const char *hend = strstr(text, "\r\n\r\n");
    if (!hend)
        return;
    const int offset = int(hend - text) + 4;
    const int have = s->iDataLength - offset;
    if (have < n) {
        http_trace("Http POST on socket %d waiting for additional data (%d of %ld recvd)\r\n", s->iSocket,
                   have, n);
        return;
    }
    if (s->bForeignOrigin) {
        refuse_post(s);
        return;
    }
    _HttpProcessPostVars(s, offset, int(n));
}

void _HttpProcessMultipartPost(HttpSocket *s)
{
    HttpMultipartInfo *m = s->pxMultipartInfo;
    // Receiving no more than the free room keeps the spare zero byte behind the window intact. A
    // full window goes straight to the scan.
    const int room = HTTP_MULTIPART_WINDOW - m->iWriteLocation;
    if (room > 0) {
        const ssize_t n = recv(s->iSocket, s->pucData + m->iWriteLocation, size_t(room), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            http_trace("Socket closed by peer\r\n");
            _HttpCloseSocket(s);
            return;
        }
        if (n == 0) {
            // The peer ended its side before the POST did.
            _HttpCloseSocket(s);
            return;
        }
        m->iWriteLocation += int(n);
        // Moves only when bytes arrived, so a silent peer runs into the deadline.
        s->dwDeadline = http_now() + http_slot_seconds();
    }
    scan_window(s);
}

// text[0] is the percent sign. %41 gives 4 * 16 + 1 = 65; a character that is no hex digit ends
// the number, so %4G gives 4.
u8 _HttpDecodeCharacter(const char *text)
{
    u8 v = 0;
    for (int i = 1; i <= 2; ++i) {
        const char c = text[i];
        if (!isxdigit(static_cast<unsigned char>(c)))
            break;
        v = u8(v * 16 + (isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10)));
    }
    return v;
}

// Works in place, since the result is never longer than the input.
void _HttpDecodeString(char *text)
{
    char *o = text;
    for (char *p = text; *p; ++p) {
        if (*p == '+') {
            *o++ = ' ';
        } else if (*p == '%') {
            // An escape cut off by the end of the text ends the result: "50%" becomes "50".
            if (!p[1] || !p[2])
                break;
            *o++ = char(_HttpDecodeCharacter(p));
            p += 2;
        } else {
            *o++ = *p;
        }
    }
    *o = 0;
}

// Splits pairs at = and & in a copy. "a=1+2&.b=%41" gives a as "1 2" and .b as "A"; names are not
// decoded. Without a login only names with a leading dot reach the callback.
void _HttpProcessPostVars(HttpSocket *s, int offset, int length)
{
    const u8 authenticated = _HttpCheckAuthentication(s);
    char *body = strndup(reinterpret_cast<char *>(s->pucData) + offset, size_t(length));
    if (!body) {
        _HttpCloseSocket(s);
        return;
    }
    HttpPostVars vars{};
    int names = 0;
    char *p = body;
    while (names < HTTP_MAX_POST_VARS) {
        char *eq = strchr(p, '=');
        if (!eq)
            break;
        *eq = 0;
        char *value = eq + 1;
        char *amp = strchr(value, '&');
        if (amp)
            *amp = 0;
        ++names;
        if (!authenticated && p[0] != '.') {
            http_trace("Http POST var [%s]=[%s] skipped - not authenticated\r\n", p, value);
        } else {
            _HttpDecodeString(value);
            add_var(&vars, strdup(p), strdup(value));
        }
        if (!amp)
            break;
        p = amp + 1;
    }
    free(body);
    _HttpNotifyPostVars(s, &vars, nullptr);
    http_free_post_vars(&vars);
}

// A page from the caller takes the place of the callback; with neither page nor variables the
// browser is sent to /.
void _HttpNotifyPostVars(HttpSocket *s, HttpPostVars *vars, const char *page)
{
    char next[HTTP_VALUE_MAX] = {};
    if (page) {
        snprintf(next, sizeof next, "%s", page);
    } else if (vars && vars->iCount > 0) {
        vars->acNextPage[0] = 0;
        const int r = http_post_cb()(s, vars);
        in_addr a{htonl(s->dwPeerAddr)};
        switch (r) {
        case 1:
            http_login(s);
            break;
        case 2:
            http_logout();
            http_trace("Http authentication fail! (%s NOT authenticated)\r\n", inet_ntoa(a));
            break;
        case 3:
            http_set_auth_on(1);
            http_trace("Http authentication on\r\n");
            break;
        case 4:
            http_set_auth_on(0);
            http_trace("Http authentication off\r\n");
            break;
        case 5:
            // No redirect for 5: with raw data off, the answer is read from iFileHandle, which
            // nothing here opens. _HttpSendFileChunk closes the connection if the handle is
            // negative.
            free(s->pucData);
            s->pucData = nullptr;
            s->eFileType = HTTP_FT_HTM;
            s->bRawDataSend = 0;
            s->bHeaderSent = 0;
            s->bSubstitute = 0;
            s->hssState = HTTPSOCKETSTATE_SENDING;
            s->dwDeadline = http_now() + http_slot_seconds();
            return;
        default:
            break;
        }
        vars->acNextPage[sizeof vars->acNextPage - 1] = 0;
        snprintf(next, sizeof next, "%s", vars->acNextPage);
    }
    _HttpRedirect(s, next[0] ? next : "/");
}

// Returns the CRLF ahead of the boundary, so the bytes before it belong to the part. With 2,000
// bytes held and a boundary of 40, the last start tried is 1,958.
const char *_HttpFindMultipartBoundary(const char *buffer, int length, const char *boundary)
{
    const int bl = int(strlen(boundary));
    for (int i = 0; i + 2 + bl <= length; ++i)
        if (buffer[i] == '\r' && buffer[i + 1] == '\n' && memcmp(buffer + i + 2, boundary, size_t(bl)) == 0)
            return buffer + i;
    return nullptr;
}

// The web management server: one thread serving the pages of /home/http on
// TCP port 80, page variables, form posts and file uploads, and the login
// window of the administrator.
#pragma once
#include "board/types.h"

#include <pthread.h>

enum HttpSocketState {
    HTTPSOCKETSTATE_NOTINUSE = 0,
    HTTPSOCKETSTATE_LISTENING = 1,
    HTTPSOCKETSTATE_SENDING = 2,
    HTTPSOCKETSTATE_RECEIVING = 3,
};

inline constexpr int HTTP_MAX_SOCKETS = 4;          // slot 0 listens
inline constexpr int HTTP_BACKLOG = 16;
inline constexpr int HTTP_YIELD_GRACE_MS = 100;     // a new peer's time to send before it may yield
inline constexpr int HTTP_READ_CHUNK = 200;
inline constexpr int HTTP_MAX_REQUEST = 2000;
inline constexpr int HTTP_SEND_CHUNK = 2048;
inline constexpr int HTTP_EXPANSION = 512;
inline constexpr int HTTP_VALUE_MAX = 200;
inline constexpr int HTTP_MAX_NAME = 127;           // a requested name
inline constexpr int HTTP_MAX_WAV_BASE = 55;        // base name of a .wav request
inline constexpr int HTTP_MULTIPART_WINDOW = 2000;
inline constexpr int HTTP_UPLOAD_PIECE = 1024;
inline constexpr int HTTP_MAX_POST_VARS = 50;
inline constexpr int HTTP_BOUNDARY_MAX = 77;
inline constexpr int HTTP_SG_LIST_SIZE = 20480;
inline constexpr int HTTP_TOKEN_BYTES = 16;         // login cookie: 128 random bits

enum HttpFileType {
    HTTP_FT_HTM = 0, HTTP_FT_GIF, HTTP_FT_JPG, HTTP_FT_PNG,
    HTTP_FT_JS, HTTP_FT_CSS, HTTP_FT_WAV, HTTP_FT_ROM,
};

struct HttpPostVar {
    char *pcName;
    char *pcValue;
};

struct HttpPostVars {
    HttpPostVar axVars[HTTP_MAX_POST_VARS];
    i32 iCount;
    char acNextPage[HTTP_VALUE_MAX];
};

struct HttpMultipartInfo {
    char acBoundary[80];       // "--" and the request's boundary value
    u8 ucUploadFlags;          // bit 0 first piece, bit 1 last piece
    i32 iWriteLocation;        // bytes held in the window
    HttpPostVars xPostVars;
    char *pcUploadFileName;    // the open file part's name, or null
    char acResultPage[128];
    u32 dwUploadKind;          // 0 image, 1 voice file
    u32 dwUploadType;
};

struct HttpSocket {
    i32 iSocket;
    HttpSocketState hssState;
    u32 dwDeadline;            // monotonic second
    u8 *pucData;
    i32 iDataLength;
    i32 iBufferSize;
    i32 iExpansionLeft;
    i32 iFileHandle;
    i32 eFileType;
    u8 bSubstitute;
    u8 bHeaderSent;
    u8 bRawDataSend;
    HttpMultipartInfo *pxMultipartInfo;
    u8 bDownloading;
    u8 bWavHeaderSent;
    i32 iWavDataLength;
    char acTempFileName[128];
    // What the request header said, read once it has ended.
    u8 bHeaderDone;            // the request header has been read whole
    u8 bCookieValid;           // it carried the current login cookie
    u8 bForeignOrigin;         // its Origin/Referer names another host
    u8 bSetCookie;             // the answer's header sets the login cookie
    u8 bTextDone;              // a substituted file's text has ended
    i32 iDrainLeft;            // reads left for draining the request, -1 none
    u8 bLinger;                // answer sent; reading the rest before the close
    u8 bPeerEof;               // the peer ended its side
    u32 dwPeerAddr;            // IPv4, host order
    u64 qwAcceptMs;            // accepted at (monotonic ms): the oldest waiting request yields first
};

struct HttpSubstVar {
    const char *pcName;
    char acValue[HTTP_VALUE_MAX];
};

using HttpSubstCb = int (*)(HttpSubstVar *var);
using HttpPostCb = int (*)(HttpSocket *slot, HttpPostVars *vars);
using HttpFileUploadCb = int (*)(u32 kind, u32 type, const char *file_name, u8 flags,
                                 const u8 *data, u32 length);

// The callbacks now set (the web server's thread calls them).
HttpSubstCb http_subst_cb();
HttpPostCb http_post_cb();
HttpFileUploadCb http_file_upload_cb();
// The log-in is asked for (set from the stored password, the password
// page and the console; read by the web server's thread).
u8 http_auth_on();
void http_set_auth_on(u8 on);
// The peer logged in, 0 none; forgetting it ends the log-in.
u32 http_authenticated_node();
void http_forget_login();
extern const char g_chDefaultPage[];
extern const char g_chPasswordPage[];
// The fault log page's template as loaded last (empty when none).
const char *http_log_template();
// The length the upload now posted announced for its file.
i32 http_content_length();

// Server life.
u32 HttpWebserverStart();
int HttpWebserverShutdown();
u32 HttpSetRcvBufSize(u32 size);
HttpSubstCb HttpSubstRegister(HttpSubstCb fn);
HttpPostCb HttpPostRegister(HttpPostCb fn);
HttpFileUploadCb HttpFileUploadRegister(HttpFileUploadCb fn);

// The slot deadline (5 s) and the login window (300 s); the bench may
// shorten them (VMB_HTTP_DEADLINE_S, VMB_HTTP_AUTH_S).
u32 http_slot_seconds();
u32 http_auth_seconds();
u32 http_now();   // monotonic seconds

// File names.
u8 _HttpFileNameCompare(const char *name, const char *mask);
u8 _HttpFileFind(const char *dir, const char *mask, char *found);
u8 _HttpMaskFileDelete(const char *mask);
int _HttpLoadFile(const char *name);
u8 _HttpGetFileName(const char *path, char *name);
const char *_HttpStrStrNoCase(const char *text, const char *pattern);
// A requested page name (after the leading '/'): one path component.
bool http_request_name_ok(const char *name);
// An uploaded file's name part: [A-Za-z0-9._-]{1,64}, not starting with '.'.
bool http_upload_name_ok(const char *name);
// The name part of an uploaded path, split at '/' and '\\'; false when it
// does not pass http_upload_name_ok.
bool http_upload_name(const char *path, char *name, u32 size);

// Slots and requests (server thread only).
int _HttpGetToken(const char *text, int n, const char **start);
void _HttpCloseSocket(HttpSocket *slot);
void _HttpAcceptSocket(HttpSocket *listener, HttpSocket *slot);
void _HttpProcessSocket(HttpSocket *slot, bool readable, bool writable);
void _HttpStartSendFile(HttpSocket *slot, const char *name);
void _HttpSendFileChunk(HttpSocket *slot);
void _HttpSendRawDataChunk(HttpSocket *slot);
int _HttpLoadFileChunk(HttpSocket *slot, int size);
void _HttpRedirect(HttpSocket *slot, const char *target);
void http_send_raw_page(HttpSocket *slot, u8 *page, int length);
// Refuses the request with an error status (its line, e.g. "431 Request
// Header Fields Too Large") and a short page naming it; the rest of the
// request is read and dropped while the answer goes out.
void http_send_status(HttpSocket *slot, const char *status);
// Replaces the "$$name$$" tokens of text (length bytes, buffer of
// max_length bytes) by their values; the output stays below max_length and
// grows by at most growth_max bytes (a value that would pass it is cut).
// *consumed: the input bytes done (the rest is read again). Output length.
int _HttpSubstVariables(char *text, int length, int max_length, int *consumed,
                        int growth_max);
int http_build_header(char *out, u32 size, u32 length, int type, const char *cookie);

// Login.
u8 _HttpCheckAuthentication(HttpSocket *slot);
void http_login(HttpSocket *slot);      // post result 1
void http_logout();
void http_auth_expire(u32 now);
// Reads Host, Origin/Referer and Cookie of a whole request header.
void http_scan_header(HttpSocket *slot, const char *header);
// The Set-Cookie value of the current login ("" when none).
const char *http_login_cookie();

// Posts and uploads.
void _HttpProcessPost(HttpSocket *slot);
void _HttpProcessMultipartPost(HttpSocket *slot);
void _HttpProcessPostVars(HttpSocket *slot, int offset, int length);
void _HttpNotifyPostVars(HttpSocket *slot, HttpPostVars *vars, const char *page);
void _HttpDecodeString(char *text);
u8 _HttpDecodeCharacter(const char *text);
const char *_HttpFindMultipartBoundary(const char *buffer, int length, const char *boundary);
void http_free_post_vars(HttpPostVars *vars);
// Starts draining the rest of a request inside the select loop; the slot
// keeps reading (and discarding) while it sends its answer.
void _HttpReceiveDummydata(HttpSocket *slot);
void http_drain(HttpSocket *slot);
// The answer has gone out: closes the slot, or lingers while draining.
void http_answer_done(HttpSocket *slot);

// The fault-log page template: "%d" and three "%s" in order, "%%"; any
// other '%' is text. Returns the length written (NUL-terminated, cut at size).
int http_fill_log_template(char *out, u32 size, const char *tmpl, int count,
                           const char *s1, const char *s2, const char *s3);

// Default callbacks.
int DefaultWebSubstCallback(HttpSubstVar *var);
int DefaultWebPostCallback(HttpSocket *slot, HttpPostVars *vars);
int DefaultWebFileUploadCallback(u32 kind, u32 type, const char *file_name, u8 flags,
                                 const u8 *data, u32 length);

// Traces of the web server (trace switch TR_WEB).
void http_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

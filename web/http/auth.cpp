// The administrator's login: the peer's address together with a cookie of
// 128 random bits set by the redirect after the right password. The window
// slides with every request that passes and ends at logout.
#include "web/http/http.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

#include "runtime/print.h"

// Keeps one login at a time: a peer address, a random token and the second at which the login
// ends, beside a switch that turns the check off altogether. http_scan_header compares a request's
// cookies with the token and leaves the result in the slot. _HttpCheckAuthentication relies on
// that result, so the scan has to come first. http_login fills the state; logout and expiry both
// clear it through forget().
static u8 g_bAuthenticationOn;
static u32 g_dwAuthenticatedNode;
static u32 g_dwAuthenticationExpirationTime;

namespace {

constexpr char COOKIE_NAME[] = "webauth";
char s_token[HTTP_TOKEN_BYTES * 2 + 1];   // hex; empty while nobody is logged in

void forget()
{
    g_dwAuthenticatedNode = 0;
    memset(s_token, 0, sizeof s_token);
}

// Reports false before s_token is touched, so a failed draw leaves the old token standing until
// the caller clears it.
bool new_token()
{
    u8 raw[HTTP_TOKEN_BYTES];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
    // received.
    while (got < sizeof raw) {
        const ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    // Each pass writes two digits and a NUL that the next pass overwrites; 16 bytes give 32
    // digits, and the last NUL lands in s_token[32], the array's final element.
    for (size_t i = 0; i < sizeof raw; ++i)
        snprintf(s_token + 2 * i, 3, "%02x", raw[i]);
    return true;
}

// The value of header field name (case-insensitive) in a request header,
// copied up to its line end; false when absent.
bool header_value(const char *header, const char *name, char *out, size_t size)
{
    const size_t nl = strlen(name);
    // Starting at the first CRLF skips the request line; an empty line ends the search, so body
    // text is never taken for a field. The first field of that name wins.
    for (const char *line = strstr(header, "\r\n"); line; line = strstr(line, "\r\n")) {
        line += 2;
        if (line[0] == '\r' || !line[0])
            break;
        // The colon test keeps a longer field name that merely begins with name from matching.
        if (strncasecmp(line, name, nl) == 0 && line[nl] == ':') {
            const char *v = line + nl + 1;
            while (*v == ' ' || *v == '\t')
                ++v;
            size_t o = 0;
            // A value longer than the buffer is cut at size - 1 characters, which leaves room for
            // the NUL.
            while (v[o] && v[o] != '\r' && v[o] != '\n' && o + 1 < size) {
                out[o] = v[o];
                ++o;
            }
            while (o > 0 && (out[o - 1] == ' ' || out[o - 1] == '\t'))
                --o;
            out[o] = 0;
            return true;
        }
    }
    return false;
}

// "scheme://host[:port][/...]" to "host[:port]"; false when it has no host.
bool url_host(const char *url, char *out, size_t size)
{
    const char *p = strstr(url, "://");
    if (!p)
        return false;
    p += 3;
    size_t o = 0;
    while (p[o] && p[o] != '/' && p[o] != '?' && p[o] != '#' && o + 1 < size) {
        out[o] = p[o];
        ++o;
    }
    out[o] = 0;
    return o > 0;
}

bool same_text(const char *a, const char *b)
{
    return strcasecmp(a, b) == 0;
}

// Compares in time independent of where the texts differ.
bool token_equal(const char *given, size_t len)
{
    const size_t want = strlen(s_token);
    // After forget() the token is empty; without the zero test a bare "webauth=" would match it
    // while nobody is logged in.
    if (want == 0 || len != want)
        return false;
    u8 diff = 0;
    for (size_t i = 0; i < want; ++i)
        diff |= u8(given[i] ^ s_token[i]);
    return diff == 0;
}

bool cookie_matches(const char *cookies)
{
    const size_t nl = strlen(COOKIE_NAME);
    const char *p = cookies;
    // Walks the "name=value" pairs between semicolons and goes on after a webauth pair that does
    // not match, since a browser may send several cookies of one name.
    while (*p) {
        while (*p == ' ' || *p == ';')
            ++p;
        const char *end = strchr(p, ';');
        const size_t len = end ? size_t(end - p) : strlen(p);
        // len > nl keeps the subtraction below from wrapping. For "webauth=" and 32 digits len is
        // 40, and 40 - 7 - 1 leaves the 32 to compare.
        if (len > nl && strncmp(p, COOKIE_NAME, nl) == 0 && p[nl] == '=' &&
            token_equal(p + nl + 1, len - nl - 1))
            return true;
        if (!end)
            break;
        p = end + 1;
    }
    return false;
}

}

u8 http_auth_on() { return g_bAuthenticationOn; }
void http_set_auth_on(u8 on) { g_bAuthenticationOn = on; }
u32 http_authenticated_node() { return g_dwAuthenticatedNode; }
void http_forget_login() { forget(); }

void http_scan_header(HttpSocket *s, const char *header)
{
    char host[256] = {}, value[1024] = {}, from[256] = {};
    const bool have_host = header_value(header, "Host", host, sizeof host);
    bool named = false;
    // Origin takes precedence and Referer is read only without it. A request with neither is not
    // marked foreign.
    if (header_value(header, "Origin", value, sizeof value))
        named = true;
    else if (header_value(header, "Referer", value, sizeof value))
        named = true;
    s->bForeignOrigin = 0;
    if (named) {
        // An origin that names no host ("null") is foreign as well.
        if (!url_host(value, from, sizeof from) || !have_host || !same_text(from, host))
            s->bForeignOrigin = 1;
    }
    s->bCookieValid = 0;
    // Several Cookie lines may come; each is looked at.
    for (const char *line = strstr(header, "\r\n"); line; line = strstr(line, "\r\n")) {
        line += 2;
        if (line[0] == '\r' || !line[0])
            break;
        if (strncasecmp(line, "Cookie:", 7) == 0) {
            char c[1024];
            size_t o = 0;
            const char *v = line + 7;
            while (*v == ' ')
                ++v;
            while (v[o] && v[o] != '\r' && o + 1 < sizeof c) {
                c[o] = v[o];
                ++o;
            }
            c[o] = 0;
            if (cookie_matches(c))
                s->bCookieValid = 1;
        }
    }
}

u8 _HttpCheckAuthentication(HttpSocket *s)
{
    if (!g_bAuthenticationOn)
        return 1;
    const u32 now = http_now();
    // Expiry runs first, with the same now, so a login that has run out cannot be renewed by the
    // request that finds it so.
    http_auth_expire(now);
    // Address and cookie must both match; node 0 stands for no login and is never accepted.
    if (g_dwAuthenticatedNode != 0 && s->dwPeerAddr == g_dwAuthenticatedNode && s->bCookieValid) {
        g_dwAuthenticationExpirationTime = now + http_auth_seconds();
        return 1;
    }
    http_trace("bAuthenticated=FALSE\r\n");
    return 0;
}

// Checks no password itself; the caller must have done so. A new login replaces the previous one,
// whose cookie stops matching because the token has changed.
void http_login(HttpSocket *s)
{
    if (!new_token()) {
        mt_printf("Http login refused: no random bits\r\n");
        // Without a fresh token any earlier login is ended too, rather than left running.
        forget();
        return;
    }
    g_dwAuthenticatedNode = s->dwPeerAddr;
    g_dwAuthenticationExpirationTime = http_now() + http_auth_seconds();
    // This request arrived before the token existed, so its slot is marked valid by hand;
    // bSetCookie makes the answer carry the new cookie.
    s->bCookieValid = 1;
    s->bSetCookie = 1;
    in_addr a{htonl(s->dwPeerAddr)};
    http_trace("Http authenticated node %s\r\n", inet_ntoa(a));
}

void http_logout()
{
    forget();
}

void http_auth_expire(u32 now)
{
    // The comparison is strict: a login at second 1000 with a 300 s window still passes at 1300
    // and is dropped at 1301. While the check is switched off, nothing expires.
    if (g_bAuthenticationOn && g_dwAuthenticatedNode != 0 && g_dwAuthenticationExpirationTime < now) {
        http_trace("Authentication period timeout. Peer no longer authenticated.\r\n");
        forget();
    }
}

const char *http_login_cookie()
{
    // The text lives in a static buffer, so the pointer is good until the next call rewrites it.
    static char line[96];
    if (!s_token[0])
        return "";
    snprintf(line, sizeof line, "%s=%s; HttpOnly; SameSite=Strict; Path=/", COOKIE_NAME, s_token);
    return line;
}

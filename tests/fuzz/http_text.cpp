// Text helpers of the web server on any input: page-variable substitution
// with its bounds, url decoding, the token scan, name checks, the log-page
// filler and the boundary search.
#include "web/http/http.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The name's length decides: a multiple of 3 is refused, otherwise the value repeats the name as a
// variable, so replaced text looks replaceable again. AB gives $$AB$$$$AB$$, and seven letters
// give an empty value.
int subst(HttpSubstVar *v)
{
    const size_t n = strlen(v->pcName);
    if (n % 3 == 0)
        return -1;
    std::string val;
    for (int i = 0; i < int(n % 7); ++i)
        val += "$$" + std::string(v->pcName) + "$$";
    snprintf(v->acValue, sizeof v->acValue, "%s", val.c_str());
    return 1;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool init = false;
    if (!init) {
        HttpSubstRegister(subst);
        init = true;
    }
    if (size < 2 || size > 4000)
        return 0;
    // Gives limits of 64 to 2,104 bytes and, below, a growth of 0 to 1,020.
    const int max_len = 64 + data[0] * 8;
    const int growth = data[1] * 4;
    const std::string in(reinterpret_cast<const char *>(data) + 2, size - 2);

    if (int(in.size()) < max_len) {
        std::string buf(size_t(max_len) + 1, '\0');
        memcpy(buf.data(), in.data(), in.size());
        int consumed = -1;
        const int out = _HttpSubstVariables(buf.data(), int(in.size()), max_len, &consumed, growth);
        if (out < 0 || out >= max_len || consumed < 0 || consumed > int(in.size()))
            __builtin_trap();
        // Output may exceed the input it used up by no more than growth.
        if (out - consumed > growth)
            __builtin_trap();
        if (buf[size_t(out)] != '\0')
            __builtin_trap();
    }

    std::string z = in;
    z.push_back('\0');
    std::string dec = z;
    _HttpDecodeString(dec.data());
    // Decoding works in place, so the text may shrink, as %41 to A, but not grow.
    if (strlen(dec.c_str()) > strlen(z.c_str()))
        __builtin_trap();

    for (int n = 1; n <= 3; ++n) {
        const char *start = nullptr;
        const int len = _HttpGetToken(z.c_str(), n, &start);
        // A negative length means no token, and start is then not looked at.
        if (len >= 0 && (start < z.c_str() || start + len > z.c_str() + strlen(z.c_str())))
            __builtin_trap();
    }
    // Room for 64 characters and the terminator.
    char name[65];
    if (http_upload_name(z.c_str(), name, sizeof name) &&
        (strchr(name, '/') || strchr(name, '\\') || name[0] == '.' || strlen(name) > 64))
        __builtin_trap();
    if (http_request_name_ok(z.c_str()) && (strchr(z.c_str(), '/') || strstr(z.c_str(), "..")))
        __builtin_trap();

    char page[300];
    const int pl = http_fill_log_template(page, sizeof page, z.c_str(), int(size), "checked", "", "x");
    if (pl < 0 || pl >= int(sizeof page) || page[pl] != '\0')
        __builtin_trap();

    // The input goes in by length, with embedded zeros. A match needs the 5 characters of the
    // boundary and 2 more bytes inside it.
    const char *b = _HttpFindMultipartBoundary(in.data(), int(in.size()), "--bnd");
    if (b && (b < in.data() || b + 7 > in.data() + in.size()))
        __builtin_trap();
    return 0;
}

// The name check of an uploaded voice file by its upload type; the limits
// of greeting types and prompt numbers are each program's own.
#include "web/callbacks.h"

#include <cstring>
#include <strings.h>

#include "vmb_profile.h"
#include "web/http/http.h"

namespace {
// Tests the characters from the first pointer up to, but not including, the second; an empty range
// fails, so a name such as ".wav" is refused.
bool digits_only(const char *from, const char *to, u32 limit)
{
    // Four digits at most keep v at 9999 or below, so the sum cannot overflow.
    if (from >= to || to - from > 4)
        return false;
    u32 v = 0;
    for (const char *p = from; p < to; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + u32(*p - '0');
    }
    return v <= limit;
}

bool ends_with_any(const char *name, const char *a, const char *b)
{
    const size_t n = strlen(name);
    // The length test comes first because a shorter name would put the pointer before its start;
    // case is ignored.
    return n >= 3 && (strcasecmp(name + n - 3, a) == 0 || strcasecmp(name + n - 3, b) == 0);
}
} // namespace

u8 _HttpCheckOrzFileName(const char *name, int type)
{
    if (type >= 1 && type <= 6)
        return _HttpFileNameCompare(name, "??74T????.rom");
    if (type >= 31 && type <= 36)
        return _HttpFileNameCompare(name, "SGTYPE?.rom");
    const char *dot = strchr(name, '.');
    if (!dot)
        return 0;
    if (type >= 11 && type <= 16) {
        if (!ends_with_any(name, "wav", "ppt"))
            return 0;
        return digits_only(name, dot, VMB_PROFILE_UPLOAD_PROMPT_MAX) ? 1 : 0;
    }
    if (type >= 41 && type <= 46) {
        if (!ends_with_any(name, "wav", "sys"))
            return 0;
        const char *from = name;
        // An optional "<digit>_" prefix is range-checked and skipped: "1_15.wav" leaves "15" for
        // digits_only, while "15.wav" is tested from its first character.
        if (name[0] && name[1] == '_') {
            if (name[0] < '1' || name[0] > VMB_PROFILE_UPLOAD_GREETING_MAX)
                return 0;
            from = name + 2;
        }
        return digits_only(from, dot, 72) ? 1 : 0;
    }
    return 0;
}

// What the board printed on the console's print driver since the last call.
#pragma once
#include <string>

#include "runtime/lineif.h"

inline std::string printed_text()
{
    std::string out;
    char buf[LI_MAX_TEXT];
    for (int n; (n = LI_GetStringPrn(0, buf)) > 0;)
        out.append(buf, size_t(n));
    return out;
}

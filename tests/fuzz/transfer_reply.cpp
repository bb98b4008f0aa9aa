// Replies of the peer message server cut into random reads, and random
// 227 replies: the reply reader and the passive-port parser stay inside
// their buffers and never give a port outside 0-65535.
#include "mail/transfer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const i32 port = SpBackup_GetPasvDataPort(text.c_str());
    if (port < -1 || port > 65535)
        __builtin_trap();
    char buf[1024];
    u32 len = 0;
    size_t i = 0;
    while (i < size) {
        size_t cut = 1 + data[i] % 37;
        if (cut > size - i)
            cut = size - i;
        if (len + cut > sizeof buf - 1)
            len = 0;   // as the client gives up on an overlong reply
        std::memcpy(buf + len, data + i, cut);
        len += u32(cut);
        buf[len] = 0;
        i += cut;
        char one[1024];
        int code;
        while ((code = spbackup_take_reply(buf, &len, one, sizeof one)) > 0)
            if (code > 999 || std::strlen(one) >= sizeof one || len >= sizeof buf)
                __builtin_trap();
        if (code < 0)
            len = 0;
    }
    return 0;
}

// Received DNS messages as the answer to a query for "h.test": the parser
// and the name decoder must stay inside the message whatever it holds.
#include "runtime/dns.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes are the id the query carried.
    u16 id = u16((data[0] << 8) | data[1]);
    dns_record records[4];
    i32 stored = 0;
    int rc = dns_parse_answer(data, u32(size), id, "h.test", records, 4, &stored);
    if (rc == 0 && (stored < 0 || stored > 4))
        __builtin_trap();
    // Every position as the start of a name.
    char text[256];
    for (u32 pos = 0; pos < size && pos < 64; ++pos) {
        u32 len = 0;
        int used = dns_copy_name(data, u32(size), pos, text, &len);
        if (used > 0 && (len > 255 || std::strlen(text) != len || pos + u32(used) > size))
            __builtin_trap();
    }
    return 0;
}

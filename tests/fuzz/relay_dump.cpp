// Texts of the relay driver's dump file as the snapshot reads them: the
// first byte picks the decoder's options, the rest is the text. Hex dump
// and decoder must stay inside the text whatever its words and headers say.
#include "console/relaydump.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void discard(void *ctx, const char *text, u32 length)
{
    // Every piece is text the printer formatted: never longer than it said.
    if (std::strlen(text) < length)
        __builtin_trap();
    *static_cast<size_t *>(ctx) += length;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    dmp_options opt{};
    opt.type = data[0] % 3;
    opt.rtcp = (data[0] & 0x04) != 0;
    opt.decode = (data[0] & 0x08) == 0;
    // Exactly the text and its terminator, so a read past it is reported.
    char *text = static_cast<char *>(std::malloc(size));
    std::memcpy(text, data + 1, size - 1);
    text[size - 1] = '\0';
    size_t printed = 0;
    if (dmp_IsCapture(text))
        dmp_PrintCapture(text, opt, dmp_sink{discard, &printed, false});
    std::free(text);
    return 0;
}

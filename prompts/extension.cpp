/*
 * Turns packed digit nibbles into prompts, and splits an element list into groups whose values
 * point into the caller's bytes, so those bytes must outlive the groups.
 */
#include "prompts/extension.h"

#include <initializer_list>

void orz_pptGetExtension(PptSentence &s, const u8 *bytes, u16 n)
{
    for (u16 i = 0; i < n; i++) {
        for (const u8 d : {static_cast<u8>(bytes[i] >> 4), static_cast<u8>(bytes[i] & 0x0F)}) {
            if (d == 0)
                continue;
            s.add(d == 10 ? 84 : d == 11 ? 53 : d == 12 ? 56 : static_cast<u16>(84 + d));
        }
    }
}

bool ppt_read_groups(const u8 *list, u16 n, PptGroup *groups, u8 ids)
{
    for (u8 id = 0; id < ids; id++)
        groups[id] = PptGroup{};
    u32 off = 0;
    while (off < n) {
        const u8 id = list[off];
        if (id >= 128) {
            off++;
            continue;
        }
        if (off + 1 >= n)
            return false;
        const u8 len = list[off + 1];
        if (off + 2 + len > n)
            return false;
        // A zero-length value still gets a pointer, so it counts as present and keeps later
        // repeats of its id out.
        if (id < ids && !groups[id].value) {
            groups[id].value = list + off + 2;
            groups[id].length = len;
        }
        off += 2u + len;
    }
    return true;
}

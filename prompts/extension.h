// Pieces of the message-for sentence that several families share: the
// digits of an extension and the groups of its element list.
#pragma once
#include "prompts/compose.h"

// Appends the digits of a BCD byte string, per byte the high then the low
// nibble: 10 zero (84), 11 star (53), 12 hash (56), 0 nothing, any other
// nibble n as 84 + n. Nothing is checked: 13 to 15 are spoken as 97 to 99.
void orz_pptGetExtension(PptSentence &s, const u8 *bytes, u16 n);

// One group of an element list: its value lies inside the list.
struct PptGroup {
    const u8 *value = nullptr;  // null when the list holds no such group
    u8 length = 0;
};

// Walks an element list of n bytes (an id of 128 or more is that one byte;
// any other id is followed by a length byte and that many value bytes) and
// keeps the first group of each id below `ids` in groups[id]. False when an
// element's length byte or value would lie past the list: nothing of such a
// list may be spoken.
bool ppt_read_groups(const u8 *list, u16 n, PptGroup *groups, u8 ids);

// Filling a voice volume up to its reserve, for trying the full-store rules
// by hand (the older program only; nothing calls them).
#pragma once
#include "board/types.h"

// Volume 0 "/mnt/nand1/msg", 1 "/mnt/nand2": writes full.usr there until the
// volume is at its reserve.
void make_virtual_file(u8 volume);
void remove_virtual_file(u8 volume);

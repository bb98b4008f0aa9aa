// The older program counts a voice volume as full at its reserve: any
// kilobyte above it takes a recording.
#include "channel/admin/storage.h"

bool store_volume_full(u32 free_kb) { return free_kb <= STORE_RESERVE_KB; }

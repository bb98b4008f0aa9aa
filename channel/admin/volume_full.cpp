// When a voice volume counts as full: less than a whole megabyte above its
// reserve. A file of its own, so that a build with a kilobyte test brings
// its own.
#include "channel/admin/storage.h"

bool store_volume_full(u32 free_kb) { return free_kb < STORE_RESERVE_KB + 1024; }

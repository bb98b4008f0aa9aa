// The free-space answer the record path asks before each block: the full
// flag.
#include "channel/admin/storage.h"

int drv_free_memory_size(u8 volume) { return drv_memory_check(volume); }

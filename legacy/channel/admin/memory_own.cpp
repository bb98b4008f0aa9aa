// The older build's free megabytes: one figure from the usable kilobytes of
// both volumes, where any kilobyte short of a megabyte counts as one.
#include "channel/admin/storage.h"

u32 store_free_mb(u32 kb1, u32 kb2)
{
    const u32 kb = kb1 + kb2;
    return kb == 0 ? 0 : kb < 1024 ? 1 : kb / 1024;
}

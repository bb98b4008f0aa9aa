// The older build's free-space answer is the volume's free KB; its callers
// judge it against the reserve themselves.
#include "channel/admin/storage.h"
#include "channel/channel.h"

#include <climits>

int drv_free_memory_size(u8 volume)
{
    const u32 kb = RUMO_DiskFreeSize(store_volume_dir(volume));
    return kb > INT_MAX ? INT_MAX : static_cast<int>(kb);
}

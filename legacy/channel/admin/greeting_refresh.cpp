// In the older build only a greeting removed from the second volume
// refreshes the type's bitmap and the memory-full LED.
#include "channel/admin/storeview.h"

bool admin_view::greeting_removal_refreshes(int volume) { return volume == 1; }

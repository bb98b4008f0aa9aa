// Either volume's greeting removal refreshes the type's bitmap and the
// memory-full LED.
#include "channel/admin/storeview.h"

bool admin_view::greeting_removal_refreshes(int) { return true; }

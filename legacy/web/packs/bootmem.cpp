// The older build's boot loader keeps its memory settings: nothing is
// written after a boot loader or kernel update.
#include "web/packs/packs.h"

void _MergeBootUpdated(bool, bool) {}

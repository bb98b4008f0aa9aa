// The main build's free megabytes: whole megabytes of each volume.
#include "channel/admin/storage.h"

u32 store_free_mb(u32 kb1, u32 kb2) { return kb1 / 1024 + kb2 / 1024; }

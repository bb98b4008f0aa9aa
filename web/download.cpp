// The download flag shared by the web uploads and the upgrade downloads.
#include "web/web.h"

u8 g_bDownloading;

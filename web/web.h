// Web management and upgrade: the web server's start and the download flag.
#pragma once
#include "board/types.h"

extern u8 g_bDownloading;   // 1 while an image or voice file is downloaded

// Starts the web server thread once; -1 when it is not running.
int HttpWebserverStart();

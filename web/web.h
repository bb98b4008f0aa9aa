// Web management and upgrade: the web server's start and the download flag.
#pragma once
#include "board/types.h"

#include <pthread.h>

extern u8 g_bDownloading;   // 1 while an image or voice file is downloaded

// Starts the web server thread once; -1 when it is not running.
u32 HttpWebserverStart();

extern pthread_t g_tidDownThread;

// The upgrade downloads started by the call server's upgrade order.
int FTPClientStart();
void *_RomDownFromKesp(void *argument);

// Web management and upgrade: the web server's start and the downloads.
#pragma once
#include "board/types.h"
#include "control/mainloop.h"   // g_bDownloading

#include <pthread.h>

// Starts the web server thread once; -1 when it is not running.
u32 HttpWebserverStart();


// The upgrade downloads started by the call server's upgrade order.
int FTPClientStart();
void *_RomDownFromKesp(void *argument);

// The downloads' side of what board control asks of them (control/upper.h).
#pragma once
#include "board/types.h"

// Starts the upgrade download: method 2 by FTP, others by TFTP; 0 when it runs.
int web_DownloadStart(u8 method);

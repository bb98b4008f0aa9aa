// Record-data server on TCP port 7176.
#pragma once
#include "control/ptstack/ptcmn.h"

// ---- record-data server ----
extern i32 g_siORZRecServerSocket;
extern i32 g_siORZRecClientSocket;
// Whether the listening socket should be watched (no connection in service).
bool ptORZRecAccepting();
int ptORZRecInitialize();
int ptORZRecTerminate();
int ptORZRecInitServerSocket(u16 port);
int ptORZRecServerProcess(int listenSocket);
int ptORZRecSetState(u32 state);
u32 ptORZRecGetState();

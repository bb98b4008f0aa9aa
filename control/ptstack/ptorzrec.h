// Record-data server on TCP port 7176.
#pragma once
#include "control/ptstack/ptcmn.h"

// ---- record-data server ----
// The listening socket and the connection in service, -1 when none.
i32 ptORZRecServerSocket();
i32 ptORZRecClientSocket();
// Whether the listening socket should be watched (no connection in service).
bool ptORZRecAccepting();
int ptORZRecInitialize();
int ptORZRecTerminate();
int ptORZRecInitServerSocket(u16 port);
int ptORZRecServerProcess(int listenSocket);
int ptORZRecSetState(u32 state);
u32 ptORZRecGetState();

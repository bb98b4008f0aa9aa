// Thread names for the kernel's crash reports and the DSP memory areas,
// both through the Ethernet driver's private requests on "eth0".
#pragma once
#include "board/types.h"

// Registers the calling thread under name (at most 255 characters kept):
// 0; -1 no socket; -2 refused.
int setthreadname(const char *name);
// Removes the entry of thread tid, or of the calling thread when tid is 0:
// 0; -1 no socket; -2 refused.
int delthreadname(u32 tid);
// *id: a process id, or -(n+1) for the n-th entry; *length: the size of
// name. Out: *id the entry's process id, name NUL-terminated, *length its
// length. 0; -1 name missing; -2 no socket; -3 no such entry.
int getthreadname(i32 *id, char *name, i32 *length);
// 0; -1 no socket; -2 refused.
int setrevision(const char *text);
// Physical address and size of the DSP memory left free / of the DSP
// interface's shared memory (each written when given): 0; -100 no socket;
// 1 refused.
int getmemorymspnotused(u32 *address, u32 *size);
int getmemorymspsmi(u32 *address, u32 *size);

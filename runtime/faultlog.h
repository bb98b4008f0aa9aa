// The fault log /fault_log.txt, which records a fault of any thread (made
// outside the program), and the thread names its records carry.
#pragma once
#include "board/types.h"
#include "runtime/threadname.h"

// index -1: number of records; -2: buffer size one record needs (0 without
// records); -3: deletes the log, -1; -4: the 8 hex digits of record count's
// last "PC is at " line and a NUL into buffer, 8 (-2 bad number, -3 no such
// record, -4 no such line); n >= 0 with count > 0: count records from n into
// buffer (which holds the -2 size times count), without the stack dumps
// unless with_stack, NUL-terminated; bytes copied (-3 no such record, -4
// nothing copied). -1 when the log cannot be opened; -2 otherwise.
int getfaultlog(i32 index, i32 count, char *buffer, i32 with_stack);
// Keeps the last max records: -1 max < 1; -2 no records; n when there are
// n <= max records (nothing changes); 0 trimmed; -3 could not rewrite.
int resizefaultlog(i32 max);

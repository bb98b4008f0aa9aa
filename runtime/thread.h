// Thread starts of the board. The C library carves every thread's static
// thread-local storage and its own control block out of the thread's stack,
// so a stack size the board gives a thread is the least it gets and the
// size asked for is raised by what those take.
#pragma once
#include <cstddef>
#include <pthread.h>

// The stack to ask for a thread whose own code needs `need` bytes; 0 keeps
// the system's default size.
size_t vm_ThreadStackSize(size_t need);

// Starts entry(arg) as the thread `name` on a stack of at least `need`
// bytes (0: the default), detached or joinable. 0 when it runs; otherwise
// the console shows "<name>: thread not started, err=<error>" and the
// error number is returned, with nothing left behind.
int vm_ThreadStart(pthread_t *tid, const char *name, void *(*entry)(void *), void *arg, size_t need,
                   bool detached);

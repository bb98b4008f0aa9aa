/*
 * Names the calling thread in the kernel, where debuggers and process listings can show it.
 */
#include "board/threads.h"

#include <cstring>
#include <pthread.h>

void board_thread_begins(const char *name)
{
    // Linux refuses names over 15 characters, so longer ones are cut; the zeroed last byte ends
    // the text.
    char comm[16] = {};
    std::memcpy(comm, name, strnlen(name, sizeof comm - 1));
    pthread_setname_np(pthread_self(), comm);
}

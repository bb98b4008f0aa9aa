/*
 * The board does not name its threads, so this call does nothing.
 */
#include "board/threads.h"

void board_thread_begins(const char *) {}

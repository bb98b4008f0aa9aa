// The first step of every thread the programs start, on the new thread:
// the bench gives it its start name for the kernel (ps, the per-thread CPU
// figures and waits the tests and benches read), cut to 15 characters; the
// board leaves it alone. A thread that registers a name of its own later
// still ends up with that one.
#pragma once

void board_thread_begins(const char *name);

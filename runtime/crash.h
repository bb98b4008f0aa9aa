// Hand-over of a fatal signal to the crash record: the faulting thread's
// call chain goes to the standard error stream and to the platform's crash
// record (board/faults.h), from which the fault log takes it. Async-signal-safe once crash_prepare has run.
#pragma once

// Loads what the chain writer needs, outside any signal handler.
void crash_prepare();
// From a signal handler: writes the call chain of the calling thread.
void crash_handover(int signal);

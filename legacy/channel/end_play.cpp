// The older program ends a play without draining the DSP's play buffer and
// without marking the end for the next play's mode switch, and leaves the
// transmit channel enabled.
#include "channel/play.h"

// A play start makes only the data-request semaphore.
bool play_drain_prepare(u8, SSem **sem)
{
    *sem = nullptr;
    return true;
}

void play_drain_forget(u8) {}

void play_end_mark(u8) {}

// Its transmit channel stays enabled at the end of a play.
void play_end_resume(u8) {}

void play_end_drain(u8) {}

// Placement of the idle main loop's code and data. An idle board wakes its
// main loop some thirty times a second for a few microseconds of work; what
// such a wake costs beyond the kernel's part is mostly the cold caches and
// address translations of the pages it touches after sleeping. The functions
// every tick runs are kept together (the compiler puts hot functions in one
// text subsection) and so are the variables they read and write (one data
// section of their own), so that a wake touches a few pages instead of
// dozens. The programs' link (board/hotpath.ld) starts each group on a page
// of its own, so that neither straddles a page boundary it need not.
//
// Mark only what runs in every tick or in most of them; anything else dilutes
// the pages. A variable in the section must be writable (no const).
#pragma once

#define VMB_TICK_PATH __attribute__((hot))
#define VMB_TICK_STATE __attribute__((section("vmb_tick_state")))

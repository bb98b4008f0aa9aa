// Times that only the bench may shorten, so that retries and polls run in
// seconds there; the board always takes its own value.
#pragma once
#include "board/types.h"

// `board` on the board; with a board root, the value of the environment
// variable `env` when it lies in [least, board], else `board`.
u32 bench_shortened(const char *env, u32 least, u32 board);

// Offset added to the wall clock by the test clock (microseconds).
#pragma once
#include <atomic>

extern std::atomic<long long> g_testWallOffsetUs;

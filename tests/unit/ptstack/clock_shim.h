// Offsets added by the test clock (microseconds).
#pragma once
#include <atomic>

extern std::atomic<long long> g_testWallOffsetUs;
extern std::atomic<long long> g_testMonoOffsetUs;

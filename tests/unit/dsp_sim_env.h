// Shared by the DSP library test environments that run against the
// simulated DSP: the short response timeout they open the library with and
// a wait that polls a condition until it holds or the time is up.
#pragma once
#include <chrono>
#include <thread>

#include "dsp/vdl.h"

namespace dsp_sim_env {

inline void short_timeout(SVdlConfig *c) { c->uiRespTimeout = 2; }

template <typename F> bool poll_until(F pred, u32 ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

} // namespace dsp_sim_env

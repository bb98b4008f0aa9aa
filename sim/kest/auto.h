// The call server at work, for the bench's make run: registers the board,
// keeps the link with polls both ways, and registers it again whenever it
// offers itself anew (a reboot, a lost link).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/kest/kest.h"

namespace kest {

// The call server polls well inside the board's watch of 14,000 ticks, at
// the board's own event-poll spacing (2,000 ticks).
constexpr int kAutoPollMs = 20000;

// Runs until stop is set; log gets one line per step.
void run_auto(Link &link, const std::atomic<bool> &stop, const std::function<void(const std::string &)> &log,
              int pollMs = kAutoPollMs);

// The call ids of the eight slots the call-id set names.
std::uint32_t auto_call_id(int slot);

} // namespace kest

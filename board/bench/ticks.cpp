// Bench tick figures: a small state file that the benchmarks read.
#include "board/ticks.h"
#include "board/bench/statefile.h"

#include <mutex>

namespace {
BenchState g_state;
std::once_flag g_once;
bool g_mapped = false;
} // namespace

void board_tick_started(i64 late_us)
{
    std::call_once(g_once, [] {
        g_mapped = bench_state_map(g_state, "/var/bench/ticks", BENCH_TICKS_WORDS, BENCH_TICKS_MAGIC_VALUE,
                                   BENCH_TICKS_LAYOUT, nullptr);
    });
    if (!g_mapped)
        return;
    const u32 late = late_us <= 0 ? 0 : late_us >= 0xFFFFFFFFll ? 0xFFFFFFFFu : u32(late_us);
    bench_add(g_state, BENCH_TICKS_COUNT, 1);
    // Only the main thread writes; the reader clears the words between runs.
    if (late > bench_load(g_state, BENCH_TICKS_MAX_US))
        bench_store(g_state, BENCH_TICKS_MAX_US, late);
    if (late > 20000)
        bench_add(g_state, BENCH_TICKS_LATE20, 1);
}

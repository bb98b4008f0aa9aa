// Bench tick figures: a small state file that the benchmarks read.
#include "board/ticks.h"
#include "board/hotpath.h"
#include "board/bench/statefile.h"

#include <atomic>
#include <mutex>

namespace {
VMB_TICK_STATE BenchState g_state;
std::once_flag g_once;
// Set once the mapping was tried: the ticks after it skip the once flag.
VMB_TICK_STATE std::atomic<bool> g_tried{false};
VMB_TICK_STATE bool g_mapped = false;
} // namespace

VMB_TICK_PATH void board_tick_started(i64 late_us)
{
    if (!g_tried.load(std::memory_order_acquire)) {
        std::call_once(g_once, [] {
            g_mapped = bench_state_map(g_state, "/var/bench/ticks", BENCH_TICKS_WORDS, BENCH_TICKS_MAGIC_VALUE,
                                       BENCH_TICKS_LAYOUT, nullptr);
        });
        g_tried.store(true, std::memory_order_release);
    }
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

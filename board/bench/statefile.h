// Small shared state files of the bench devices: fixed arrays of
// little-endian u32 words, mapped once per process.
#pragma once
#include "board/types.h"

#include <atomic>
#include <bit>
#include <string>

struct BenchState {
    int fd = -1;
    u32 *words = nullptr; // mapped words, each stored little-endian
    u32 count = 0;
};

// Maps the file at the board path, creating it (and its directory) when
// missing; a new or foreign file gets magic, layout and the defaults.
// Returns false with errno set when it cannot.
bool bench_state_map(BenchState &st, const char *abs_path, u32 words, u32 magic, u32 layout,
                     void (*init_defaults)(BenchState &));

// Word access; the file is little-endian whatever the host.
inline u32 bench_le(u32 v)
{
    if constexpr (std::endian::native == std::endian::little)
        return v;
    else
        return __builtin_bswap32(v);
}
inline u32 bench_load(const BenchState &st, u32 i)
{
    return bench_le(std::atomic_ref<u32>(st.words[i]).load(std::memory_order_relaxed));
}
inline void bench_store(BenchState &st, u32 i, u32 v)
{
    std::atomic_ref<u32>(st.words[i]).store(bench_le(v), std::memory_order_relaxed);
}
// Bit operations are the same in either byte order.
inline void bench_or(BenchState &st, u32 i, u32 bits)
{
    std::atomic_ref<u32>(st.words[i]).fetch_or(bench_le(bits), std::memory_order_relaxed);
}
inline void bench_and(BenchState &st, u32 i, u32 bits)
{
    std::atomic_ref<u32>(st.words[i]).fetch_and(bench_le(bits), std::memory_order_relaxed);
}
inline u32 bench_add(BenchState &st, u32 i, u32 d)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::atomic_ref<u32>(st.words[i]).fetch_add(d, std::memory_order_relaxed) + d;
    u32 v = bench_load(st, i) + d;
    bench_store(st, i, v);
    return v;
}

// A value that one thread writes and others read without ordering: a
// switch or a flag. Reads and writes are relaxed atomics, used like the
// plain value.
#pragma once

#include <atomic>

template <class T>
class relaxed {
public:
    constexpr relaxed(T value = T()) noexcept : v_(value) {}
    relaxed(const relaxed &) = delete;
    operator T() const noexcept { return v_.load(std::memory_order_relaxed); }
    relaxed &operator=(T value) noexcept
    {
        v_.store(value, std::memory_order_relaxed);
        return *this;
    }
    relaxed &operator=(const relaxed &other) noexcept { return *this = static_cast<T>(other); }

private:
    std::atomic<T> v_;
};

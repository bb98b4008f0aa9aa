// Descriptors a bench device handed out, so that its calls refuse any other
// descriptor as the board's driver would.
#pragma once

#include <atomic>

class BenchFdSlots {
public:
    // Takes a free slot for fd; false when all are taken.
    bool claim(int fd)
    {
        for (auto &f : fds_) {
            int expected = -1;
            if (f.compare_exchange_strong(expected, fd))
                return true;
        }
        return false;
    }
    bool holds(int fd) const
    {
        if (fd < 0)
            return false;
        for (auto &f : fds_)
            if (f.load(std::memory_order_acquire) == fd) // pairs with the claim
                return true;
        return false;
    }
    // Frees fd's slot; false when fd was not handed out.
    bool release(int fd)
    {
        for (auto &f : fds_) {
            int expected = fd;
            if (fd >= 0 && f.compare_exchange_strong(expected, -1))
                return true;
        }
        return false;
    }

private:
    std::atomic<int> fds_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

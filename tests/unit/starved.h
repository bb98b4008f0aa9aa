// A test deadline for code that has stopped answering, not for a machine
// that kept this process from a CPU: once it has passed it moves on by as
// long as any one thread of the process waited for a CPU meanwhile (the
// kernel's scheduling statistics; none where it keeps none).
#pragma once
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>

namespace test_time {

// Time each thread of this process has spent ready to run but without a
// CPU, in ns, by thread id.
inline std::map<std::string, long long> cpu_waits()
{
    std::map<std::string, long long> out;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/schedstat");
            long long run = 0, wait = 0;
            if (f >> run >> wait)
                out[e->d_name] = wait;
        }
        closedir(d);
    }
    return out;
}

// The CPU wait of all threads between two cpu_waits() readings, in ns: a
// thread that began meanwhile counts whole (one that ended is not seen).
inline long long waited_ns(const std::map<std::string, long long> &before,
                           const std::map<std::string, long long> &after)
{
    long long sum = 0;
    for (auto &[tid, wait] : after) {
        auto was = before.find(tid);
        long long more = wait - (was == before.end() ? 0 : was->second);
        if (more > 0)
            sum += more;
    }
    return sum;
}

class Deadline {
public:
    explicit Deadline(int ms) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)), seen_(cpu_waits()) {}

    bool passed()
    {
        if (std::chrono::steady_clock::now() < end_)
            return false;
        end_ += std::chrono::nanoseconds(longest_wait());
        return std::chrono::steady_clock::now() >= end_;
    }

private:
    std::chrono::steady_clock::time_point end_;
    std::map<std::string, long long> seen_;

    // The longest wait of one thread since last asked.
    long long longest_wait()
    {
        auto now = cpu_waits();
        long long most = 0;
        for (auto &[tid, wait] : now) {
            auto was = seen_.find(tid);
            long long more = wait - (was == seen_.end() ? 0 : was->second);
            if (more > most)
                most = more;
        }
        seen_ = std::move(now);
        return most;
    }
};

} // namespace test_time

// The e-mail ring: two producers (the main thread's mail orders and the
// console's mail test) append under one lock; the e-mail worker alone
// consumes. head and tail are atomic so that an entry is complete before
// the other side sees the index that covers it.
#include "mail/vmq.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

vm_q_ring vm_q;

namespace {
std::mutex s_producer;
std::mutex s_wake_mu;
std::condition_variable s_wake;
u32 s_wakes;   // counts appends and wakes, under s_wake_mu
}

void vm_q_wake()
{
    {
        std::lock_guard<std::mutex> g(s_wake_mu);
        s_wakes++;
    }
    s_wake.notify_all();
}

void vm_q_wait(i32 timeout_ms)
{
    std::unique_lock<std::mutex> g(s_wake_mu);
    const u32 seen = s_wakes;
    if (vm_q_is_running() && timeout_ms < 0)
        return;
    auto woken = [&] { return s_wakes != seen; };
    if (timeout_ms < 0)
        s_wake.wait(g, woken);
    else
        s_wake.wait_for(g, std::chrono::milliseconds(timeout_ms), woken);
}

void init_processed_vmsg_q(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    std::memset(static_cast<void *>(&m), 0, sizeof m);
    m.hSocket = -1;
    m.mfile.usr.fd = -1;
    m.mfile.pre.fd = -1;
}

int voice_message_queue(vm_q_msg entry)
{
    std::lock_guard<std::mutex> g(s_producer);
    const u32 t = vm_q.tail.load(std::memory_order_relaxed);
    const u32 next = t + 1 == VM_Q_SIZE ? 0 : t + 1;
    if (next == vm_q.head.load(std::memory_order_acquire)) {
        std::printf(" > error code#%d, %s\r\n", 1, "ecode");
        return -1;
    }
    vm_q.msg[t] = entry;
    vm_q.tail.store(next, std::memory_order_release);
    vm_q_wake();
    return 0;
}

int vm_q_is_running()
{
    return vm_q.head.load(std::memory_order_acquire) != vm_q.tail.load(std::memory_order_acquire) ? 1 : 0;
}

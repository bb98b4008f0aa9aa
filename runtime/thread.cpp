#include "runtime/thread.h"

#include "board/faults.h"
#include "board/threads.h"
#include "runtime/print.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <link.h>
#include <new>
#include <unistd.h>

namespace {

// The sanitizers of the test builds keep shadow frames on the stack.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackFactor = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kStackFactor = 8;
#else
constexpr size_t kStackFactor = 1;
#endif
#else
constexpr size_t kStackFactor = 1;
#endif

int add_tls(dl_phdr_info *info, size_t, void *sum)
{
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const auto &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_TLS)
            continue;
        size_t align = ph.p_align ? ph.p_align : 1;
        *static_cast<size_t *>(sum) += (ph.p_memsz + align - 1) / align * align;
    }
    return 0;
}

// What every thread's stack gives away before the thread runs: the static
// thread-local storage of the program and its libraries, and the C
// library's own minimum (its control block and the start of the thread).
size_t stack_overhead()
{
    size_t tls = 0;
    dl_iterate_phdr(add_tls, &tls);
    long least = sysconf(_SC_THREAD_STACK_MIN);
    return tls + static_cast<size_t>(least > 0 ? least : PTHREAD_STACK_MIN);
}

// What the new thread needs to begin: its start name and its entry.
struct Start {
    char name[16];
    void *(*entry)(void *);
    void *arg;
};

void *begin(void *start)
{
    Start s = *static_cast<Start *>(start);
    delete static_cast<Start *>(start);
    board_thread_begins(s.name);
    return s.entry(s.arg);
}

} // namespace

size_t vm_ThreadStackSize(size_t need)
{
    if (need == 0)
        return 0;
    static const size_t overhead = stack_overhead();
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = need * kStackFactor + overhead;
    return (size + page - 1) / page * page;
}

int vm_ThreadStart(pthread_t *tid, const char *name, void *(*entry)(void *), void *arg, size_t need,
                   bool detached)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0 && need)
        rc = pthread_attr_setstacksize(&attr, vm_ThreadStackSize(need));
    if (rc == 0 && detached)
        rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    Start *start = nullptr;
    if (rc == 0 && board_fault_thread_refused(name))
        rc = EAGAIN;
    if (rc == 0 && !(start = new (std::nothrow) Start{{}, entry, arg}))
        rc = ENOMEM;
    if (rc == 0) {
        std::memcpy(start->name, name, strnlen(name, sizeof start->name - 1));
        rc = pthread_create(tid, &attr, begin, start);
        if (rc != 0)
            delete start;
    }
    pthread_attr_destroy(&attr);
    if (rc != 0)
        mt_printf("%s: thread not started, err=%d\n\r", name, rc);
    return rc;
}

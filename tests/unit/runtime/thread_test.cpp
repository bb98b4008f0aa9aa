// Thread starts: a thread gets the stack it asks for on top of what the
// program's thread-local storage takes from every stack.
#include "runtime/thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Large static thread-local storage, as a program with a big per-thread
// buffer has: the C library takes it from each thread's stack.
thread_local char tls_block[256 * 1024];

void *use_stack(void *arg)
{
    // Most of the 16 KB asked for, on the stack, beside the TLS block.
    volatile char frame[12 * 1024];
    std::memset(const_cast<char *>(frame), 1, sizeof frame);
    tls_block[sizeof tls_block - 1] = frame[100];
    *static_cast<int *>(arg) = tls_block[sizeof tls_block - 1];
    return nullptr;
}

TEST(ThreadStart, SmallStackStartsBesideLargeThreadLocalStorage)
{
    EXPECT_GE(vm_ThreadStackSize(16384), 16384 + sizeof tls_block);
    EXPECT_EQ(vm_ThreadStackSize(0), 0u);
    int seen = 0;
    pthread_t t;
    ASSERT_EQ(vm_ThreadStart(&t, "probe", use_stack, &seen, 16384, false), 0);
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    EXPECT_EQ(seen, 1);
}

TEST(ThreadStart, RefusedStartReportsTheError)
{
    setenv("VMB_FAULT_THREAD", "probe", 1);
    int seen = 0;
    pthread_t t;
    EXPECT_EQ(vm_ThreadStart(&t, "probe", use_stack, &seen, 16384, true), EAGAIN);
    EXPECT_EQ(vm_ThreadStart(&t, "other", use_stack, &seen, 16384, false), 0);
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    EXPECT_EQ(seen, 1);
}

void *own_name(void *arg)
{
    char *out = static_cast<char *>(arg);
    pthread_getname_np(pthread_self(), out, 16);
    return out;
}

// The kernel knows each thread by its start name (cut to its 15
// characters) from its first step: per-thread CPU figures and waits are
// read by that name. The entry's result comes back through the join.
TEST(ThreadStart, ThreadRunsUnderItsStartName)
{
    const struct {
        const char *name, *kernel;
    } cases[] = {{"probe", "probe"},
                 {"_lldpEvtThread", "_lldpEvtThread"},
                 {"ptORZRecRcvThrd", "ptORZRecRcvThrd"},
                 {"_SpBackupFtpClientThread", "_SpBackupFtpCli"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char seen[16] = {};
        pthread_t t;
        ASSERT_EQ(vm_ThreadStart(&t, c.name, own_name, seen, 16384, false), 0);
        void *result = nullptr;
        ASSERT_EQ(pthread_join(t, &result), 0);
        EXPECT_EQ(result, seen);
        EXPECT_STREQ(seen, c.kernel);
    }
}

} // namespace

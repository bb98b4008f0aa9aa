// The memory windows of the console's "mr" and "mw".
#include "console/buls.h"
#include "console/console.h"

#include "board/physmem.h"
#include "runtime/bootenv.h"
#include "runtime/threadname.h"

#include <atomic>
#include <unistd.h>

namespace {

constexpr u32 kRegBase = 0x10000000;
constexpr u32 kRegSize = 0x200000;
constexpr u32 kMspLeast = 0x100000;   // a spare area below 1 MB is not worth a window

// Mapped on the start-up thread while the shell may already run: the
// address is published last, so a reader that sees it sees the rest.
struct Window {
    u32 pa = 0;
    u32 len = 0;
    std::atomic<void *> va{nullptr};

    void set(u32 address, u32 size, void *p)
    {
        pa = address;
        len = size;
        va.store(p, std::memory_order_release);
    }
    void *at() const { return va.load(std::memory_order_acquire); }
    u32 size() const { return at() ? len : 0; }
};

Window msp_mem_not_used;
Window msp_mem_mspsmi;

// Whole pages only, as the driver's size need not be.
u32 whole_pages(u32 size)
{
    const u32 page = static_cast<u32>(sysconf(_SC_PAGESIZE));
    return size - size % page;
}

} // namespace

int BULS_Initialize()
{
    buls_init();
    u32 address = 0, size = 0;
    if (!msp_mem_not_used.at() && getmemorymspnotused(&address, &size) == 0) {
        size = whole_pages(size);
        if (size >= kMspLeast)
            if (void *p = board_physmem_map(address, size, true))
                msp_mem_not_used.set(address, size, p);
    }
    address = size = 0;
    if (!msp_mem_mspsmi.at() && getmemorymspsmi(&address, &size) == 0) {
        size = whole_pages(size);
        if (size > 0)
            if (void *p = board_physmem_map(address, size, false))
                msp_mem_mspsmi.set(address, size, p);
    }
    return 0;
}

u32 buls_getregmemory_pa() { return kRegBase; }
u32 buls_getregmemory_size() { return kRegSize; }

u32 buls_getmspmemory_pa() { return msp_mem_not_used.pa; }
void *buls_getmspmemory_va() { return msp_mem_not_used.at(); }
u32 buls_getmspmemory_size() { return msp_mem_not_used.size(); }
bool buls_valid_mspmemory() { return buls_getmspmemory_size() > 0; }

u32 buls_getmspsmi_pa() { return msp_mem_mspsmi.pa; }
const void *buls_getmspsmi_va() { return msp_mem_mspsmi.at(); }
u32 buls_getmspsmi_size() { return msp_mem_mspsmi.size(); }
bool buls_valid_mspsmi() { return buls_getmspsmi_size() > 0; }

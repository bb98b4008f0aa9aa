// The deletion ring and its worker thread, and the walk over the message
// files, shared by both builds; which messages an order spares is each
// build's own, and so are when an order runs and the end of its range
// (mdq_delete.cpp).
#include "mail/mdq.h"
#include "mail/mdq_impl.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "channel/channel.h"
#include "channel/mailq.h"
#include "channel/numtext.h"
#include "channel/preamble.h"
#include "runtime/trace.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "control/registration.h"
#include "control/upper.h"
#include "mail/mail.h"
#include "mail/vmq.h"
#include "mail/worker.h"
#include "runtime/gpio.h"
#include "runtime/print.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/vmfile.h"

// Deletes stored voice messages on a worker thread. vm_md_q puts an order at the tail of the ring
// and wakes the worker, which takes it from the head in process_md_q and either clears everything
// or goes through the message files for the listed stations. The ring has no lock, only its atomic
// head and tail, so vm_md_q must not run on two threads at once. Orders stay queued while a
// download runs.
md_q_ring md_q;
static md_q_entry g_md;
// Filled by md_list_stations and read by md_delete_callee_msgs, which has to follow it for the
// same order.
static char array_station_phy_num[MD_STATIONS][10];
static std::atomic<u32> md_thread_done{0};
static std::atomic<u8> bl_thmd_active{0};

u8 md_worker_active() { return bl_thmd_active; }

namespace {
pthread_t s_thread;
bool s_thread_exists;
std::mutex s_wake_mu;
std::condition_variable s_wake;
u32 s_wakes;

long ticks()
{
    return static_cast<long>(timer_ticks());
}

u32 next_of(u32 i)
{
    return i + 1 == MD_Q_SIZE ? 0 : i + 1;
}

bool md_empty()
{
    // Equal positions mean empty, so vm_md_q keeps one entry free and the ring holds at most
    // MD_Q_SIZE - 1 orders.
    return md_q.head.load(std::memory_order_acquire) == md_q.tail.load(std::memory_order_acquire);
}

void wake()
{
    {
        std::lock_guard<std::mutex> g(s_wake_mu);
        s_wakes++;
    }
    s_wake.notify_all();
}

// Until an order is queued; while orders wait behind a download, the
// Part's 100 ms.
void wait_for_work()
{
    std::unique_lock<std::mutex> g(s_wake_mu);
    // vm_md_q moves the tail before it raises s_wakes. An order counted before this line is
    // therefore seen by md_empty, and a later one changes the count, so neither is slept through.
    const u32 seen = s_wakes;
    auto woken = [&] { return s_wakes != seen; };
    if (!md_empty())
        s_wake.wait_for(g, std::chrono::milliseconds(100), woken);
    else
        s_wake.wait(g, woken);
}

void *md_q_check_thread(void *)
{
    setthreadname("md_q_check_thread");
    while (!md_thread_done) {
        // Runs at most one order per round; if more are waiting, the next follows after up to 100
        // ms.
        process_md_q();
        if (!md_thread_done)
            wait_for_work();
    }
    mt_printf("md> free p_md_q_thread \r");
    bl_thmd_active = 0;
    mt_printf("md> end of md thread\r");
    delthreadname(0);
    return nullptr;
}

} // namespace

bool md_same_callee(const char field[6], const char *station)
{
    // A field of six characters has no terminator, hence strnlen. Comparing the lengths too keeps
    // station "101" from matching "1012".
    const size_t n = strnlen(field, 6);
    return std::strlen(station) == n && std::memcmp(field, station, n) == 0;
}

bool md_q_empty()
{
    return md_empty();
}

long md_ticks()
{
    return ticks();
}

u32 md_q_next(u32 i)
{
    return next_of(i);
}

// Goes through message numbers 1 to 2000 and returns how many were deleted. k is the last index of
// the station list, so -1 matches nothing. skip is asked about each message with a whole header,
// held only about those that match; either may be null, and true from either keeps the message.
int md_delete_callee_msgs(int k, bool (*skip)(int m, const char *path, const u8 *head), bool (*held)(u16 m))
{
    int deleted = 0;
    for (int m = 1; m <= 2000; m++) {
        char path[48];
        std::snprintf(path, sizeof path, "/mnt/nand1/msg/%d.usr", m);
        i32 fd = VmFileOpen(path, 0);
        if (fd < 0) {
            std::snprintf(path, sizeof path, "/mnt/nand2/%d.usr", m);
            fd = VmFileOpen(path, 0);
        }
        if (fd < 0)
            continue;
        u8 head[USR_HEADER_LEN];
        // A file too short for its header is left alone, since its callee cannot be told.
        const bool whole = VmFileRead(fd, sizeof head, head) == i32(sizeof head);
        VmFileClose(fd);
        if (!whole)
            continue;
        char callee[6], pre[USR_PREAMBLE_LEN + 1];
        std::memcpy(callee, head, 6);
        std::memcpy(pre, head + USR_PREAMBLE_OFF, USR_PREAMBLE_LEN);
        pre[USR_PREAMBLE_LEN] = 0;
        if (skip && skip(m, path, head))
            continue;
        int match = -1;
        for (int i = 0; i <= k && match < 0; i++)
            if (md_same_callee(callee, array_station_phy_num[i]))
                match = i;
        if (match < 0)
            continue;
        if (held && held(u16(m)))
            continue;
        if (trace_switch(TR_CALLS))
            mt_printf("%06ld v-del> usr msg[%s], callee %.6s, array[%d] = %s\r\n", md_ticks(), path, callee, match,
                      array_station_phy_num[match]);
        // Only the message's own preamble: a header cannot name another file.
        if (usr_preamble_path_ok(u16(m), pre)) {
            if (trace_switch(TR_CALLS))
                mt_printf("%06ld v-del> preamble[%d] = %s\r\n", md_ticks(), m, pre);
            // The preamble goes first because its name comes from the message's header: if the
            // work is cut off in between, a later deletion still finds the message.
            VmFileRemove(pre);
        }
        VmFileRemove(path);
        deleted++;
    }
    if (trace_switch(TR_CALLS))
        mt_printf("%06ld v-del> total deleted messages = %d\r\n", md_ticks(), deleted);
    if (mem_full_check_after_delete(0) != 1)
        turnoff_memfull_led();
    return deleted;
}

// Returns the last index filled: 0 for a single station, -1 when last is below first. A range from
// 10 with end 13 lists 10, 11 and 12 and returns 2; stations beyond MD_STATIONS entries are left
// out.
int md_list_stations(u16 first, u16 last, u32 end)
{
    std::memset(array_station_phy_num, 0, sizeof array_station_phy_num);
    int k = -1;
    if (first == last) {
        change_physical_to_string(first, array_station_phy_num[0]);
        k = 0;
        if (trace_switch(TR_CALLS))
            mt_printf("%06ld v-del> physical number of callee %s\r\n", md_ticks(), array_station_phy_num[0]);
    } else if (last > first) {
        if (trace_switch(TR_CALLS))
            mt_printf("%06ld v-del> physical number of callee\r\n", md_ticks());
        for (u32 s = first; s < end && k + 1 < int(MD_STATIONS); s++) {
            change_physical_to_string(u16(s), array_station_phy_num[++k]);
            if (trace_switch(TR_CALLS))
                mt_printf("%s %s", array_station_phy_num[k], (k + 1) % 10 == 0 ? "\r\n" : "");
        }
        if (trace_switch(TR_CALLS))
            mt_printf("\r\n");
    }
    return k;
}

void init_g_md()
{
    g_md = md_q_entry {};
}

md_q_entry md_order(u16 first, u16 last, u8 type)
{
    init_g_md();
    md_q_entry md{};
    md.first = first;
    md.last = last;
    md.type = type;
    return md;
}

void init_processed_md_q(u32 index)
{
    md_q.msg[index] = md_q_entry {};
}

void init_md_q()
{
    // Moving the head up to the tail drops the waiting orders without touching their entries.
    md_q.head.store(md_q.tail.load(std::memory_order_acquire), std::memory_order_release);
}

int vm_md_q(md_q_entry entry)
{
    const u32 t = md_q.tail.load(std::memory_order_relaxed);
    if (next_of(t) == md_q.head.load(std::memory_order_acquire)) {
        mt_printf("%06ld md> MD_Q is FULL!!\r\n", ticks());
        return -1;
    }
    md_q.msg[t] = entry;
    // Stored with release after the entry is written, so a worker that sees the new tail also sees
    // the whole order.
    md_q.tail.store(next_of(t), std::memory_order_release);
    wake();
    return 0;
}

int create_thread_for_md_q(void *)
{
    if (s_thread_exists) {
        bl_thmd_active = 1;
        mt_printf("smtp> vmsg_q thread already created!!\r");
        return -1;
    }
    // Both steps come before the start: clear_md_q_thread leaves the flag at 1, which would end a
    // new worker at once, and orders queued earlier are dropped.
    md_thread_done = 0;
    init_md_q();
    if (vm_ThreadStart(&s_thread, "md_q_check_thread", md_q_check_thread, nullptr, 12288, false) != 0) {
        mt_printf("md> create vmsg_q thread failed!!\r");
        return -1;
    }
    s_thread_exists = true;
    bl_thmd_active = 1;
    return 0;
}

void clear_md_q_thread()
{
    if (!s_thread_exists)
        return;
    mt_printf("md> clear memory thread \r");
    md_thread_done = 1;
    wake();
    // Waits out an order that is being carried out; those still queued are not run.
    pthread_join(s_thread, nullptr);
    s_thread_exists = false;
    mt_printf("md> clear and free p_vmsg_q_thread \r");
    bl_thmd_active = 0;
}

int md_q_status()
{
    return 0;
}

namespace {
// An order runs at once, or (as the profile has it) only while every voice
// channel is idle.
bool md_may_run()
{
    return !VMB_PROFILE_MD_WAITS_IDLE || how_many_idle_ch() >= CTL_CHANNELS;
}

// One past the last station of an order's range.
u32 md_range_end(u16 last)
{
    // For a last station of 20 the end is 21 or 20, so station 20 is in or out. Widening before
    // the addition makes 65535 give 65536 instead of wrapping to 0.
    return VMB_PROFILE_MD_LAST_INCLUDED ? u32(last) + 1 : last;
}
} // namespace

void process_message_deletion(u32 index)
{
    const md_q_entry e = md_q.msg[index];
    // The watchdog is off while up to 4,000 files are opened; afterwards it
    // is as it was found (a board whose watchdog was off keeps it off).
    const u8 watchdog_was_on = watchdog_switch();
    watchdog_disable();
    // The main build's e-mail worker holds back while a deletion runs.
    if constexpr (VMB_PROFILE_MAIL_HELD_BY_DELETION)
        set_delete_status();
    if (e.type == 1)
        delete_all_usr_msg();
    else
        callee_delete_msg(md_list_stations(e.first, e.last, md_range_end(e.last)));
    if constexpr (VMB_PROFILE_MAIL_HELD_BY_DELETION)
        unset_delete_status();
    if (watchdog_was_on)
        watchdog_enable();
}

int process_md_q()
{
    // An order that may not run yet stays at the head, and the worker tries it again later.
    if (g_bDownloading || md_q_empty() || !md_may_run())
        return 0;
    const u32 h = md_q.head.load(std::memory_order_acquire);
    process_message_deletion(h);
    init_processed_md_q(h);
    // The head moves only after the order has run: until then its slot counts as taken and vm_md_q
    // cannot write over it.
    md_q.head.store(md_q_next(h), std::memory_order_release);
    if (!registered()) {
        mt_printf("%06ld md> REGISTRATION ERROR - INIT MD_Q!!\r\n", md_ticks());
        init_md_q();
    }
    return 1;
}

// The e-mail ring under ThreadSanitizer: two producers (the main thread's
// orders and the console's mail test) append while the worker mails, the
// registration is lost so that the worker empties the ring after every
// mail, and a deletion asks about messages at the same time. The ring and
// the worker are built here with the race detector; what they call below
// them is stood in for by this file.
#include "mail/vmq.h"
#include "mail/worker.h"
#include "mail/mail.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "channel/mailq.h"
#include "runtime/relaxed.h"
#include "runtime/thread.h"
#include "runtime/ticks.h"
#include "runtime/trace.h"

// Stand-ins of the floors below and of the mail dialogue.
u8 g_bDownloading;
u8 trace_switch(TraceArea) { return 0; }
u32 timer_ticks() { return 0; }
// Registration lost from the start: every mail empties the ring.
bool registered() { return false; }
char g_sndemail[40] = "vm@board.test";
char g_domain_name[32] = "board.test";
static ChannelMailHooks s_channel_mail;
void bind_channel_mail(const ChannelMailHooks &h) { s_channel_mail = h; }
const ChannelMailHooks &channel_mail() { return s_channel_mail; }
std::atomic<int> g_mailed{0};

int email_send(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    std::snprintf(m.addr.from, sizeof m.addr.from, "%s", g_sndemail);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    g_mailed++;
    return 0;
}
u8 how_many_idle_ch() { return 8; }
u8 get_delete_status() { return 0; }
int delete_operation_maint(u8, u16, u16, u8) { return 0; }
void set_delete_status() {}
void unset_delete_status() {}
int orz_send_event_to_kesp(u8, u8, u16, const u8 *) { return 0; }
i32 VmFileRemove(const char *) { return 0; }
void msleep(u32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
int mt_printf(const char *, ...) { return 0; }
int vm_ThreadStart(pthread_t *tid, const char *, void *(*entry)(void *), void *arg, size_t, bool)
{
    return pthread_create(tid, nullptr, entry, arg);
}
int setthreadname(const char *) { return 0; }
int delthreadname(u32) { return 0; }

int main()
{
    vm_q_msg e;
    std::memset(static_cast<void *>(&e), 0, sizeof e);
    e.minfo.attach = 1;
    if (create_thread_for_vmsg_q(nullptr) != 0)
        return 2;
    std::atomic<bool> stop{false};
    std::atomic<int> queued{0};
    auto producer = [&](u16 base) {
        vm_q_msg mine = e;
        for (int i = 0; i < 3000; i++) {
            mine.minfo.msg_no = u16(base + i % 50);
            if (voice_message_queue(mine) == 0)
                queued++;
            if (i % 64 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    };
    std::thread deleter([&] {
        while (!stop) {
            for (u16 n = 1; n < 100; n++)
                smtp_set_delete_option(n);
            vm_q_is_running();
        }
    });
    std::thread main_orders(producer, 1), console_test(producer, 51);
    main_orders.join();
    console_test.join();
    for (int i = 0; i < 500 && vm_q_is_running(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    deleter.join();
    const int left = vm_q_is_running();
    clear_vmsg_q_thread();
    std::printf("queued %d, mailed %d, left %d\n", queued.load(), g_mailed.load(), left);
    // Every mail was taken once at most, and the ring ended empty.
    return left == 0 && g_mailed.load() <= queued.load() && g_mailed.load() > 0 ? 0 : 1;
}

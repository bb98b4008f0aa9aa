// The older build's deletion orders: run only while every voice channel is
// idle, and delete every listed station's messages, whatever mails or
// channels hold them. A range leaves out its last station.
#include "mail/mdq.h"
#include "mail/mdq_impl.h"

#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "channel/mailq.h"
#include "channel/numtext.h"
#include "channel/preamble.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "control/registration.h"
#include "runtime/print.h"
#include "runtime/trace.h"
#include "runtime/vmfile.h"

int delete_operation_maint(u16 first, u16 last, u8 type)
{
    init_g_md();
    g_md.first = first;
    g_md.last = last;
    g_md.type = type;
    return vm_md_q(g_md);
}

int callee_delete_msg(int k)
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
        const bool whole = VmFileRead(fd, sizeof head, head) == i32(sizeof head);
        VmFileClose(fd);
        if (!whole)
            continue;
        char callee[6], pre[USR_PREAMBLE_LEN + 1];
        std::memcpy(callee, head, 6);
        std::memcpy(pre, head + USR_PREAMBLE_OFF, USR_PREAMBLE_LEN);
        pre[USR_PREAMBLE_LEN] = 0;
        int match = -1;
        for (int i = 0; i <= k && match < 0; i++)
            if (md_same_callee(callee, array_station_phy_num[i]))
                match = i;
        if (match < 0)
            continue;
        if (tr_bt_Flag)
            mt_printf("%06ld v-del> usr msg[%s], callee %.6s, array[%d] = %s\r\n", md_ticks(), path, callee, match,
                      array_station_phy_num[match]);
        // Only the message's own preamble: a header cannot name another file.
        if (usr_preamble_path_ok(u16(m), pre)) {
            if (tr_bt_Flag)
                mt_printf("%06ld v-del> preamble[%d] = %s\r\n", md_ticks(), m, pre);
            VmFileRemove(pre);
        }
        VmFileRemove(path);
        deleted++;
    }
    if (tr_bt_Flag)
        mt_printf("%06ld v-del> total deleted messages = %d\r\n", md_ticks(), deleted);
    if (mem_full_check_after_delete(0) != 1)
        turnoff_memfull_led();
    return deleted;
}

void process_message_deletion(u32 index)
{
    const md_q_entry e = md_q.msg[index];
    // The watchdog is off while up to 4,000 files are opened; afterwards it
    // is as it was found.
    const u8 watchdog_was_on = g_watchdog;
    watchdog_disable();
    if (e.type == 1) {
        delete_all_usr_msg();
    } else {
        std::memset(array_station_phy_num, 0, sizeof array_station_phy_num);
        int k = -1;
        if (e.first == e.last) {
            change_physical_to_string(e.first, array_station_phy_num[0]);
            k = 0;
            if (tr_bt_Flag)
                mt_printf("%06ld v-del> physical number of callee %s\r\n", md_ticks(), array_station_phy_num[0]);
        } else if (e.last > e.first) {
            // Call servers of this build send the end of the range one
            // past its last station.
            if (tr_bt_Flag)
                mt_printf("%06ld v-del> physical number of callee\r\n", md_ticks());
            for (u32 s = e.first; s < e.last && k + 1 < int(MD_STATIONS); s++) {
                change_physical_to_string(u16(s), array_station_phy_num[++k]);
                if (tr_bt_Flag)
                    mt_printf("%s %s", array_station_phy_num[k], (k + 1) % 10 == 0 ? "\r\n" : "");
            }
            if (tr_bt_Flag)
                mt_printf("\r\n");
        }
        callee_delete_msg(k);
    }
    if (watchdog_was_on)
        watchdog_enable();
}

int process_md_q()
{
    if (g_bDownloading || md_q_empty() || how_many_idle_ch() < 8)
        return 0;
    const u32 h = md_q.head.load(std::memory_order_acquire);
    process_message_deletion(h);
    init_processed_md_q(h);
    md_q.head.store(md_q_next(h), std::memory_order_release);
    if (!(g_bset_callid && g_bset_cadence)) {
        mt_printf("%06ld md> REGISTRATION ERROR - INIT MD_Q!!\r\n", md_ticks());
        init_md_q();
    }
    return 1;
}

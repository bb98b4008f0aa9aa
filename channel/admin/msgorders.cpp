// The call server's message administration orders: the deletion after a
// hand-over (0xAB), the header rewrite (0xAC) and the deletion of all user
// messages (0xB0). The hand-over itself (0xAA) is in channel/transfer.cpp.
#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "channel/mailq.h"
#include "channel/numtext.h"
#include "channel/preamble.h"
#include "channel/record.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "control/kalipmsg.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

namespace {

u16 be16(const u8 *p) { return u16(p[0] << 8 | p[1]); }

// The callee text of the header's first 6 bytes equals the station text.
bool callee_is(const u8 *head, const char *station)
{
    const size_t sl = std::strlen(station);
    return strnlen(reinterpret_cast<const char *>(head), 6) == sl && std::memcmp(head, station, sl) == 0;
}

// Removes the message's own preamble: first volume, else second.
void remove_own_preamble(u16 num)
{
    char p[48];
    std::snprintf(p, sizeof p, "/mnt/nand1/msg/%u.pre", unsigned(num));
    if (!remove_file(p)) {
        std::snprintf(p, sizeof p, "/mnt/nand2/%u.pre", unsigned(num));
        remove_file(p);
    }
}

} // namespace

void rumo_delete_vp_msg(u8 ch, u8 *order, u16 length)
{
    if (ch >= ORZ_MAX_CHANNEL || !order)
        return;
    const u8 *list = order + 3;
    char station[8] = "";
    if (length >= 4)
        change_physical_to_string(be16(list + 2), station);
    const u8 *keep_ie = search_ie(list, KLP_MSG_IE_KEEP, length);
    const u16 keep = keep_ie && kalip_ie_value_len(list, length, keep_ie) >= 2 ? be16(keep_ie + 2) : 65535;
    char keep_name[16];
    std::snprintf(keep_name, sizeof keep_name, "%u.usr", unsigned(keep));
    mt_printf("ug fname from keste: %s\r\n", keep_name);

    // Station 0 has an empty text, which no stored message carries.
    for (const char *dir : {"/mnt/nand1/msg", "/mnt/nand2"}) {
        for (const std::string &name : usr_dir_names(dir)) {
            if (name == keep_name) {
                mt_printf("ug: %s, msg: %s\r\n", keep_name, name.c_str());
                continue;
            }
            const u16 num = u16(usr_file_number(name.c_str()));
            // A message that a channel plays or records stays.
            if (!station[0] || check_current_record_msg(num))
                continue;
            const std::string path = std::string(dir) + "/" + name;
            const i32 fd = VmFileOpen(path.c_str(), 0);
            if (fd < 0)
                continue;
            u8 head[6];
            const bool got = VmFileRead(fd, sizeof head, head) == i32(sizeof head);
            VmFileClose(fd);
            if (!got || !callee_is(head, station))
                continue;
            // The preamble is the message's own n.pre, never a path the
            // header names.
            remove_own_preamble(num);
            VmFileRemove(path.c_str());
        }
    }
    if (mem_full_check_after_delete(ch) == 0)
        turnoff_memfull_led();
}

void rumo_change_msg_info(u8 ch, u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order)
        return;
    const u16 body = be16(order + 1);
    if (body < 3)
        return;
    orz_chan[ch].msg_num_change = be16(order + 4);
    // The same elements as a record order's, after the same 3 data bytes.
    set_channel_record_info(ch, order);
    write_changed_msg_info(ch);
}

void rumo_delete_all_usr(u8 ch, u8 *)
{
    if (g_channel_mail.delete_operation_maint)
        g_channel_mail.delete_operation_maint(ch, 0, 0, 1);
}

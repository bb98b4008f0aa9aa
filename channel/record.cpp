// Record orders (0xA1, 0xA2, 0xA5, 0xA8, 0xA9, 0xB2), the user-message
// header, the stop of a recording whose volume filled up, and the record
// thread started at boot.
#include "channel/record.h"

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "channel/modes.h"
#include "channel/numtext.h"
#include "channel/playback.h"
#include "channel/voicepath.h"
#include "runtime/trace.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "runtime/faultlog.h"
#include "runtime/print.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/vmfile.h"

u8 gbRecordMsg = 1;
pthread_t g_RecordMsgThread;

namespace {

constexpr u32 kQualifyKb = STORE_RESERVE_KB;   // a volume takes a new file above this

// The first lock guards the open file, read_pos and the buffer against the store step in
// write_msg_buf. The second holds a stop sequence together and is taken before the first.
std::mutex g_recLock[ORZ_MAX_CHANNEL];
std::recursive_mutex g_stopLock[ORZ_MAX_CHANNEL];

} // namespace

void record_event(u8 ch, u8 code, u8 type, u16 num)
{
    const u8 ev[3] = {type, (u8)(num >> 8), (u8)num};
    orz_send_event_to_kesp(ch, code, sizeof ev, ev);
}

void record_event_full(u8 ch, u8 type, u16 num, u8 state)
{
    const u8 ev[4] = {type, (u8)(num >> 8), (u8)num, state};
    orz_send_event_to_kesp(ch, KLP_EVT_MEMORY_FULL, sizeof ev, ev);
}

i32 record_create(const char *path) { return VmFileOpen(path, VMFILE_RDWR_CREATE); }

// read_pos counts the bytes in voice_buf that no full block has carried to the file yet. A failed
// write or sync is only logged and the file is closed anyway; fd at -1 then makes a second call do
// nothing and write_msg_buf drop late frames.
void record_flush_and_close(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    std::lock_guard<std::mutex> g(g_recLock[ch]);
    if (c.fd < 0) return;
    if (c.read_pos > 0) {
        const i32 n = c.read_pos <= (i32)ORZ_VOICE_BUF ? c.read_pos : (i32)ORZ_VOICE_BUF;
        if (VmFileWrite(c.fd, n, c.voice_buf) != n) mt_printf("v-rec> flush of %d bytes failed [ch:%d]\r\n", n, ch);
    }
    if (fsync(c.fd) != 0) mt_printf("v-rec> fsync failed [ch:%d]\r\n", ch);
    VmFileClose(c.fd);
    c.fd = -1;
    c.read_pos = 0;
}

// Clearing the flag first makes write_msg_buf turn away new indications before the channel changes
// mode. A second call finds the flag at 0 and does not disturb a mode set since.
void record_stop_dsp(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    if (c.record_flag == 1) {
        c.record_flag = 0;
        set_channel_mode_vop(ch);
        set_channel_to_idle_mode(ch);
    }
}

namespace {

// Ends what the channel does before a new record order takes it, as the
// operation's own stop would.
void end_running(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    if (c.state == CH_RECORDING || c.record_flag) {
        // This end runs in the caller's thread, not through record_end_async:
        // set_channel_flag_to_record overwrites fd and the message number, so the old file must be
        // closed before that.
        end_recording(ch);
    } else if (c.state == CH_PLAYING || c.play_flag) {
        play_halt(ch, true, c.msg_type, c.msg_num);
    }
}

bool digits_1_to_100(const char *t, int *n)
{
    // At most three characters keep v at 999 or below, so it cannot overflow. Leading zeros pass:
    // "007" gives 7, while "0", "101" and "+5" are refused. *n is written only on success.
    if (!t || !*t || std::strlen(t) > 3) return false;
    int v = 0;
    for (const char *p = t; *p; p++) {
        if (!std::isdigit((unsigned char)*p)) return false;
        v = v * 10 + (*p - '0');
    }
    if (v < 1 || v > 100) return false;
    *n = v;
    return true;
}

} // namespace

std::mutex &record_lock(u8 ch) { return g_recLock[ch < ORZ_MAX_CHANNEL ? ch : 0]; }
std::recursive_mutex &record_stop_lock(u8 ch) { return g_stopLock[ch < ORZ_MAX_CHANNEL ? ch : 0]; }

void usr_header_image(u8 ch, u8 h[USR_HEADER_SIZE])
{
    const orz_chan_rec &c = orz_chan[ch];
    std::memset(h, 0, USR_HEADER_SIZE);
    auto le32 = [](u8 *p, u32 v) {
        for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
    };
    // The pieces fill the image without gaps: 6+4+6+4+24+40+1+39+4+3+1 = 132.
    // write_pream_file_name, write_changed_msg_info and end_recording patch files at these same
    // offsets, so a moved field must move there too.
    std::memcpy(h + 0, c.callee_text, 6);
    le32(h + 6, c.callee_id);
    std::memcpy(h + 10, c.caller_text, 6);
    le32(h + 16, c.caller_id);
    std::memcpy(h + 20, c.cli_text, 24);
    std::memcpy(h + 44, c.preamble_path, 40);
    h[USR_SKIP_OFF] = c.skip_sec;
    std::memcpy(h + 85, c.reserved, 39);
    std::memcpy(h + 124, c.date, 4);
    std::memcpy(h + 128, c.time, 3);
    h[131] = c.msg_flag;
}

void end_recording(u8 ch, bool report)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
    orz_chan_rec &c = orz_chan[ch];
    const u8 type = c.msg_type;
    const u16 num = c.msg_num;
    // Frames must stop before the rest of the buffer is written and the file closed. The plain
    // clear after it covers a flag value other than 1, which record_stop_dsp ignores.
    record_stop_dsp(ch);
    c.record_flag = 0;
    record_flush_and_close(ch);
    // The skip byte belongs to a user message's header only.
    if (c.skip_sec != 0 && type == MSG_TYPE_USER && !c.preamble_mode && c.file_path[0]) {
        // The header was written when the recording started, and rumo_cut_error_tone may have set
        // the skip byte since. The closed file is opened again and only byte 84 is replaced; if
        // that open fails, the earlier byte stays.
        const i32 fd = VmFileOpen(c.file_path, 2);
        if (fd >= 0) {
            if (VmFileSeek(fd, USR_SKIP_OFF, 0) == (i32)USR_SKIP_OFF) VmFileWrite(fd, 1, &c.skip_sec);
            fsync(fd);
            VmFileClose(fd);
        }
    }
    if (report) record_event(ch, KLP_EVT_RECORD_ENDED, type, num);
    init_channel_flags(ch);
    turnoff_record_led(ch);
}

// An element that is absent or too short leaves its field as it was. This must run before
// write_usr_file_info, which puts these fields into the new file's header.
void set_channel_record_info(u8 ch, const u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order) return;
    orz_chan_rec &c = orz_chan[ch];
    // The length counts bytes 3 to 5 as well as the element list from byte 6: a body of 20 leaves
    // 17 bytes of list. Below 3 the subtraction would wrap to a huge length.
    const u16 body = (u16)(order[1] << 8 | order[2]);
    if (body < 3) return;
    const u8 *ies = order + 6;
    const u16 len = (u16)(body - 3);
    // The value of an IE of at least want bytes inside the list, or null.
    auto value = [&](u8 id, u32 want, u32 *have) -> const u8 * {
        const u8 *e = search_ie(ies, id, len);
        if (!e) return nullptr;
        const u32 n = kalip_ie_value_len(ies, len, e);
        if (have) *have = n;
        return n >= want ? e + 2 : nullptr;
    };
    const u8 *v;
    if ((v = value(KLP_MSG_IE_CALLEE, 6, nullptr))) {
        std::memset(c.callee_text, 0, sizeof c.callee_text);
        change_physical_to_string((u16)(v[0] << 8 | v[1]), c.callee_text);
        c.callee_id = (u32)v[2] << 24 | (u32)v[3] << 16 | (u32)v[4] << 8 | v[5];
    }
    if ((v = value(KLP_MSG_IE_CALLER, 6, nullptr))) {
        std::memset(c.caller_text, 0, sizeof c.caller_text);
        change_physical_to_string((u16)(v[0] << 8 | v[1]), c.caller_text);
        c.caller_id = (u32)v[2] << 24 | (u32)v[3] << 16 | (u32)v[4] << 8 | v[5];
    }
    u32 n = 0;
    // A minimum of 0 lets an empty CLI through, which clears the old text. A value of 24 or more
    // bytes without a NUL gives up its 24th to the terminator, so 30 bytes leave 23 characters.
    if ((v = value(KLP_MSG_IE_CLI, 0, &n))) {
        std::memset(c.cli_text, 0, sizeof c.cli_text);
        const u32 max = n < 24 ? n : 24;
        u32 k = 0;
        while (k < max && v[k]) {
            c.cli_text[k] = (char)v[k];
            k++;
        }
        if (k == 24) c.cli_text[23] = 0;
    }
    if ((v = value(KLP_MSG_IE_DATE, 4, nullptr))) std::memcpy(c.date, v, 4);
    if ((v = value(KLP_MSG_IE_TIME, 3, nullptr))) std::memcpy(c.time, v, 3);
    if ((v = value(KLP_MSG_IE_FLAG, 1, nullptr))) c.msg_flag = v[0];
}

// Clears both volumes, since the new file may go to either one and functions here that reopen a
// message try the first volume first, where they could find a stale copy. A user message loses its
// preamble too.
void msg_delete_before_record(u8 type, u8 lang, u16 num)
{
    char p[48];
    if (type == MSG_TYPE_GREETING) {
        snprintf(p, sizeof p, "/mnt/nand1/msg/%d_%d.sys", lang, num);
        remove_file(p);
        snprintf(p, sizeof p, "/mnt/nand2/%d_%d.sys", lang, num);
        remove_file(p);
    } else if (type == MSG_TYPE_USER) {
        for (const char *f : {"/mnt/nand1/msg/%d.pre", "/mnt/nand2/%d.pre", "/mnt/nand1/msg/%d.usr", "/mnt/nand2/%d.usr"}) {
            snprintf(p, sizeof p, f, num);
            remove_file(p);
        }
    }
}

void preamble_msg_delete_before_record(u16 num)
{
    char p[48];
    snprintf(p, sizeof p, "/mnt/nand1/msg/%d.pre", num);
    remove_file(p);
    snprintf(p, sizeof p, "/mnt/nand2/%d.pre", num);
    remove_file(p);
}

i32 write_data_to_inf(i32 fd, u8 ch)
{
    u8 h[USR_HEADER_SIZE];
    usr_header_image(ch, h);
    const bool ok = VmFileWrite(fd, (i32)sizeof h, h) == (i32)sizeof h;
    if (!ok) {
        mt_printf("v-rec> header write failed [ch:%d]\r\n", ch);
        fsync(fd);
    }
    VmFileClose(fd);
    return ok ? 1 : 0;
}

u8 write_usr_file_info(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    const u32 f1 = RUMO_DiskFreeSize("/mnt/nand1/msg"), f2 = RUMO_DiskFreeSize("/mnt/nand2");
    // If either volume is above the limit, the roomier one picked below is too; a tie goes to the
    // first.
    if (f1 <= kQualifyKb && f2 <= kQualifyKb) return 0;
    i32 fd;
    if (f1 >= f2) {
        snprintf(c.file_path, sizeof c.file_path, "/mnt/nand1/msg/%d.usr", c.msg_num);
        if ((fd = record_create(c.file_path)) < 0) return 0;
        c.volume = 0;
    } else {
        snprintf(c.file_path, sizeof c.file_path, "/mnt/nand2/%d.usr", c.msg_num);
        if ((fd = record_create(c.file_path)) < 0) return 0;
        c.volume = 1;
    }
    if (write_data_to_inf(fd, ch)) return 1;
    // A message whose header could not be written is not left behind.
    VmFileRemove(c.file_path);
    return 0;
}

// Needs preamble_path set and padded with zeros, since all 40 bytes go into the header at offset
// 44. Without a .usr file for the number on either volume nothing is written.
void write_pream_file_name(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    char p[48];
    snprintf(p, sizeof p, "/mnt/nand1/msg/%d.usr", c.msg_num);
    i32 fd = VmFileOpen(p, 2);
    if (fd < 0) {
        snprintf(p, sizeof p, "/mnt/nand2/%d.usr", c.msg_num);
        fd = VmFileOpen(p, 2);
    }
    if (fd < 0) return;
    if (VmFileSeek(fd, 44, 0) == 44) VmFileWrite(fd, 40, c.preamble_path);
    fsync(fd);
    VmFileClose(fd);
}

i32 write_changed_msg_info(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return 0;
    const orz_chan_rec &c = orz_chan[ch];
    char p[48];
    snprintf(p, sizeof p, "/mnt/nand1/msg/%d.usr", c.msg_num_change);
    i32 fd = VmFileOpen(p, 2);
    if (fd < 0) {
        snprintf(p, sizeof p, "/mnt/nand2/%d.usr", c.msg_num_change);
        fd = VmFileOpen(p, 2);
    }
    if (fd < 0) return 0;
    u8 h[USR_HEADER_SIZE];
    usr_header_image(ch, h);
    // Rewrites bytes 0 to 43 and 124 to 131 only. The preamble path, skip byte and reserved part
    // between them stay as stored, whatever this channel holds for them.
    VmFileWrite(fd, 44, h);
    if (VmFileSeek(fd, 124, 0) == 124) VmFileWrite(fd, 8, h + 124);
    fsync(fd);
    VmFileClose(fd);
    return 1;
}

void set_channel_flag_to_record(u8 ch, u8 type, u8 lang, u16 num)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    orz_chan_rec &c = orz_chan[ch];
    const u32 f1 = RUMO_DiskFreeSize("/mnt/nand1/msg"), f2 = RUMO_DiskFreeSize("/mnt/nand2");
    c.lang = lang;
    // -1 stands for not open: a branch that finds no volume or fails to open leaves it so, for the
    // check after the branches. A descriptor still open here would be lost, so end_running comes
    // first.
    c.fd = -1;
    c.msg_num = num;
    c.msg_type = type;
    if (type == MSG_TYPE_GREETING) {
        // The first volume wins whenever it is above the limit, even if the second has more room;
        // write_usr_file_info picks the roomier one instead.
        const char *fmt = f1 > kQualifyKb ? "/mnt/nand1/msg/%d_%d.sys" : f2 > kQualifyKb ? "/mnt/nand2/%d_%d.sys" : nullptr;
        if (fmt) {
            snprintf(c.file_path, sizeof c.file_path, fmt, lang, num);
            c.fd = record_create(c.file_path);
            c.volume = f1 > kQualifyKb ? 0 : 1;
        }
    } else if (c.preamble_mode == 1) {
        const char *fmt = f1 > kQualifyKb ? "/mnt/nand1/msg/%d.pre" : f2 > kQualifyKb ? "/mnt/nand2/%d.pre" : nullptr;
        if (fmt) {
            std::memset(c.preamble_path, 0, sizeof c.preamble_path);
            snprintf(c.preamble_path, sizeof c.preamble_path, fmt, num);
            c.fd = record_create(c.preamble_path);
            c.volume = f1 > kQualifyKb ? 0 : 1;
            if (c.fd >= 0) write_pream_file_name(ch);
        }
    } else {
        if (!write_usr_file_info(ch)) {
            record_start_refused(ch, type, num, "write_usr_file_info failed =");
            return;
        }
        // write_usr_file_info closed the file after its header. It is opened again and positioned
        // at byte 132, so the voice data follows the header.
        c.fd = VmFileOpen(c.file_path, 2);
        if (c.fd >= 0 && VmFileSeek(c.fd, (i32)USR_HEADER_SIZE, 0) != (i32)USR_HEADER_SIZE) {
            VmFileClose(c.fd);
            c.fd = -1;
        }
    }
    if (c.fd < 0) {
        record_start_refused(ch, type, num, "open file failed =");
        return;
    }
    {
        std::lock_guard<std::mutex> g(g_recLock[ch]);
        c.read_pos = 0;
    }
    turnon_record_led();
    c.record_led = 1;
    c.msg_type = type;
    c.state = CH_RECORDING;
    // Set after fd and read_pos are ready, because write_msg_buf stores once it sees 1, and before
    // the DSP is told to record, so the first indications are not dropped.
    c.record_flag = 1;
    mm_set_channel_record(ch);
}

void record_refused_full(u8 ch, u8 type, u16 num, u8 state)
{
    init_channel_flags(ch);
    memory_led_control(1);
    record_event_full(ch, type, num, state);
    record_event(ch, KLP_EVT_RECORD_ENDED, type, num);
}

void record_start(u8 ch, u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order) return;
    end_running(ch);
    u8 state = 0;
    // Checked before the delete below, so an order refused for a full store leaves the earlier
    // message in place.
    const int full = memory_check(ch, &state);
    u8 type, lang;
    const u16 num = get_msg_type_lang(order, &type, &lang);
    if (full) {
        if (trace_switch(TR_CALLS))
            mt_printf("\r\n%06ld v-mem> record_start failed => memory is full!![ch:%d][%d]\r\n", (long)timer_ticks(),
                      ch, state);
        record_refused_full(ch, type, num, state);
        return;
    }
    msg_delete_before_record(type, lang, num);
    if (type == MSG_TYPE_GREETING) {
        set_channel_flag_to_record(ch, 0, lang, num);
    } else if (type == MSG_TYPE_USER) {
        set_channel_record_info(ch, order);
        set_channel_flag_to_record(ch, 1, 0, num);
    }
}

void record_stop(u8 ch, u8 *)
{
    if (ch < ORZ_MAX_CHANNEL) record_end_async(ch, [](u8 c, u8, u16) { end_recording(c); }, 0, 0);
}

void preamble_record_start(u8 ch, u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order) return;
    end_running(ch);
    u8 state = 0;
    const int full = memory_check(ch, &state);
    u8 type, lang;
    const u16 num = get_msg_type_lang(order, &type, &lang);
    if (full) {
        record_refused_full(ch, type, num, state);
        return;
    }
    // Set after end_running, whose stop resets the channel, and before set_channel_flag_to_record,
    // where it selects the .pre file. A greeting type would still take the greeting branch.
    orz_chan[ch].preamble_mode = 1;
    preamble_msg_delete_before_record(num);
    set_channel_flag_to_record(ch, type, lang, num);
}

void preamble_record_stop(u8 ch, u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order) return;
    u8 type, lang;
    const u16 num = get_msg_type_lang(order, &type, &lang);
    // Follows end_recording's sequence without the skip byte, and the event carries the stop
    // order's type and number rather than the channel's. The stop lock spans the steps so that no
    // other stop of this channel comes between them.
    record_end_async(ch, [](u8 c, u8 t, u16 n) {
        std::lock_guard<std::recursive_mutex> stop(record_stop_lock(c));
        record_stop_dsp(c);
        record_flush_and_close(c);
        record_event(c, KLP_EVT_RECORD_ENDED, t, n);
        init_channel_flags(c);
        turnoff_record_led(c);
    }, type, num);
}

void delete_msg(u8 ch, u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order) return;
    u8 type, lang;
    const u16 num = get_msg_type_lang(order, &type, &lang);
    char p[48];
    bool deleted = false;
    if (type == MSG_TYPE_GREETING) {
        snprintf(p, sizeof p, "/mnt/nand1/msg/%d_%d.sys", lang, num);
        deleted = remove_file(p);
        if (!deleted) {
            snprintf(p, sizeof p, "/mnt/nand2/%d_%d.sys", lang, num);
            deleted = remove_file(p);
        }
    } else {
        // A missing preamble does not matter: the answer depends only on the .usr file. The second
        // volume is tried when the first had nothing to remove.
        snprintf(p, sizeof p, "/mnt/nand1/msg/%d.pre", num);
        if (!remove_file(p)) {
            snprintf(p, sizeof p, "/mnt/nand2/%d.pre", num);
            remove_file(p);
        }
        snprintf(p, sizeof p, "/mnt/nand1/msg/%d.usr", num);
        deleted = remove_file(p);
        if (!deleted) {
            snprintf(p, sizeof p, "/mnt/nand2/%d.usr", num);
            deleted = remove_file(p);
        }
    }
    init_channel_flags(ch);
    if (!deleted) {
        record_event(ch, KLP_EVT_FILE_NOT_FOUND, type, num);
        return;
    }
    record_event(ch, KLP_EVT_MSG_DELETED, type, num);
    if (mem_full_check_after_delete(ch) != 1) turnoff_memfull_led();
}

void rumo_cut_error_tone(u8 ch, u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order) return;
    const u16 len = (u16)(order[1] << 8 | order[2]);
    // Bytes 00 02 01 03 from offset 1 set the skip to 3. The value waits in the channel until
    // end_recording writes it to the header, which it does only when it is not 0.
    if (len == 2 && order[3] != 0) orz_chan[ch].skip_sec = order[4];
}

int web_delete_sg(u8 type, const char *number)
{
    int n = 0;
    if (!digits_1_to_100(number, &n)) return 0;
    char p[48];
    // The type stands where the other greeting paths have the language, and n is printed without
    // leading zeros.
    snprintf(p, sizeof p, "/mnt/nand1/msg/%d_%d.sys", type, n);
    if (remove_file(p)) return 1;
    snprintf(p, sizeof p, "/mnt/nand2/%d_%d.sys", type, n);
    return remove_file(p);
}

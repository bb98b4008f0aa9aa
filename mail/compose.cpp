// What both builds' mails share: the name tables, the two parties, the
// text part in its main forms, the attachment part's header and opening the
// message files.
#include "mail/compose.h"

#include "channel/numtext.h"
#include "channel/preamble.h"
#include "control/boardorders.h"
#include "mail/mail.h"
#include "mail/smtp.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/base64.h"
#include "runtime/config.h"
#include "runtime/vmfile.h"
#include "runtime/wavhdr.h"
#include "control/mainloop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Builds the mail for one queued voice message and streams its recording as a base64 WAV
// attachment. The parties, date and addresses come from vm_q.msg[index], whose mfile and total_len
// also carry the open files and their sizes. smtp_CheckFileData has to run before
// smtp_SendFileData, which uses up those lengths and closes the files on every way out. The block
// buffers are shared by all mails, so only one attachment may be sent at a time.
const char MAIL_BOUNDARY[] = "=Tovra_RUMO_QXE";

namespace {
// The week starts on Monday: 0 is "Mon" and 6 is "Sun".
const char *const WDAY[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const MONTH[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const MONTH_UC[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

u32 month_idx(u8 m)
{
    // The range is tested before the subtraction, since 0 - 1 would become a huge unsigned index.
    // Month 12 gives 11, "Dec".
    return m >= 1 && m <= 12 ? m - 1 : 0;
}
} // namespace

// Out-of-range values have no name: the first one of the table stands in.
const char *mail_wday(u8 d)
{
    return WDAY[d < 7 ? d : 0];
}

const char *mail_month(u8 m)
{
    return MONTH[month_idx(m)];
}

const char *mail_month_uc(u8 m)
{
    return MONTH_UC[month_idx(m)];
}

void mail_year_text(u8 y, char out[5])
{
    // Years below 90 belong to the 2000s: 10 gives "2010", 95 gives "1995". The remainder keeps
    // the text at four digits, which is all that out holds besides the terminator.
    std::snprintf(out, 5, y < 90 ? "20%02u" : "19%02u", unsigned(y % 100));
}

bool mail_has_caller(u32 index)
{
    const vm_q_msg &m = vm_q.msg[index];
    // Both 0 and all ones mean that no station called; mail_parties then shows the entry's cli
    // text instead.
    return m.sta.caller != 0 && m.sta.caller != 0xFFFFFFFFu;
}

void mail_clean_copy(char *out, u32 size, const char *in, const char *also)
{
    u32 n = 0;
    // Read as unsigned, because signed bytes from 0x80 up would compare as below 0x20 and be
    // dropped. The loop stops one short of size to leave room for the terminator.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(in); *p && n + 1 < size; p++) {
        if (*p < 0x20 || *p == 0x7F || (also && std::strchr(also, *p)))
            continue;
        out[n++] = char(*p);
    }
    out[n] = 0;
}

void mail_sleep_ms(u32 ms)
{
    timespec ts {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // An interrupted nanosleep leaves the remaining time in ts, so the next round sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// first is the side shown as "From", second the one shown as "To". An inbound message goes from
// the other party to the callee; for an outbound one the callee field names the "From" side.
void mail_parties(u32 index, char *first, char *second, u32 size)
{
    const vm_q_msg &m = vm_q.msg[index];
    char callee[12], caller[12], cli[VM_Q_TEXT];
    change_logical_to_string(m.sta.callee, callee);
    caller[0] = 0;
    if (mail_has_caller(index))
        change_logical_to_string(m.sta.caller, caller);
    mail_clean_copy(cli, sizeof cli, m.sta.cli, nullptr);
    const char *other = mail_has_caller(index) ? caller : cli;
    std::snprintf(first, size, "%s", m.minfo.inbound ? other : callee);
    std::snprintf(second, size, "%s", m.minfo.inbound ? callee : other);
}

void mail_header(u32 index, char *buffer, const char *date, const char *subject)
{
    const vm_q_msg &m = vm_q.msg[index];
    char first[VM_Q_TEXT], second[VM_Q_TEXT];
    mail_parties(index, first, second, sizeof first);
    // The subject argument must bring its own "Subject: ", as the format has none; with parties
    // 101 and 102 that line ends "From 101 To 102". The tab continues the Content-Type line, and
    // the empty line at the end closes the mail's header.
    std::snprintf(buffer, SMTP_SND_BUF,
                  "Date: %s %s%s%s\r\n"
                  "From:  <%s>\r\n"
                  "To: %s\r\n"
                  "%sFrom %s To %s\r\n"
                  "Content-Type: Multipart/Mixed;\r\n"
                  "\tboundary=\"%s\"\r\n"
                  "MIME-Version: 1.0\r\n\r\n",
                  date, m.gmt.sign, m.gmt.hh, m.gmt.mm, m.addr.from, m.addr.to, subject, first, second,
                  MAIL_BOUNDARY);
}

// Each piece returns its length without the terminator, so the next one starts on that terminator
// and all read as one string. No piece returns more than its room less one, which leaves at least
// one byte for the next.
void FormatSubHeader(u32 index, char *buffer)
{
    u32 n = mail_text_part_head(buffer, SMTP_SND_BUF);
    n += mail_text(index, buffer + n, SMTP_SND_BUF - n);
    if (vm_q.msg[index].minfo.attach == 1)
        mail_attachment_part(index, buffer + n, SMTP_SND_BUF - n);
}

int smtp_CheckFileData(u32 index)
{
    const vm_q_msg &m = vm_q.msg[index];
    // Without an attachment this succeeds with nothing opened and total_len untouched.
    if (m.minfo.attach != 1) {
        SMTP_T1("%06ld smtp-h%02d> attachment flag = %d\r\n", smtp_ticks(), int(index), m.minfo.attach);
        return 0;
    }
    if (mail_open_message(index) < 0)
        return -1;
    if (VMB_PROFILE_SMTP_TRACE_MORE)
        SMTP_T1("%06ld smtp-h%02d> usr.fd = %d, vm_q.msg[%d].mfile.usr.len = %ld\r\n", smtp_ticks(), int(index),
                m.mfile.usr.fd, int(index), long(m.mfile.usr.len));
    return 0;
}

u32 mail_text_part_head(char *buffer, u32 room)
{
    // Ends after a single line break: the empty line between part header and text is the line
    // break that mail_text_body begins with.
    const int n = std::snprintf(buffer, room,
                                "\r\n--%s\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n",
                                MAIL_BOUNDARY);
    // snprintf returns the length the whole text would have had. If 130 characters were wanted in
    // a room of 100, the buffer holds 99 and 99 is returned.
    return n < 0 ? 0 : u32(n) < room ? u32(n) : room - 1;
}

u32 mail_text_body(u32 index, char *buffer, u32 room, const char *domain)
{
    const vm_q_msg &m = vm_q.msg[index];
    char year[5], first[VM_Q_TEXT], second[VM_Q_TEXT];
    mail_year_text(m.date.year, year);
    mail_parties(index, first, second, sizeof first);
    const char *mon = mail_month_uc(m.date.month);
    int n;
    if (mail_has_caller(index) && nation() == 0xFF46) {
        n = std::snprintf(buffer, room, "\r\n %s (%s)  \r\n\r\n %02d/%s/%s %02d:%02d:%02d \r\n [STA %s] -> [STA %s]",
                          m.addr.system, domain, m.date.day, mon, year, m.time.hour, m.time.min, m.time.sec, first,
                          second);
    } else {
        const char *from_kind = "STA", *to_kind = "STA";
        // Without a station caller the other side is labelled CO: inbound reads "From [CO ..] To
        // [STA ..]", outbound the reverse.
        if (!mail_has_caller(index)) {
            from_kind = m.minfo.inbound ? "CO" : "STA";
            to_kind = m.minfo.inbound ? "STA" : "CO";
        }
        n = std::snprintf(buffer, room,
                          "\r\n System: %s, Domain: %s  \r\n\r\n Date %s/%02d/%s, Time %02d:%02d:%02d \r\n"
                          " From [%s %s] To [%s %s]",
                          m.addr.system, domain, mon, m.date.day, year, m.time.hour, m.time.min, m.time.sec,
                          from_kind, first, to_kind, second);
    }
    return n < 0 ? 0 : u32(n) < room ? u32(n) : room - 1;
}

u32 mail_attachment_part(u32 index, char *buffer, u32 room)
{
    const vm_q_msg &m = vm_q.msg[index];
    char year[5], first[VM_Q_TEXT], second[VM_Q_TEXT];
    mail_year_text(m.date.year, year);
    mail_parties(index, first, second, sizeof first);
    char f1[VM_Q_TEXT], f2[VM_Q_TEXT], name[200];
    mail_clean_copy(f1, sizeof f1, first, "/\\\"");
    mail_clean_copy(f2, sizeof f2, second, "/\\\"");
    // For 5 November 2010, 08:03, with parties 101 and 102 this gives
    // "201011050803_from_101_to_102.wav". A name beyond 199 characters loses its end.
    std::snprintf(name, sizeof name, "%s%02d%02d%02d%02d_from_%s_to_%s.wav", year, m.date.month, m.date.day,
                  m.time.hour, m.time.min, f1, f2);
    const int n = std::snprintf(buffer, room,
                                "\r\n--%s\r\nContent-Type: audio/x-wav;\r\n\tname=\"%s\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n"
                                "Content-Disposition: attachment; filename=\"%s\"\r\n\r\n",
                                MAIL_BOUNDARY, name, name);
    return n < 0 ? 0 : u32(n) < room ? u32(n) : room - 1;
}

// Setting both descriptors to -1 lets this be called again without closing anything twice. An
// entry must hold -1, not 0, before its files are first opened, because 0 counts as open here.
void smtp_CloseFile(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    if (m.mfile.pre.fd >= 0)
        VmFileClose(m.mfile.pre.fd);
    if (m.mfile.usr.fd >= 0)
        VmFileClose(m.mfile.usr.fd);
    m.mfile.pre.fd = -1;
    m.mfile.usr.fd = -1;
}

int mail_open_message(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    smtp_CloseFile(index);
    std::snprintf(m.mfile.usr.path, sizeof m.mfile.usr.path, "/mnt/nand1/msg/%d.usr", m.minfo.msg_no);
    m.mfile.usr.fd = VmFileOpen(m.mfile.usr.path, 0);
    if (m.mfile.usr.fd < 0) {
        std::snprintf(m.mfile.usr.path, sizeof m.mfile.usr.path, "/mnt/nand2/%d.usr", m.minfo.msg_no);
        m.mfile.usr.fd = VmFileOpen(m.mfile.usr.path, 0);
    }
    char field[USR_PREAMBLE_LEN];
    const i32 size = m.mfile.usr.fd >= 0 ? VmFileSeek(m.mfile.usr.fd, 0, 2) : -1;
    // The order matters: with no file open, size is -1 and the first test stops the rest. The last
    // seek leaves the position behind the message header, where smtp_SendFileData starts reading.
    if (size < i32(USR_HEADER_LEN) || VmFileSeek(m.mfile.usr.fd, USR_PREAMBLE_OFF, 0) != i32(USR_PREAMBLE_OFF) ||
        VmFileRead(m.mfile.usr.fd, sizeof field, field) != i32(sizeof field) ||
        VmFileSeek(m.mfile.usr.fd, USR_HEADER_LEN, 0) != i32(USR_HEADER_LEN)) {
        SMTP_T1("%06ld smtp-h%02d> #%d, no file exist to be sent\r\n", smtp_ticks(), int(index), m.minfo.msg_no);
        smtp_CloseFile(index);
        return -1;
    }
    m.mfile.usr.len = size - i32(USR_HEADER_LEN);
    m.mfile.pre.len = 0;
    if (usr_preamble_path_ok(m.minfo.msg_no, field)) {
        std::snprintf(m.mfile.pre.path, sizeof m.mfile.pre.path, "%s", field);
        m.mfile.pre.fd = VmFileOpen(m.mfile.pre.path, 0);
        // A preamble that cannot be opened or measured is left out with length 0, and the message
        // is still sent.
        if (m.mfile.pre.fd >= 0) {
            const i32 psize = VmFileSeek(m.mfile.pre.fd, 0, 2);
            if (psize < 0 || VmFileSeek(m.mfile.pre.fd, 0, 0) != 0) {
                VmFileClose(m.mfile.pre.fd);
                m.mfile.pre.fd = -1;
            } else {
                m.mfile.pre.len = psize;
            }
        }
    } else {
        // The search for a terminator comes first, because strcmp and the trace's %s would run
        // past an unterminated field.
        if (std::memchr(field, 0, sizeof field) && std::strcmp(field, "empty") != 0)
            SMTP_T1("%06ld smtp-h%02d> preamble [%s] is not the message's own: left out\r\n", smtp_ticks(),
                    int(index), field);
        std::snprintf(m.mfile.pre.path, sizeof m.mfile.pre.path, "empty");
    }
    // Includes the WAV header, which smtp_SendFileData takes off again when it makes that header.
    // A preamble of 8000 bytes and a message of 24000 give 32000 plus WAV_HEADER_LEN.
    m.total_len = m.mfile.pre.len + m.mfile.usr.len + i32(WAV_HEADER_LEN);
    return 0;
}

namespace {
u8 read_buf[MAIL_BLOCK + 1];
constexpr bool kBinForm = VMB_PROFILE_MAIL_BLOCK_BIN;
char tmpBuffer[kBinForm ? base64_bin_size(MAIL_BLOCK) : base64_encoded_size(MAIL_BLOCK)];

// The base64 text of a block of n bytes in read_buf into tmpBuffer: the
// characters written.
u32 encode_block(u32 n)
{
    if constexpr (kBinForm)
        return Base64_encode_Bin(read_buf, tmpBuffer, n, sizeof tmpBuffer);
    else
        return base64_encode(read_buf, tmpBuffer, n);
}

bool read_again(i32 got)
{
    return got < 0 || (VMB_PROFILE_MAIL_EMPTY_READ_AGAIN && got == 0);
}
} // namespace

u32 smtp_block_pause_ms()
{
    char v[16];
    if (ConfigGetParam("SMTP_PAUSE_MS", v, sizeof v) == CONFIG_OK && v[0])
        return u32(std::strtoul(v, nullptr, 10));
    return how_many_idle_ch() > 6 && !g_bDownloading ? 100 : 300;
}

int smtp_SendFileData(u32 index, u32 timeout_s)
{
    vm_q_msg &m = vm_q.msg[index];
    if (m.total_len < 1) {
        smtp_CloseFile(index);
        SMTP_T1("%06ld smtp-h%02d> total length is zero!!\r\n", smtp_ticks(), int(index));
        return 0;
    }
    SMTP_T1("%06ld smtp-h%02d> total length = %d\r\n", smtp_ticks(), int(index), int(m.total_len));
    const u32 pace = VMB_PROFILE_MAIL_PAUSE_EACH_READ ? smtp_block_pause_ms() : 0;
    // The WAV header goes to the front of the first block and is encoded with the data behind it.
    // Its length is fixed before any file is read, so exactly the counted bytes have to follow.
    rumo_web_make_wav_header(read_buf, u32(m.total_len) - WAV_HEADER_LEN);
    u32 fill = WAV_HEADER_LEN;
    vm_q_file *const sources[2] = {&m.mfile.pre, &m.mfile.usr};
    const char *const names[2] = {"pre", "usr"};
    for (int s = 0;;) {
        // A block that holds preamble bytes is a preamble block.
        bool preamble = false;
        // Fills across the join of preamble and message, so only the last block can be short. A
        // short one earlier could put base64 padding into the middle of the attachment.
        while (fill < MAIL_BLOCK && s < 2) {
            vm_q_file &f = *sources[s];
            if (f.fd < 0 || f.len <= 0) {
                s++;
                continue;
            }
            u32 want = MAIL_BLOCK - fill;
            if (want > u32(f.len))
                want = u32(f.len);
            // A file that cannot be read to its counted end would leave the
            // attachment shorter than its WAV header says: the mail fails.
            i32 got = -1;
            for (int attempt = 0; attempt < 4 && read_again(got); attempt++) {
                got = VmUmsFileRead(f.fd, want, read_buf + fill);
                if (VMB_PROFILE_MAIL_PAUSE_EACH_READ)
                    mail_sleep_ms(pace);
            }
            if (got <= 0) {
                SMTP_T1("%06ld smtp-h%02d> %s read err = %d\r\n", smtp_ticks(), int(index), names[s], int(got));
                smtp_CloseFile(index);
                return -1;
            }
            preamble = preamble || s == 0;
            fill += u32(got);
            // The count runs down in the entry itself, so sending the attachment again needs
            // smtp_CheckFileData first.
            f.len -= got;
        }
        // Happens when the data ended exactly with the previous full block: s had not yet moved
        // past the last file, and this round finds nothing left.
        if (fill == 0)
            break;
        const u32 chars = encode_block(fill);
        // 2500 characters, for example, go out as 1000, 1000 and 500.
        for (u32 off = 0; off < chars; off += MAIL_PIECE) {
            const u32 n = chars - off < MAIL_PIECE ? chars - off : MAIL_PIECE;
            const int r = smtp_send_bytes(index, timeout_s, tmpBuffer + off, n);
            if (r < 0) {
                smtp_CloseFile(index);
                return r;
            }
        }
        fill = 0;
        // Paused after each block instead: 50 ms only while 4 or fewer
        // channels are idle (for preamble blocks also while a download runs).
        if (!VMB_PROFILE_MAIL_PAUSE_EACH_READ && (how_many_idle_ch() <= 4 || (preamble && g_bDownloading)))
            mail_sleep_ms(50);
        if (s >= 2)
            break;
    }
    smtp_CloseFile(index);
    SMTP_T1("%06ld smtp-h%02d> finish sending and close all fds\r\n", smtp_ticks(), int(index));
    return 0;
}

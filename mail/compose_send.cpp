// The main build's mail: header and text part with the mail's own sender
// domain and urgent subject, and the attachment in blocks of 15,960 bytes.
#include "mail/compose.h"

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

namespace {
u8 read_buf[MAIL_BLOCK + 1];
char tmpBuffer[base64_encoded_size(MAIL_BLOCK)];

const char *mail_domain(const vm_q_msg &m)
{
    return m.snd.domain[0] ? m.snd.domain : g_domain_name;
}
} // namespace

void FormatHeader(u32 index, char *buffer)
{
    const vm_q_msg &m = vm_q.msg[index];
    char year[5], first[VM_Q_TEXT], second[VM_Q_TEXT];
    mail_year_text(m.date.year, year);
    mail_parties(index, first, second, sizeof first);
    std::snprintf(buffer, SMTP_SND_BUF,
                  "Date: %s, %d %s %s %02d:%02d:%02d %s%s%s\r\n"
                  "From:  <%s>\r\n"
                  "To: %s\r\n"
                  "%sFrom %s To %s\r\n"
                  "Content-Type: Multipart/Mixed;\r\n"
                  "\tboundary=\"%s\"\r\n"
                  "MIME-Version: 1.0\r\n\r\n",
                  mail_wday(m.date.wday), m.date.day, mail_month(m.date.month), year, m.time.hour, m.time.min,
                  m.time.sec, m.gmt.sign, m.gmt.hh, m.gmt.mm, m.addr.from, m.addr.to,
                  m.minfo.urgent == 1 ? "Subject: (URGENT!!) Tovra Msg: " : "Subject: Tovra Msg: ", first,
                  second, MAIL_BOUNDARY);
}

void FormatSubHeader(u32 index, char *buffer)
{
    const vm_q_msg &m = vm_q.msg[index];
    u32 n = mail_text_part_head(buffer, SMTP_SND_BUF);
    n += mail_text_body(index, buffer + n, SMTP_SND_BUF - n, mail_domain(m));
    if (m.minfo.attach == 1)
        mail_attachment_part(index, buffer + n, SMTP_SND_BUF - n);
}

int smtp_CheckFileData(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    if (m.minfo.attach != 1) {
        SMTP_T1("%06ld smtp-h%02d> attachment flag = %d\r\n", smtp_ticks(), int(index), m.minfo.attach);
        return 0;
    }
    if (mail_open_message(index) < 0)
        return -1;
    SMTP_T1("%06ld smtp-h%02d> usr.fd = %d, vm_q.msg[%d].mfile.usr.len = %ld\r\n", smtp_ticks(), int(index),
            m.mfile.usr.fd, int(index), long(m.mfile.usr.len));
    return 0;
}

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
    const u32 pause = smtp_block_pause_ms();
    rumo_web_make_wav_header(read_buf, u32(m.total_len) - WAV_HEADER_LEN);
    u32 fill = WAV_HEADER_LEN;
    vm_q_file *const sources[2] = {&m.mfile.pre, &m.mfile.usr};
    const char *const names[2] = {"pre", "usr"};
    for (int s = 0;;) {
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
            for (int attempt = 0; attempt < 4 && got < 0; attempt++) {
                got = VmUmsFileRead(f.fd, want, read_buf + fill);
                mail_sleep_ms(pause);
            }
            if (got <= 0) {
                SMTP_T1("%06ld smtp-h%02d> %s read err = %d\r\n", smtp_ticks(), int(index), names[s], int(got));
                smtp_CloseFile(index);
                return -1;
            }
            fill += u32(got);
            f.len -= got;
        }
        if (fill == 0)
            break;
        const u32 chars = base64_encode(read_buf, tmpBuffer, fill);
        for (u32 off = 0; off < chars; off += MAIL_PIECE) {
            const u32 n = chars - off < MAIL_PIECE ? chars - off : MAIL_PIECE;
            const int r = smtp_send_bytes(index, timeout_s, tmpBuffer + off, n);
            if (r < 0) {
                smtp_CloseFile(index);
                return r;
            }
        }
        fill = 0;
        if (s >= 2)
            break;
    }
    smtp_CloseFile(index);
    SMTP_T1("%06ld smtp-h%02d> finish sending and close all fds\r\n", smtp_ticks(), int(index));
    return 0;
}

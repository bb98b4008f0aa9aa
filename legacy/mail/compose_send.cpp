// The older build's mail: the date without weekday, the plain subject, the
// board's own domain in the text, and the attachment in blocks of 15,984
// bytes sent in pieces of 1,000 characters.
#include "mail/compose.h"

#include "control/boardorders.h"
#include "control/mainloop.h"
#include "mail/mail.h"
#include "mail/smtp.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "legacy/runtime/base64.h"
#include "runtime/vmfile.h"
#include "runtime/wavhdr.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr u32 BLOCK = 15984;   // raw bytes per attachment block (a multiple of 3)
constexpr u32 PIECE = 1000;    // characters per send

u8 read_buf[BLOCK];
char tmpBuffer[base64_bin_size(BLOCK)];

// After a block: 50 ms only while 4 or fewer channels are idle (for
// preamble blocks also while a download runs).
void block_pause(bool preamble)
{
    if (how_many_idle_ch() <= 4 || (preamble && g_bDownloading))
        mail_sleep_ms(50);
}
} // namespace

void FormatHeader(u32 index, char *buffer)
{
    const vm_q_msg &m = vm_q.msg[index];
    char first[VM_Q_TEXT], second[VM_Q_TEXT];
    mail_parties(index, first, second, sizeof first);
    std::snprintf(buffer, SMTP_SND_BUF,
                  "Date: %d %s %02d %02d:%02d:%02d %s%s%s\r\n"
                  "From:  <%s>\r\n"
                  "To: %s\r\n"
                  "Subject: Tovra Msg: From %s To %s\r\n"
                  "Content-Type: Multipart/Mixed;\r\n"
                  "\tboundary=\"%s\"\r\n"
                  "MIME-Version: 1.0\r\n\r\n",
                  m.date.day, mail_month_uc(m.date.month), m.date.year % 100, m.time.hour, m.time.min, m.time.sec,
                  m.gmt.sign, m.gmt.hh, m.gmt.mm, m.addr.from, m.addr.to, first, second, MAIL_BOUNDARY);
}

void FormatSubHeader(u32 index, char *buffer)
{
    const vm_q_msg &m = vm_q.msg[index];
    u32 n = mail_text_part_head(buffer, SMTP_SND_BUF);
    if (!mail_has_caller(index) && g_nation == 0xFF46) {
        char year[5], first[VM_Q_TEXT], second[VM_Q_TEXT];
        mail_year_text(m.date.year, year);
        // Without a caller the parties are the outside caller and the
        // callee, in the order of the subject.
        mail_parties(index, first, second, sizeof first);
        const int w = std::snprintf(buffer + n, SMTP_SND_BUF - n,
                                    "\r\n %s (%s)  \r\n\r\n %s/%02d/%s %02d:%02d:%02d \r\n [CO %s] -> [STA %s]",
                                    m.addr.system, g_domain_name, mail_month_uc(m.date.month), m.date.day, year,
                                    m.time.hour, m.time.min, m.time.sec, first, second);
        n += w < 0 ? 0 : u32(w) < SMTP_SND_BUF - n ? u32(w) : SMTP_SND_BUF - n - 1;
    } else {
        n += mail_text_body(index, buffer + n, SMTP_SND_BUF - n, g_domain_name);
    }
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
    return mail_open_message(index);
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
    rumo_web_make_wav_header(read_buf, u32(m.total_len) - WAV_HEADER_LEN);
    u32 fill = WAV_HEADER_LEN;
    vm_q_file *const sources[2] = {&m.mfile.pre, &m.mfile.usr};
    const char *const names[2] = {"pre", "usr"};
    for (int s = 0;;) {
        // A block that holds preamble bytes is a preamble block.
        bool preamble = false;
        while (fill < BLOCK && s < 2) {
            vm_q_file &f = *sources[s];
            if (f.fd < 0 || f.len <= 0) {
                s++;
                continue;
            }
            u32 want = BLOCK - fill;
            if (want > u32(f.len))
                want = u32(f.len);
            // A file that cannot be read to its counted end would leave the
            // attachment shorter than its WAV header says: the mail fails.
            i32 got = -1;
            for (int attempt = 0; attempt < 4 && got <= 0; attempt++)
                got = VmUmsFileRead(f.fd, want, read_buf + fill);
            if (got <= 0) {
                SMTP_T1("%06ld smtp-h%02d> %s read err = %d\r\n", smtp_ticks(), int(index), names[s], int(got));
                smtp_CloseFile(index);
                return -1;
            }
            preamble = preamble || s == 0;
            fill += u32(got);
            f.len -= got;
        }
        if (fill == 0)
            break;
        const u32 chars = Base64_encode_Bin(read_buf, tmpBuffer, fill, sizeof tmpBuffer);
        for (u32 off = 0; off < chars; off += PIECE) {
            const u32 n = chars - off < PIECE ? chars - off : PIECE;
            if (smtp_send_bytes(index, timeout_s, tmpBuffer + off, n) < 0) {
                smtp_CloseFile(index);
                return -1;
            }
        }
        fill = 0;
        block_pause(preamble);
        if (s >= 2)
            break;
    }
    smtp_CloseFile(index);
    SMTP_T1("%06ld smtp-h%02d> finish sending and close all fds\r\n", smtp_ticks(), int(index));
    return 0;
}

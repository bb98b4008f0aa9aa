// Record data path, on the DSP receive thread: each voice-data indication
// of a recording channel is appended to its buffer, every full block of
// 16,000 bytes goes to the file unless it is held for the stop, and the
// indication is answered. What a frame does while a stop is pending, and
// who learns of a stop asked for here, is each build's own (recpath_stop).
#include <cstring>
#include <unistd.h>

#include "board/faults.h"

#include "channel/chanrec.h"
#include "channel/dsp/passthru.h"
#include "channel/record.h"
#include "dsp/vdl_priv.h"
#include "runtime/bytes.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

namespace {

constexpr u32 kMaxPayload = 232;

} // namespace

void write_msg_buf(u8 ch, u32 connId, SGtlMsg *m)
{
    orz_chan_rec &c = chan_rec(ch);
    if (chan_conn_id(ch) != (i32)connId || c.record_flag != 1) return;
    if (!m || !m->pucFifo || m->uiFifoLen < 6) return;
    const u8 *f = m->pucFifo;
    const u32 cmdLen = msp_len(m);
    const u32 carried = cmdLen < m->uiFifoLen ? cmdLen : m->uiFifoLen;
    const u16 fc = msp_fc(m);
    bool stopAsked = false;
    {
        std::lock_guard<std::mutex> g(record_lock(ch));
        // The stop may have taken the recording meanwhile.
        if (c.record_flag != 1 || c.fd < 0) return;
        if (record_frame_ignored(c)) goto answer;
        c.last_ind_fc = fc;
        {
            // The payload: the last piece of a split frame carries bytes 8
            // to 15; any other indication its length field's bytes from 20.
            const u8 *data = nullptr;
            u32 len = 0;
            if (fc == 0x9403 && (cmdLen == 16 || c.codec == 4)) {
                if (carried >= 16) {
                    data = f + 8;
                    len = 8;
                }
            } else if (carried >= 20) {
                len = le16(f + 18);
                if (len == 240 && fc == 0x9402) len = 232;   // the first piece of a 240-byte frame
                if (len <= kMaxPayload && 20 + len <= carried) data = f + 20;
            }
            if (!data) {
                mt_printf("v-rec> indication of %u bytes dropped [ch:%d]\r\n", len, ch);
                goto answer;
            }
            const u32 F = (u32)c.read_pos;
            if (F + len < ORZ_RECORD_BLOCK) {
                std::memcpy(c.voice_buf + F, data, len);
                c.read_pos = (i32)(F + len);
            } else if (record_block_held(c)) {
                // Full: what is in hand stays in the buffer for the stop.
                if (F + len <= ORZ_VOICE_BUF) {
                    std::memcpy(c.voice_buf + F, data, len);
                    c.read_pos = (i32)(F + len);
                }
                c.record_stop_pending = 1;
                stopAsked = true;
            } else {
                const u32 head = ORZ_RECORD_BLOCK - F;
                std::memcpy(c.voice_buf + F, data, head);
                if (const unsigned slow = board_fault_slow_write_ms()) usleep(slow * 1000u);
                const i32 w = VmFileWrite(c.fd, (i32)ORZ_RECORD_BLOCK, c.voice_buf);
                std::memmove(c.voice_buf, data + head, len - head);
                c.read_pos = (i32)(len - head);
                if (w < 1) {
                    mt_printf("v-rec> block write failed [ch:%d]\r\n", ch);
                    c.record_stop_pending = 1;
                    stopAsked = true;
                }
            }
        }
    }
answer:
    if (stopAsked) record_stop_asked();
    send_indication_response_data(ch);
}

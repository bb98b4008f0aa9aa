// Channel states: the forced release of a busy channel that the call server
// considers free, and the busy and idle marks with their LEDs.
#include "channel/chanrec.h"

#include "channel/playback.h"
#include "channel/record.h"
#include "runtime/gpio.h"
#include "runtime/print.h"

// The play ends as its stop ends it, only without the 164: the playback
// thread leaves its loop, then the channel gets VoP and idle, its file is
// closed and the record reset, on that thread while the caller goes on.
void orz_remove_play_lock_state(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    const orz_chan_rec &c = chan_rec(ch);
    play_end(ch, false, c.msg_type, c.msg_num);
    turnoff_play_led(ch);
}

// The recording ends as its stop ends it, only without the 162: a store
// step under way finishes, then what is in hand is written and the file
// closed.
void orz_remove_record_lock_state(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    record_end_async(ch, [](u8 c, u8, u16) {
        end_recording(c, false);
        turnoff_record_led(c);
    }, 0, 0);
    turnoff_record_led(ch);
}

void init_orz_chan_state(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    orz_chan_rec &c = chan_rec(ch);
    if (c.state == CH_PLAYING) {
        orz_remove_play_lock_state(ch);
        turnoff_play_led(ch);
    } else if (c.state == CH_RECORDING) {
        orz_remove_record_lock_state(ch);
        turnoff_record_led(ch);
    }
    if (c.play_led == 1)
        turnoff_play_led(ch);
    else if (c.record_led == 1)
        turnoff_record_led(ch);
}

u8 orz_check_all_ch_idle()
{
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++)
        if (chan_rec(k).state != CH_IDLE)
            return 1;
    return 0;
}

void orz_set_channel_busy(u16 ch, u8 state)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    orz_chan_rec &c = chan_rec(ch);
    if (state == CH_PLAYING) {
        c.state = CH_PLAYING;
        c.play_led = 1;
        turnon_play_led();
        mt_printf(" - set channel[%d] to be [PLAY] state -\r\n\r\n", ch);
    } else if (state == CH_RECORDING) {
        c.state = CH_RECORDING;
        c.record_led = 1;
        turnon_record_led();
        mt_printf(" - set channel[%d] to be [RECORD] state -\r\n\r\n", ch);
    }
}

void orz_set_channel_idle(u16 ch, u8 state)
{
    if (ch >= ORZ_MAX_CHANNEL || (state != CH_PLAYING && state != CH_RECORDING))
        return;
    chan_rec(ch).state = CH_IDLE;
    bool left = false;
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++)
        left = left || chan_rec(k).state == state;
    if (!left)
        gpio_request(state == CH_PLAYING ? GPIO_PLAY_LED_OFF : GPIO_REC_LED_OFF);
    mt_printf(" - set channel[%d] to be [IDLE] state -\r\n\r\n", ch);
}

void orz_display_channel_state()
{
    for (int ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
        const char *what = chan_rec(ch).state == CH_IDLE        ? "idle"
                           : chan_rec(ch).state == CH_RECORDING ? "record"
                           : chan_rec(ch).state == CH_PLAYING   ? "play"
                                                                : nullptr;
        if (what)
            mt_printf(" - channel[%d] state -> %s state\r\n\r\n", ch + 1, what);
    }
}

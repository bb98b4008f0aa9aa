// The board devices' state: one record, kept by the device service
// (devices.cpp and the timed service, timedservice.cpp). Other modules use
// the functions of control/devices.h. The main loop writes it, but for the
// link state, which the DSP library's link hook writes from its thread.
#pragma once
#include "board/types.h"

struct DevState {
    i32 bootenv_fd = -1;  // boot-environment device, -1 until opened
    u32 link_status = 1;  // Ethernet link up
    u8 svc_switch;        // service switch as last read
    // LED patterns: registration wait, status LED, flash order.
    u8 reg_flash_count;
    u8 s1_flash_count;
    u8 stop_reg_flash;
    u8 req_led_flash;     // the call server asked the LEDs to flash
    u8 led_once_flag;     // ... and to end in all off once it stops
    u8 led_flash_cnt;
};

DevState &dev_state();

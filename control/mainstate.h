// The main loop's state: one record, kept by the start-up and the loop
// (main.cpp, startup.cpp, mainloop.cpp, msgservice.cpp). Other modules use
// the functions of control/mainloop.h.
#pragma once
#include "board/types.h"

// The order being served; it lies apart from the loop's other state, which
// every tick touches (board/hotpath.h), while an order buffer is only
// touched by an order.
u8 (&main_recv_buf())[1024];

struct MainState {
    u8 end;                    // 1 ends the loop after the current tick
    u32 clear_rx_ch;           // channel examined by the recording clean-up
    i32 queue_id[7] = {-1, -1, -1, -1, -1, -1, -1}; // [APP_MAIN] receive, [PROT_TX] send
    u8 board_issue;            // read at start, before the web server runs
    char sysup[50];            // the call server's time of the board's start
};

MainState &main_state();

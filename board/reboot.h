// Restart of the whole board.
#pragma once

// Restarts the board and never returns. On the board: sync and reboot with
// the automatic-boot command, asked again every 100 ms should the kernel
// refuse. On the bench the process flushes its output and ends with status
// 100; the bench launcher then starts the board again on the same root.
[[noreturn]] void board_reboot();

// Asks for the restart once; returns -1 (errno set) only when it failed,
// so that a caller can report the failure and ask again.
int board_reboot_request();

// Tests only: a function that board_reboot() and board_reboot_request()
// call in place of the restart. It must not return (exit, throw); if it
// does, the restart goes ahead. nullptr removes it.
void board_set_reboot_hook(void (*hook)());

// The serial console line (/dev/ttyS0): 115200 bit/s, 8 bits, hardware and
// XOFF flow control, CR to NL on input and NL to CR NL on output.
#pragma once

// Opens the line non-blocking with those settings; its descriptor, or -1.
int board_serial_open();

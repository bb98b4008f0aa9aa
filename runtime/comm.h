// COMM lines: numbered character channels under the print and input drivers.
// Line 0 is the serial console, line 1 a serial record without a device,
// lines 2..6 user lines whose operations come with COMM_Open_Line_IF (one
// per remote TCP maintenance connection). Every read is non-waiting.
#pragma once
#include "board/types.h"
#include "runtime/wake.h"

#include <sys/select.h>
#include <sys/socket.h>

enum {
    COMM_LINE_SERIAL0 = 0,
    COMM_LINE_SERIAL1 = 1,
    COMM_LINE_USER_FIRST = 2,
    COMM_LINE_USER_LAST = 6,
    COMM_USER_LINES = 5,
    COMM_ERR_NO_LINE = -51,   // put on a line without the operation
    COMM_ERR_NO_FREE = -3,    // no free user line
};

// Operations of a user line; each gets the line's private data last.
using comm_rx_char_fn = int (*)(u8 *out, void *priv);
using comm_tx_char_fn = int (*)(u32 character, void *priv);
using comm_rx_packet_fn = int (*)(u8 *buffer, u32 length, void *priv);
using comm_tx_packet_fn = int (*)(const u8 *data, u32 length, void *priv);
using comm_check_rx_fn = int (*)(void *priv);
using comm_close_fn = int (*)(void *priv);

struct comm_line_ops {
    comm_rx_char_fn rx_char;
    comm_tx_char_fn tx_char;
    comm_rx_packet_fn rx_packet;
    comm_tx_packet_fn tx_packet;
    comm_check_rx_fn check_rx;
    comm_close_fn close;
    void *priv;   // private copy of the bytes given at open
};

int COMM_Initialize(u32 a, u32 b, u32 c);
int COMM_Get_Char(u32 line, u8 *out);
int COMM_Put_Char(u32 line, u32 character);
int COMM_Get_String(u32 line, u8 *buffer, u32 size);
int COMM_Put_String(u32 line, const u8 *data, u32 length);
int COMM_Recv_Bytes(u32 line);
void COMM_Uart_OnOff(i32 line, u32 on);
int COMM_Get_PsuChar(u8 *out);
int COMM_Put_PsuChar(u32 character);
// As COMM_Get_PsuChar, but waits up to wait_ms (-1: no limit) for a byte or
// until wake_fd (when not -1) is readable.
int COMM_Wait_PsuChar(u8 *out, i32 wait_ms, int wake_fd = -1);
comm_line_ops *COMM_Open_Line_IF(u32 line, comm_rx_char_fn rx_char, comm_tx_char_fn tx_char,
                                 comm_rx_packet_fn rx_packet, comm_tx_packet_fn tx_packet,
                                 comm_check_rx_fn check_rx, comm_close_fn close,
                                 const u8 *priv, i32 priv_length);
void COMM_Close_Line_IF(u32 line);
int COMM_Reset_Line_IF(u32 line);
int COMM_Get_Line_Free();
int COMM_Get_Char_Echo(u32 line, u8 *out, u32 crlf);
int COMM_printf(u32 line, const char *format, ...) __attribute__((format(printf, 2, 3)));
int COMM_Reset_Receiver(u32 line);
int COMM_Get_Baud_Rate();
int COMM_Set_Baud_Rate(u32 line, u32 rate);
int COMM_Get_Parity(u32 line);
int COMM_Get_Data_Bits(u32 line);
int COMM_Get_Stop_Bits(u32 line);
int COMM_Get_Flow_Control(u32 line);

// IPC keys and message types of the console's SysV queues.
u32 seed_genMsgKey();
u32 seed_genMsgType();

// Socket wrappers under the TCP lines and the line monitor.
struct vm_sockaddr {
    u16 family;
    u16 port;   // host order
    u32 addr;   // IPv4, host order
};

int vm_DataSocket();
int vm_DataBind(int sock, const vm_sockaddr *address);
int vm_DataListen(int sock, int backlog);
int vm_DataAccept(int sock, struct sockaddr *address, socklen_t *length);
int vm_DataFcntl(int sock, int command, long argument);
int vm_DataCloseSocket(int sock);
int vm_DataRecv(int sock, void *buffer, u32 length, int flags);
int vm_DataSend(int sock, const void *data, u32 length, int flags);
int vm_DataSelect(int count, fd_set *rd, fd_set *wr, fd_set *er, u32 ticks10ms);
int vm_DataIsConnected(int sock);
void vm_DataSleep(u32 ms);
int vm_DataRecvFrom(int sock, void *buffer, u32 length, int flags);
int vm_DataSendTo(int sock, const void *data, u32 length, int flags, const struct sockaddr *address);
int vm_DataSendToMac(int sock, const void *data, u32 length, int flags, const struct sockaddr *address,
                     const u8 *mac);
int vm_DataGetpeername(int sock, struct sockaddr *address, socklen_t *length);
int vm_DataAddrCopy(void *destination, const void *source);
int vm_DataSetkeepalive(int sock, int on);

// The line monitor sleeps on it: rung by every queued print, every change
// of a driver's line or flags, every login event and the serial line coming
// back from the PSU monitor, so text is drained as soon as it is queued and
// nothing wakes the monitor while the console is quiet.
extern vm_wake g_LineWake;

// What a thread that waits for a line's input sleeps on: the descriptor to
// poll for POLLIN, or one of these.
enum {
    COMM_RX_READY = -2,    // a character is already held: do not sleep
    COMM_RX_NONE = -1,     // nothing comes now (no line, input ended, or lent to the PSU monitor)
    COMM_RX_UNKNOWN = -3,  // input may come but cannot be waited on: look again soon
};
int COMM_Rx_Wait_Fd(u32 line);
// The descriptor a user line's input arrives on (-1: not known).
void COMM_Set_Rx_Fd(u32 line, int fd);

// For tests: the open descriptor of serial line 0 (-1 before COMM_Initialize).
int comm_serial_fd();

// Print and input drivers: SysV message queues between the printing threads
// and the COMM lines. Print calls queue one message without waiting; the line
// monitor drains the queues to the lines and moves typed characters from the
// lines into the input queues.
#pragma once
#include "board/types.h"

#include <atomic>
#include <pthread.h>

enum {
    LI_DRIVERS = 10,
    LI_MAX_TEXT = 2048,        // largest message on a print queue
    LI_INPUT_BUFFER = 1028,
    LI_LINE_CLOSED_PRN = -1,
    LI_LINE_CLOSED_INP = -2,
};

struct li_print_driver {
    std::atomic<i32> line{-1};     // COMM line; -1 closed
    std::atomic<i32> backup{-1};   // line before the last change; -1 none
    std::atomic<u8> put{0};
    std::atomic<u8> drain{0};
    std::atomic<u8> blocking{0};
    u32 size = 0;                  // queue capacity and buffer size
    pthread_mutex_t mutex;         // guards the message buffer during a put
    i32 queue = -1;
    long type = 0;                 // message type of this driver's messages
    u8 *buffer = nullptr;          // type word, then the text
    // Messages on the queue: raised after each send, lowered by the drain,
    // which so never asks an empty queue.
    std::atomic<u32> queued{0};
};

struct li_input_driver {
    std::atomic<i32> line{-2};     // COMM line; -2 closed
    std::atomic<i32> backup{-2};
    std::atomic<u8> put{0};
    std::atomic<u8> get{0};
    std::atomic<u8> blocking{0};
    std::atomic<u8> lock{0};       // holds its line exclusively
    std::atomic<u32> moves{0};     // counts the moves of the driver to another line
    u32 size = 0;
    i32 queue = -1;
    long type = 0;
    u8 *buffer = nullptr;
};

// Print driver d (< LI_DRIVERS), each under its own mutex.
li_print_driver &li_print_driver_at(u32 d);

// Print drivers.
long LI_PrnInitialize(u32 ignored);
int LI_OpenPrint(u32 driver, u32 line, u32 size, u32 blocking);
void LI_ClosePrint(u32 driver);
int LI_GetPrintLine(u32 driver);
int LI_ChangePrintLine(u32 driver, u32 line);
void LI_ChangeAllPrintLine(u32 line);
void LI_RecoverBackupPrintLine();
void LI_ChangePrintState(u32 driver, u32 drain, u32 put, u32 blocking, u32 mode);
void LI_DisablePrintLine(u32 line, u32 except_driver);
void LI_EnablePrintLine(u32 line, u32 except_driver);
int LI_PutStringPrn(u32 driver, const void *data, u32 length);
int LI_PutCharPrn(u32 driver, u32 character);
// As LI_PutStringPrn, but first waits up to wait_ms for the line monitor to
// make room for the whole text, so that a long output is not cut.
int LI_PutStringPrnWait(u32 driver, const void *data, u32 length, u32 wait_ms);
int LI_GetStringPrn(u32 driver, void *out);
int LI_PrintAll();
// True when the last LI_PrintAll took its most of a driver: more may wait.
bool LI_PrintBacklog();

// Input drivers.
void LI_InpInitialize(u32 ignored);
int LI_OpenInput(u32 driver, u32 line, u32 size, u32 blocking);
void LI_CloseInput(u32 driver);
int LI_GetIputLine(u32 driver);
int LI_ChangeIputLine(u32 driver, u32 line);
// Changes whenever the driver is opened, closed or moved to another line: a
// reader that saw one value reads from one line as long as it stays.
u32 LI_InputBinding(u32 driver);
void LI_ChangeInputState(u32 driver, u32 get, u32 put, u32 blocking, u32 mode);
int LI_LockInputLine(u32 driver);
int LI_UnlockInputLine(u32 driver);
int LI_GetInputMode(u32 driver);
int LI_PutCharInput(u32 driver);
void LI_PutCharAll();
int LI_GetCharInput(u32 driver, u8 *out);
// As LI_GetCharInput, but sleeps until a character is queued, the driver is
// closed or moved to another line (-1), or wait_ms have passed (-1: no
// limit, 0: no wait).
int LI_WaitCharInput(u32 driver, u8 *out, i32 wait_ms);
void LI_ResetInput(u32 driver);
// A reader of one binding of the driver (LI_InputBinding): as
// LI_GetCharInput and LI_WaitCharInput, but once the driver has moved they
// take nothing and give LI_MOVED, so the keys typed on the new line stay
// queued for its reader; the reset discards only while the driver is bound.
constexpr int LI_MOVED = -3;
int LI_GetCharInputOn(u32 driver, u32 bound, u8 *out);
int LI_WaitCharInputOn(u32 driver, u32 bound, u8 *out, i32 wait_ms);
void LI_ResetInputOn(u32 driver, u32 bound);

// The default drivers, all on the serial console: print 0..3, input 0.
void UL_OpenLineDefault();

// UDP trace hooks: nothing sends a UDP trace in this system.
void LI_PrintUdpTraceData(u32 driver, const void *data, u32 length);
void LI_PrintUdpTraceEvt();
int LI_PrintInitUdpTrace();
int LI_PrintSetupUdpTrace(u32 address, u32 port);
int LI_PrintGetUdpTrace();

// A SysV queue with a fresh key from seed_genMsgKey and the given byte
// capacity, owner read/write only; -1 on failure. Shared by the console's
// queues.
int li_CreateQueue(u32 capacity);

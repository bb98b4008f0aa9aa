// FTP client of the upgrade ordered by the call server: login with the
// board's MAC, the pack fetched over an active (PORT) or passive data
// connection, installed, the outcome told in QUIT, then a reboot.
#pragma once
#include "board/types.h"
#include "runtime/ftpreply.h"

#include <netinet/in.h>
#include <pthread.h>

inline constexpr u16 FTP_SERVER_PORT = 21;
inline constexpr u16 FTP_CONTROL_PORT = 6790;    // the board's end of the control connection
inline constexpr u16 FTP_DATA_PORT = 6789;       // the board's listener in active mode
inline constexpr u32 FTP_BUFFER_SIZE = 73728;
inline constexpr i32 FTP_GATHER = 65536;         // written to NAND at once
inline constexpr i32 FTP_RECEIVE = 1024;         // largest data receive
inline constexpr int FTP_RCVBUF = 16000;
inline constexpr u32 FTP_WAIT = 3000;            // 10 ms units: every wait of the dialogue
inline constexpr int FTP_ATTEMPTS = 3;
inline constexpr int FTP_STEP_QUIT = 9;

struct FtpUpgradeStep {
    int step;
    const char *reply;       // expected reply code
    const char *command;     // command word sent on it, null for none
};
extern const FtpUpgradeStep FtpUpgradeDialog[10];

struct FtpCliSocket {
    i32 iCtrlSocket;
    i32 bConnected;
    char acLine[FTP_REPLY_TEXT];   // the last reply, then the last command line
    u32 dwActTime;                 // last activity, 10 ms units
    i32 iSize;                     // announced size; 0 none
    u8 bDone;                      // the pack was installed
    u8 bPassive;
    sockaddr_in xServer;
    u8 bFirstData;
    u8 bDataPending;               // a connect or accept is due
    i32 iListenSocket;
    i32 iDataSocket;
    u8 *pGather;                   // the gather area (the download buffer)
    i32 iLastRecv;
    i32 iGathered;                 // gathered, not yet written
    i32 iWritten;
    i32 iStep;                     // -1 after a close
    u32 dwOwnIp;                   // network order
    u16 wOwnDataPort;
    u32 dwDataIp;                  // network order
    u16 wDataPort;
    i32 iFileFd;
    // The replies as the control connection delivers them.
    FtpReplyReader xReplies;
    u8 bDataEnded;                 // the server closed the data connection
    u8 bFinished;                  // the file was finished (installed or not)
};

// FTPClientStart() is declared in web/web.h.
void *_FtpClientThread(void *argument);
int _FTPCLI_ProcessCMD();
int _FTPCliDataSocketProcess();
int _SendData_NonBlock(int socket, const void *data, u32 length, int *last_result);
int _FTPNonBlockConnect(int socket, u32 address, u16 port);
int _MakeDataListenSocket();
int _FTPCliDataSocketAccept();
int _FTPGetDataServInfo(const char *reply, u32 *address, u16 *port);
void _FTPCliSocketClose();
void _FTPSetServerAddr(const char *address, u16 port);
int _FTPGetIPAddress(u32 *address);
int _FTPGetMACAddress(u8 *mac);
void _SetCurrnetTime(u32 *now);
int _CheckTimeOut(u32 start, u32 limit);
void _FTPSleep10msBase(u32 n);

// Pause between attempts in seconds; the bench may shorten it
// (VMB_FTP_RETRY_S).
u32 ftp_retry_seconds();
// The announced size in a 150 reply: its second word as a decimal number,
// 0 when there is none.
i32 ftp_announced_size(const char *reply);

// Content of one voice-message mail: the header lines, the text part and
// the message as a base64 WAV attachment read from the message files.
#pragma once
#include "board/types.h"

constexpr u32 MAIL_BLOCK = 15960;   // raw bytes per attachment block (a multiple of 3)
constexpr u32 MAIL_PIECE = 1000;    // characters per send

void FormatHeader(u32 index, char *buffer);
void FormatSubHeader(u32 index, char *buffer);
// Opens the message (and its own preamble) of the entry: 0, or -1 when
// the message file is on neither volume.
int smtp_CheckFileData(u32 index);
// Sends the attachment: 0, the failing send's result (-1, -2), or -1 when
// a file could not be read to its end (the attachment would be short).
int smtp_SendFileData(u32 index, u32 timeout_s);
void smtp_CloseFile(u32 index);

// The pause after each read of the attachment, in ms: 100 while more than
// 6 channels are idle and nothing downloads, else 300; the setting
// "SMTP_PAUSE_MS" replaces both (the bench shortens it).
u32 smtp_block_pause_ms();
// The two parties of subject, body and file name, as the entry names them.
void mail_parties(u32 index, char *first, char *second, u32 size);

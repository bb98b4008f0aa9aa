// Content of one voice-message mail: the header lines, the text part and
// the message as a base64 WAV attachment read from the message files.
#pragma once
#include "board/types.h"
#include "vmb_profile.h"

constexpr u32 MAIL_BLOCK = VMB_PROFILE_MAIL_BLOCK;   // raw bytes per attachment block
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

// What each build's mail does of its own (compose_send.cpp): the text
// part's body (the characters written within room).
u32 mail_text(u32 index, char *buffer, u32 room);

// The pause after each read of the attachment where the build pauses
// there (VMB_PROFILE_MAIL_PAUSE_EACH_READ), in ms: 100 while more than
// 6 channels are idle and nothing downloads, else 300; the setting
// "SMTP_PAUSE_MS" replaces both (the bench shortens it).
u32 smtp_block_pause_ms();
// The two parties of subject, body and file name, as the entry names them.
void mail_parties(u32 index, char *first, char *second, u32 size);

// Shared by both builds' mails.
extern const char MAIL_BOUNDARY[];
const char *mail_wday(u8 wday);
const char *mail_month(u8 month);      // "Jan" ..
const char *mail_month_uc(u8 month);   // "JAN" ..
void mail_year_text(u8 year, char out[5]);
bool mail_has_caller(u32 index);
// Copies text without control characters (and without the characters of
// `also`), so that an order's text cannot break a header line or a name.
void mail_clean_copy(char *out, u32 size, const char *in, const char *also);
void mail_sleep_ms(u32 ms);
// The mail's header lines, with the date text and the subject's lead that
// each build makes its own way.
void mail_header(u32 index, char *buffer, const char *date, const char *subject);
// The pieces of FormatSubHeader, each written at buffer within room: the
// text part's header lines, its body in the forms both builds share (with
// the domain shown), and the attachment part's header. Each returns the
// characters written.
u32 mail_text_part_head(char *buffer, u32 room);
u32 mail_text_body(u32 index, char *buffer, u32 room, const char *domain);
u32 mail_attachment_part(u32 index, char *buffer, u32 room);
// Opens the message of the entry on either volume, positioned after its
// header, and its own preamble: 0, or -1 when there is no message file.
int mail_open_message(u32 index);

// The 58-byte RIFF/WAVE header of a stored voice message: G.711 mu-law,
// 8,000 Hz, mono, with a fact chunk. Used by the mail attachment, the web
// export of greetings and the USB backup.
#pragma once
#include "board/types.h"

inline constexpr u32 WAV_HEADER_LEN = 58;

// Writes the header for `voice_len` voice bytes into out (at least 58
// bytes); every number little-endian whatever the host.
void rumo_web_make_wav_header(u8 *out, u32 voice_len);
// The same followed by a NUL (out holds at least 59 bytes).
void rumo_make_wav_header(u8 *out, u32 voice_len);

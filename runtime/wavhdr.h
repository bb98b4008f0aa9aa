// The 58-byte WAV header of the board's voice files as a PC reads them:
// G.711 mu-law, 8,000 Hz, mono, with a fact chunk; every number little-endian.
#pragma once
#include "board/types.h"

inline constexpr u32 RUMO_WAV_HEADER_SIZE = 58;

// Writes the header for voice_bytes bytes of samples into buffer (58 bytes).
void rumo_web_make_wav_header(u8 *buffer, u32 voice_bytes);
// The same, with a NUL after the 58 bytes (buffer of at least 59 bytes).
void rumo_make_wav_header(u8 *buffer, u32 voice_bytes);

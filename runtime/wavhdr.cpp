// WAV header of the voice files.
#include "runtime/wavhdr.h"

#include <cstring>

namespace {
void put32(u8 *p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

void put16(u8 *p, u16 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
}

void rumo_web_make_wav_header(u8 *b, u32 voice_bytes)
{
    memcpy(b, "RIFF", 4);
    put32(b + 4, voice_bytes + 50);
    memcpy(b + 8, "WAVEfmt ", 8);
    put32(b + 16, 18);
    put16(b + 20, 7);          // mu-law
    put16(b + 22, 1);
    put32(b + 24, 8000);
    put32(b + 28, 8000);
    put16(b + 32, 1);
    put16(b + 34, 8);
    put16(b + 36, 0);
    memcpy(b + 38, "fact", 4);
    put32(b + 42, 4);
    put32(b + 46, voice_bytes);
    memcpy(b + 50, "data", 4);
    put32(b + 54, voice_bytes);
}

void rumo_make_wav_header(u8 *buffer, u32 voice_bytes)
{
    rumo_web_make_wav_header(buffer, voice_bytes);
    buffer[RUMO_WAV_HEADER_SIZE] = 0;
}

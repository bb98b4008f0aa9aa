#include "runtime/wavhdr.h"

#include <cstring>

namespace {
void put16(u8 *p, u16 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

void put32(u8 *p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}
} // namespace

void rumo_web_make_wav_header(u8 *out, u32 voice_len)
{
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, voice_len + 50);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 18);
    put16(out + 20, 7);        // G.711 mu-law
    put16(out + 22, 1);        // mono
    put32(out + 24, 8000);     // samples per second
    put32(out + 28, 8000);     // bytes per second
    put16(out + 32, 1);        // block alignment
    put16(out + 34, 8);        // bits per sample
    put16(out + 36, 0);        // no extra format bytes
    std::memcpy(out + 38, "fact", 4);
    put32(out + 42, 4);
    put32(out + 46, voice_len);
    std::memcpy(out + 50, "data", 4);
    put32(out + 54, voice_len);
}

void rumo_make_wav_header(u8 *out, u32 voice_len)
{
    rumo_web_make_wav_header(out, voice_len);
    out[WAV_HEADER_LEN] = 0;
}

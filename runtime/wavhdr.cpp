#include "runtime/wavhdr.h"

#include <cstring>

#include "runtime/bytes.h"

void rumo_web_make_wav_header(u8 *out, u32 voice_len)
{
    std::memcpy(out, "RIFF", 4);
    put_le32(out + 4, voice_len + 50);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put_le32(out + 16, 18);
    put_le16(out + 20, 7);        // G.711 mu-law
    put_le16(out + 22, 1);        // mono
    put_le32(out + 24, 8000);     // samples per second
    put_le32(out + 28, 8000);     // bytes per second
    put_le16(out + 32, 1);        // block alignment
    put_le16(out + 34, 8);        // bits per sample
    put_le16(out + 36, 0);        // no extra format bytes
    std::memcpy(out + 38, "fact", 4);
    put_le32(out + 42, 4);
    put_le32(out + 46, voice_len);
    std::memcpy(out + 50, "data", 4);
    put_le32(out + 54, voice_len);
}

void rumo_make_wav_header(u8 *out, u32 voice_len)
{
    rumo_web_make_wav_header(out, voice_len);
    out[WAV_HEADER_LEN] = 0;
}

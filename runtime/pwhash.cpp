// SHA-256 (FIPS 180-4), HMAC (RFC 2104), PBKDF2 (RFC 8018) and the web
// password form.
#include "runtime/pwhash.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/random.h>

#include "runtime/crc16.h"
#include "runtime/hex.h"

namespace {

// Round constants fixed by the standard. Changing one would change every digest, and passwords
// already stored in the PBKDF2 form would no longer match.
constexpr u32 K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must be 1 to 31, since n = 0 would shift by 32, which is undefined for a 32-bit value; the
// calls here use 2 to 25.
inline u32 rotr(u32 x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Mixes one 64-byte block into the state h in place. The bytes are joined one by one as big-endian
// words, so p needs no alignment and the host's byte order does not matter.
void compress(u32 h[8], const u8 *p)
{
    u32 w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = u32(p[4 * i]) << 24 | u32(p[4 * i + 1]) << 16 | u32(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const u32 t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        const u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the working values to the old state, rather than replacing it, chains the blocks and
    // keeps the step from being run backwards.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// The stored text depends on these sizes: the widths 32 and 48 in webpw_check's sscanf format are
// twice SALT and KEY and must change with them.
constexpr size_t SALT = 16;
constexpr size_t KEY = 24;

}

void sha256_init(Sha256 *c)
{
    static const u32 iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(c->h, iv, sizeof iv);
    c->bytes = 0;
    c->used = 0;
}

// Between calls used stays below 64. Whole blocks are compressed straight from the caller's data
// when nothing is buffered. With 60 bytes buffered and 100 more, 4 complete the block, 64 go
// directly and 32 are left in the buffer.
void sha256_update(Sha256 *c, const void *data, size_t length)
{
    const u8 *p = static_cast<const u8 *>(data);
    c->bytes += length;
    while (length > 0) {
        if (c->used == 0 && length >= 64) {
            compress(c->h, p);
            p += 64;
            length -= 64;
            continue;
        }
        const size_t n = 64 - c->used < length ? 64 - c->used : length;
        memcpy(c->block + c->used, p, n);
        c->used += u32(n);
        p += n;
        length -= n;
        if (c->used == 64) {
            compress(c->h, c->block);
            c->used = 0;
        }
    }
}

void sha256_final(Sha256 *c, u8 digest[32])
{
    // Taken before the padding, because sha256_update would count the padding bytes as well.
    const u64 bits = c->bytes * 8;
    const u8 one = 0x80, zero = 0;
    sha256_update(c, &one, 1);
    // Leaves exactly 8 bytes for the length. A 3-byte message gets 0x80 and 52 zeros; if the 0x80
    // lands beyond byte 56, the zeros run on through a further block.
    while (c->used != 56)
        sha256_update(c, &zero, 1);
    u8 len[8];
    for (int i = 0; i < 8; ++i)
        len[i] = u8(bits >> (56 - 8 * i));
    // These 8 bytes fill the block, so this call runs the last compression and h is final
    // afterwards.
    sha256_update(c, len, 8);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = u8(c->h[i] >> 24);
        digest[4 * i + 1] = u8(c->h[i] >> 16);
        digest[4 * i + 2] = u8(c->h[i] >> 8);
        digest[4 * i + 3] = u8(c->h[i]);
    }
}

namespace {

// HMAC with the key's inner and outer states computed once.
struct HmacKey {
    Sha256 inner, outer;
    explicit HmacKey(const u8 *key, size_t key_length)
    {
        u8 k[64] = {};
        // A key longer than one block is replaced by its 32-byte digest; shorter ones are padded
        // by the zeros already in k.
        if (key_length > 64) {
            Sha256 c;
            sha256_init(&c);
            sha256_update(&c, key, key_length);
            sha256_final(&c, k);
        } else {
            memcpy(k, key, key_length);
        }
        u8 ipad[64], opad[64];
        for (int i = 0; i < 64; ++i) {
            ipad[i] = k[i] ^ 0x36;
            opad[i] = k[i] ^ 0x5c;
        }
        // Each pad is exactly one block, so both states have absorbed the key with an empty
        // buffer, and mac need not repeat that work.
        sha256_init(&inner);
        sha256_update(&inner, ipad, 64);
        sha256_init(&outer);
        sha256_update(&outer, opad, 64);
    }
    // Works on copies of the two states, so one HmacKey serves many messages. out may be the same
    // memory as data, since data is fully read before out is written; pbkdf2_sha256 relies on
    // this.
    void mac(const u8 *data, size_t length, u8 out[32]) const
    {
        Sha256 c = inner;
        sha256_update(&c, data, length);
        u8 d[32];
        sha256_final(&c, d);
        Sha256 o = outer;
        sha256_update(&o, d, 32);
        sha256_final(&o, out);
    }
};

}

void hmac_sha256(const u8 *key, size_t key_length, const u8 *data, size_t length, u8 mac[32])
{
    HmacKey(key, key_length).mac(data, length, mac);
}

void pbkdf2_sha256(const u8 *password, size_t password_length, const u8 *salt, size_t salt_length,
                   u32 iterations, u8 *out, size_t out_length)
{
    const HmacKey key(password, password_length);
    u8 *block_in = static_cast<u8 *>(malloc(salt_length + 4));
    if (!block_in) {
        memset(out, 0, out_length);
        return;
    }
    memcpy(block_in, salt, salt_length);
    // Each turn yields up to 32 bytes from the salt followed by a big-endian block number that
    // starts at 1. A 40-byte output takes two turns, 32 and 8 bytes.
    for (u32 index = 1; out_length > 0; ++index) {
        block_in[salt_length] = u8(index >> 24);
        block_in[salt_length + 1] = u8(index >> 16);
        block_in[salt_length + 2] = u8(index >> 8);
        block_in[salt_length + 3] = u8(index);
        u8 u[32], t[32];
        key.mac(block_in, salt_length + 4, u);
        memcpy(t, u, 32);
        // The first round was done above, so the loop starts at 1, and an iteration count of 0
        // gives the same result as 1.
        for (u32 i = 1; i < iterations; ++i) {
            key.mac(u, 32, u);
            for (int j = 0; j < 32; ++j)
                t[j] ^= u[j];
        }
        const size_t n = out_length < 32 ? out_length : 32;
        memcpy(out, t, n);
        out += n;
        out_length -= n;
    }
    free(block_in);
}

bool random_bytes(u8 *out, size_t n)
{
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the rest is requested again. On false, out
    // may be partly filled.
    while (got < n) {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

bool same_bytes(const u8 *a, const u8 *b, size_t n)
{
    u8 diff = 0;
    // Differences are gathered without leaving the loop early, so the time depends on n alone.
    for (size_t i = 0; i < n; ++i)
        diff |= u8(a[i] ^ b[i]);
    return diff == 0;
}

void wipe_secret(void *p, size_t n)
{
    explicit_bzero(p, n);
}

bool webpw_make(const char *password, char out[WEBPW_TEXT_MAX])
{
    u8 salt[SALT];
    if (!random_bytes(salt, SALT))
        return false;
    u8 key[KEY];
    pbkdf2_sha256(reinterpret_cast<const u8 *>(password), strlen(password), salt, SALT, WEBPW_ITERATIONS,
                  key, KEY);
    char salt_hex[2 * SALT + 1], key_hex[2 * KEY + 1];
    hex_encode(salt, SALT, salt_hex);
    hex_encode(key, KEY, key_hex);
    snprintf(out, WEBPW_TEXT_MAX, "pbkdf2$%u$%s$%s", WEBPW_ITERATIONS, salt_hex, key_hex);
    return true;
}

// *old_form tells only which form the stored value has and is set even if the password is wrong,
// so the caller must look at the result as well. A missing or empty stored value matches no
// password.
int webpw_check(const char *password, const char *stored, bool *old_form)
{
    *old_form = false;
    if (!stored || !*stored)
        return 0;
    bool digits = true;
    for (const char *p = stored; *p; ++p)
        digits = digits && isdigit(static_cast<unsigned char>(*p));
    if (digits) {
        *old_form = true;
        const u16 crc = EccCrc16(0, reinterpret_cast<const u8 *>(password), u32(strlen(password)));
        // The CRC has 16 bits, so a stored number above 65535 cannot match.
        return strtoul(stored, nullptr, 10) == crc ? 1 : 0;
    }
    unsigned iterations = 0;
    char salt_hex[2 * SALT + 1] = {}, key_hex[2 * KEY + 1] = {};
    int used = 0;
    // The widths keep the hex text within its buffers, and the length checks then demand full
    // size. %n is not counted among the 3 conversions; it gives the end of the key, where the
    // string must stop, so trailing text is refused. The iteration limit bounds the time one check
    // can take.
    if (sscanf(stored, "pbkdf2$%u$%32[0-9a-f]$%48[0-9a-f]%n", &iterations, salt_hex, key_hex, &used) != 3 ||
        stored[used] != 0 || strlen(salt_hex) != 2 * SALT || strlen(key_hex) != 2 * KEY || iterations < 1 ||
        iterations > 1000000)
        return 0;
    u8 salt[SALT], want[KEY], got[KEY];
    if (!hex_decode(salt_hex, SALT, salt) || !hex_decode(key_hex, KEY, want))
        return 0;
    // The count comes from the stored value, so passwords stored with another WEBPW_ITERATIONS
    // still verify.
    pbkdf2_sha256(reinterpret_cast<const u8 *>(password), strlen(password), salt, SALT, iterations, got, KEY);
    return same_bytes(got, want, KEY) ? 1 : 0;
}

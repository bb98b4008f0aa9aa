// SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 of the board's own (the older
// build links no crypto library), and the stored form of the web password.
#pragma once
#include "board/types.h"

#include <cstddef>

struct Sha256 {
    u32 h[8];
    u64 bytes;
    u8 block[64];
    u32 used;
};

void sha256_init(Sha256 *c);
void sha256_update(Sha256 *c, const void *data, size_t length);
void sha256_final(Sha256 *c, u8 digest[32]);
void hmac_sha256(const u8 *key, size_t key_length, const u8 *data, size_t length, u8 mac[32]);
// Derives out_length bytes from the password and salt in `iterations` rounds.
void pbkdf2_sha256(const u8 *password, size_t password_length, const u8 *salt, size_t salt_length,
                   u32 iterations, u8 *out, size_t out_length);

// n random bytes from the kernel; false when it has none to give.
bool random_bytes(u8 *out, size_t n);
// True when a and b hold the same n bytes; the time taken does not depend
// on where they differ.
bool same_bytes(const u8 *a, const u8 *b, size_t n);
// Overwrites a secret so that the compiler cannot drop the store.
void wipe_secret(void *p, size_t n);

// The web password's stored value: "pbkdf2$<iterations>$<salt hex>$<key
// hex>" with a 16-byte random salt and a 24-byte key, 94 characters (the
// store keeps at most 99). false when no random bits could be had.
inline constexpr u32 WEBPW_ITERATIONS = 10000;
inline constexpr u32 WEBPW_TEXT_MAX = 100;
bool webpw_make(const char *password, char out[WEBPW_TEXT_MAX]);
// 1 when the password gives the stored value, 0 when not. A stored value
// that is a plain decimal number is the older CRC-16 form: it is compared
// as such and *old_form is set, so that the caller can store the new form.
int webpw_check(const char *password, const char *stored, bool *old_form);

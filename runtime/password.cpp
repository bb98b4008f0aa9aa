/*
 * Turns passwords into salted PBKDF2-SHA256 texts and checks words against them. Making a text
 * draws a salt, derives the key and writes both in hex; checking parses the stored text, derives
 * again with its salt and iteration count, and compares the keys. The console functions put the
 * settings store around this pair, with a built-in text when the setting cannot be read.
 */
#include "runtime/password.h"

#include "runtime/config.h"
#include "runtime/hex.h"
#include "runtime/pwhash.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kSaltBytes = 8;
constexpr size_t kHashBytes = 32;
constexpr int kIterations = 10000;

// The built-in console password, as the setting would hold it.
const char kConsoleDefault[] =
    "pbkdf2$10000$3e81c05a7d2f9b64$00344d63b5163311dd63a80f86ff5c2b480749904fd82164a9fca38af867e067";

bool parse(const char *text, int *iterations, u8 *salt, u8 *hash)
{
    if (std::strncmp(text, "pbkdf2$", 7) != 0)
        return false;
    const char *p = text + 7;
    int it = 0;
    // The bound keeps the count within an int: it can reach 99999999, and a ninth significant
    // digit is left unread and fails the '$' test below.
    while (*p >= '0' && *p <= '9' && it < 10000000)
        it = it * 10 + (*p++ - '0');
    if (*p++ != '$' || it < 1)
        return false;
    // After the count exactly 16 + 1 + 64 = 81 characters must follow, so both hex decodes below
    // stay inside the text.
    if (std::strlen(p) != 2 * kSaltBytes + 1 + 2 * kHashBytes || p[2 * kSaltBytes] != '$')
        return false;
    if (!hex_decode(p, kSaltBytes, salt) || !hex_decode(p + 2 * kSaltBytes + 1, kHashBytes, hash))
        return false;
    *iterations = it;
    return true;
}

bool derive(const char *password, size_t length, const u8 *salt, int iterations, u8 *out)
{
    pbkdf2_sha256(reinterpret_cast<const u8 *>(password), length, salt, kSaltBytes, static_cast<u32>(iterations),
                  out, kHashBytes);
    return true;
}

} // namespace

const char CON_PASS_KEY[] = "CONPASSWORD";

bool pw_matches(const char *stored, const char *word, size_t length)
{
    if (!stored || !word)
        return false;
    int iterations;
    u8 salt[kSaltBytes], want[kHashBytes], got[kHashBytes];
    // The iteration count comes from the stored text, not from kIterations, so texts made with
    // another count still match after that constant changes.
    if (!parse(stored, &iterations, salt, want) || !derive(word, length, salt, iterations, got))
        return false;
    bool same = same_bytes(got, want, kHashBytes);
    wipe_secret(got, sizeof got);
    return same;
}

bool pw_make(const char *password, size_t length, char *out, size_t size)
{
    u8 salt[kSaltBytes], hash[kHashBytes];
    if (!random_bytes(salt, sizeof salt) || !derive(password, length, salt, kIterations, hash))
        return false;
    char salthex[2 * kSaltBytes + 1], hashhex[2 * kHashBytes + 1];
    hex_encode(salt, sizeof salt, salthex);
    hex_encode(hash, sizeof hash, hashhex);
    wipe_secret(hash, sizeof hash);
    int n = std::snprintf(out, size, "pbkdf2$%d$%s$%s", kIterations, salthex, hashhex);
    // snprintf returns the length it needed, so a cut text is reported as failure. With these
    // constants that is 94 characters, and out needs 95 bytes.
    return n > 0 && static_cast<size_t>(n) < size;
}

int lm_CheckConsolePassword(const char *word)
{
    if (!word)
        return 0;
    // A shorter word differs from the password at its end; a longer one is
    // judged by its first five characters only.
    size_t n = std::strlen(word);
    // pw_matches is given a fixed length of five below, so a shorter word must be turned away
    // before it is read past its end.
    if (n < CON_PASS_LENGTH)
        return 0;
    char stored[CONFIG_TEXT_MAX + 1];
    const char *text = kConsoleDefault;
    if (ConfigGetParam(CON_PASS_KEY, stored, sizeof stored) == CONFIG_OK)
        text = stored;
    return pw_matches(text, word, CON_PASS_LENGTH) ? 1 : 0;
}

int lm_SetConsolePassword(const char *password)
{
    if (!password || std::strlen(password) != CON_PASS_LENGTH)
        return -1;
    for (size_t i = 0; i < CON_PASS_LENGTH; i++)
        if (password[i] < 'a' || password[i] > 'z')
            return -1;
    char text[CONFIG_TEXT_MAX + 1];
    if (!pw_make(password, CON_PASS_LENGTH, text, sizeof text) || ConfigSetParam(CON_PASS_KEY, text) != CONFIG_OK)
        return -1;
    return ConfigCommit() == 0 ? 0 : -1;
}

// Salted password hashes as the settings hold them,
// "pbkdf2$<iterations>$<salt hex>$<hash hex>", and the console password.
#pragma once
#include "board/types.h"

#include <cstddef>

// True when word derives the hash of the stored text; a malformed text
// matches nothing. The keys are compared in constant time.
bool pw_matches(const char *stored, const char *word, size_t length);
// A freshly salted hash of password into out; false when out is too small
// or no salt could be drawn.
bool pw_make(const char *password, size_t length, char *out, size_t size);

// The console password: five lowercase letters, kept as a salted hash in
// the setting "CONPASSWORD"; without the setting the built-in default.
enum { CON_PASS_LENGTH = 5 };
extern const char CON_PASS_KEY[];
// 1 when the first five characters of word are the console password.
int lm_CheckConsolePassword(const char *word);
// Stores a new console password (five lowercase letters) and commits; 0,
// or -1 for another text or a failed store.
int lm_SetConsolePassword(const char *password);

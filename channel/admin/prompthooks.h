// What the voice store's administration asks of the spoken prompts, which
// sit on a higher floor: bound at start-up. Unbound, a removed set keeps its
// nation until the next version check and every set reads "NO PROMPT".
#pragma once
#include "board/types.h"

struct AdminPromptHooks {
    void (*set_removed)(u8 set);              // set 1..6 has no nation now
    void (*version)(u8 index, char *out);     // version text of set index 0..5 (at least 12 bytes)
};
// Bound once at start-up.
void bind_admin_prompts(const AdminPromptHooks &h);
const AdminPromptHooks &admin_prompts();

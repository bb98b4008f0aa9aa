// The prompts' side of what board control asks of them (control/upper.h).
#pragma once
#include "board/types.h"

// Version text (11 characters) and nation code of prompt set 0..5.
void ppt_Version(int set, const char **text, u16 *code);

// The enter-password sentence (phrase 255). A file of its own, so that a
// build that speaks it otherwise brings its own.
#include "prompts/compose.h"

// The set's own prompt 255, or prompt 10 where the set has none.
void compose_enter_pwd(PptSentence &s)
{
    s.add(255);
    s.fallback = 10;
}

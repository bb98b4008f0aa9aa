// The older program's enter-password sentence: prompt 255 on a Swedish set,
// prompt 10 on every other, without trying 255 first.
#include "prompts/compose.h"

void compose_enter_pwd(PptSentence &s) { s.add(s.nation == 79 ? 255 : 10); }

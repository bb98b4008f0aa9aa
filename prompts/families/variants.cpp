// Phrases that a family of a build answers otherwise than its table: none
// here. A file of its own, so that a build with such answers brings its own.
#include "prompts/families/families.h"

ppt_composer ppt_family_variant(u8, u16) { return nullptr; }

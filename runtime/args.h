// One typed line split into words: the block the line readers of the
// console and of the maintenance logins fill.
#pragma once
#include "board/types.h"

enum {
    PAR_MAX_WORDS = 20,
    PAR_MAX_LINE = 1600,
};

// One typed line, split into words in place.
struct par_args {
    i32 count;                       // words found, 0..20
    char *word[PAR_MAX_WORDS];       // past the count: the empty end of the text
    char line[PAR_MAX_LINE + 1];     // the typed text, split in place
    char raw[PAR_MAX_LINE + 1];      // the whole unsplit line
    i32 rawlen;
};

// Splits block->line into at most 20 words separated by blanks (space and
// the characters 9 to 13); keeps a copy of the raw line; the word count.
i32 par_parse(par_args *block);

// The argument splitter of the line readers.
#include "runtime/args.h"

#include <cstring>

static bool par_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

i32 par_parse(par_args *block)
{
    block->line[PAR_MAX_LINE] = '\0';
    size_t n = std::strlen(block->line);
    std::memcpy(block->raw, block->line, n + 1);
    block->rawlen = static_cast<i32>(n);

    char *p = block->line;
    i32 count = 0;
    while (count < PAR_MAX_WORDS) {
        while (*p && par_blank(*p))
            p++;
        if (!*p)
            break;
        block->word[count++] = p;
        while (*p && !par_blank(*p))
            p++;
        if (!*p)
            break;
        *p++ = '\0';
    }
    // Fewer than 20 words: the walk stopped on the terminating NUL.
    for (i32 i = count; i < PAR_MAX_WORDS; i++)
        block->word[i] = p;
    block->count = count;
    return count;
}

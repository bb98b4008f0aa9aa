// Symbol map lookup and whole-file reads of system files.
#pragma once
#include "board/types.h"

inline constexpr u32 SYMBOL_LINE_MAX = 256; // size of getsymbol's line buffer

// The line of /etc/_app.map whose symbol holds the hexadecimal address in
// text, without its newline, into line (SYMBOL_LINE_MAX bytes, longer lines
// cut): its length; -1 no map; -2 no "_end" line; -3 address above it; -4
// none found.
int getsymbol(const char *text, char *line);
// The whole text of a file (no NUL added). *buffer NULL: a buffer of the
// file's size + 1,024 bytes is allocated (free() it) unless the file is
// empty; otherwise *buffer holds size bytes. The byte count, or minus the
// error number.
int getprocfs(char **buffer, const char *path, u32 size = 0);

/*
 * Looks up a hexadecimal address in the symbol map and reads whole files into memory. The lookup
 * loads the map first, checks the address against its closing line, then walks the lines in file
 * order. The two functions share no state, and both report failures as negative numbers.
 */
#include "runtime/sysinfo.h"

#include "board/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
bool parse_addr(const std::string &line, u32 *addr)
{
    unsigned v;
    if (line.size() < 8 || std::sscanf(line.c_str(), "%8x", &v) != 1)
        return false;
    *addr = v;
    return true;
}
} // namespace

int getsymbol(const char *text, char *line)
{
    if (!text || !line)
        return -4;
    FILE *f = std::fopen(board_path("/etc/_app.map").c_str(), "re");
    if (!f)
        return -1;
    std::vector<std::string> lines;
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    // getline() reuses and enlarges the one buffer, so a single free() after the loop is enough.
    while ((n = getline(&buf, &cap, f)) >= 0) {
        std::string s(buf, static_cast<size_t>(n));
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        lines.push_back(std::move(s));
    }
    std::free(buf);
    std::fclose(f);

    unsigned want = 0;
    if (std::sscanf(text, "%8x", &want) != 1)
        return -4;
    u32 end = 0;
    // The size test comes first because it makes offsets 9 and 11 valid: "0001f000 A _end" has 15
    // characters, the least accepted.
    if (lines.empty() || lines.back().size() <= 14 || lines.back()[9] != 'A'
        || lines.back().compare(11, std::string::npos, "_end") != 0 || !parse_addr(lines.back(), &end))
        return -2;
    if (want > end)
        return -3;
    const std::string *hit = nullptr;
    const std::string *prev = nullptr;
    // This relies on ascending addresses. With lines at 1000 and 1040, a search for 1010 stops at
    // 1040 and takes the line before it; an address below the first line finds nothing.
    for (const std::string &l : lines) {
        u32 a;
        if (!parse_addr(l, &a))
            continue;
        if (a == want) {
            hit = &l;
            break;
        }
        if (a > want) {
            hit = prev;
            break;
        }
        prev = &l;
    }
    if (!hit)
        return -4;
    size_t len = hit->size() < SYMBOL_LINE_MAX - 1 ? hit->size() : SYMBOL_LINE_MAX - 1;
    std::memcpy(line, hit->data(), len);
    line[len] = 0;
    return static_cast<int>(len);
}

int getprocfs(char **buffer, const char *path, u32 size)
{
    if (!buffer || !path)
        return -EINVAL;
    FILE *f = std::fopen(path, "re");
    if (!f)
        return -errno;
    size_t cap = size;
    if (!*buffer) {
        // Files under /proc tell no size: count by reading.
        size_t count = 0;
        char chunk[1024];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            count += got;
        if (count == 0) {
            std::fclose(f);
            return 0;
        }
        // The spare bytes take in growth between the counting pass and the second read; anything
        // beyond them is cut off.
        cap = count + 1024;
        *buffer = static_cast<char *>(std::malloc(cap));
        if (!*buffer) {
            std::fclose(f);
            return -ENOMEM;
        }
        std::rewind(f);
    }
    // Only a caller's own buffer can get here with no size.
    if (cap == 0) {
        std::fclose(f);
        return -EINVAL;
    }
    size_t total = 0;
    size_t got;
    while (total < cap && (got = std::fread(*buffer + total, 1, cap - total, f)) > 0)
        total += got;
    std::fclose(f);
    return static_cast<int>(total);
}

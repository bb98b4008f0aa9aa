// Fault log reader and trimmer. A record starts at a line beginning with
// "=== Fault Time : " and runs to the next such line; lines before the first
// one belong to no record.
#include "runtime/faultlog.h"

#include "board/paths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *LOG_PATH = "/fault_log.txt";
constexpr const char *NEW_LOG_PATH = "/_fault_log.txt";
constexpr size_t RECORD_MARGIN = 80;

bool starts(const char *line, const char *prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

bool is_header(const char *line) { return starts(line, "=== Fault Time : "); }

bool is_dump_start(const char *line)
{
    return starts(line, "SP-dump Start:") || (line[0] == '\r' && starts(line + 1, "SP-dump Start:"));
}

bool is_dump_end(const char *line)
{
    return starts(line, "SP-dump End:") || (line[0] == '\r' && starts(line + 1, "SP-dump End:"));
}

// Reads lines of one stream; the line buffer grows as needed.
struct LineReader {
    FILE *f;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len = 0;
    explicit LineReader(FILE *stream) : f(stream) {}
    ~LineReader() { std::free(line); }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    bool next()
    {
        len = getline(&line, &cap, f);
        return len >= 0;
    }
};

FILE *open_log() { return std::fopen(board_path(LOG_PATH).c_str(), "re"); }

i32 flt_getmax(FILE *f)
{
    LineReader r(f);
    i32 n = 0;
    while (r.next())
        if (is_header(r.line))
            n++;
    return n;
}

// The largest record in bytes, every line counted (its header too, so the
// size fits every record), plus a margin; 0 without records.
i32 flt_getsize(FILE *f)
{
    LineReader r(f);
    size_t largest = 0, cur = 0;
    bool any = false;
    while (r.next()) {
        if (is_header(r.line)) {
            if (any && cur > largest)
                largest = cur;
            any = true;
            cur = 0;
        }
        if (any)
            cur += static_cast<size_t>(r.len);
    }
    if (!any)
        return 0;
    if (cur > largest)
        largest = cur;
    return static_cast<i32>(largest + RECORD_MARGIN);
}

// Leaves r holding the header line of record n; false when there is none.
bool flt_move(LineReader &r, i32 n)
{
    i32 seen = -1;
    while (r.next())
        if (is_header(r.line) && ++seen == n)
            return true;
    return false;
}

// Copies count records from the header in r on, at most cap - 1 bytes and
// a NUL; the bytes copied.
size_t flt_read(LineReader &r, i32 count, char *buf, size_t cap, bool with_stack)
{
    size_t out = 0;
    i32 headers = 0;
    bool in_dump = false;
    do {
        if (is_header(r.line) && ++headers > count)
            break;
        bool skip = false;
        if (!with_stack) {
            if (is_dump_start(r.line))
                in_dump = true;
            skip = in_dump;
            if (in_dump && is_dump_end(r.line))
                in_dump = false;
        }
        if (skip)
            continue;
        size_t n = static_cast<size_t>(r.len);
        if (n > cap - 1 - out)
            n = cap - 1 - out;
        std::memcpy(buf + out, r.line, n);
        out += n;
    } while (out < cap - 1 && r.next());
    buf[out] = 0;
    return out;
}

// The 8 characters after the record's last "PC is at "; false when none.
bool flt_getpc(LineReader &r, char pc[9])
{
    bool found = false;
    bool first = true;
    do {
        if (!first && is_header(r.line))
            break;
        first = false;
        if (starts(r.line, "PC is at ") && r.len >= 17) {
            const char *d = r.line + 9;
            bool hex = true;
            for (int i = 0; i < 8; i++)
                hex = hex && std::isxdigit(static_cast<unsigned char>(d[i]));
            if (hex) {
                std::memcpy(pc, d, 8);
                pc[8] = 0;
                found = true;
            }
        }
    } while (r.next());
    return found;
}

} // namespace

int getfaultlog(i32 index, i32 count, char *buffer, i32 with_stack)
{
    FILE *f = open_log();
    if (!f)
        return -1;
    int rc = -2;
    if (index == -1) {
        rc = flt_getmax(f);
    } else if (index == -2) {
        rc = flt_getsize(f);
    } else if (index == -3) {
        std::fclose(f);
        unlink(board_path(LOG_PATH).c_str());
        return -1;
    } else if (index == -4) {
        if (count < 0 || !buffer) {
            rc = -2;
        } else {
            LineReader r(f);
            char pc[9];
            if (!flt_move(r, count))
                rc = -3;
            else if (!flt_getpc(r, pc))
                rc = -4;
            else {
                std::memcpy(buffer, pc, 9);
                rc = 8;
            }
        }
    } else if (index >= 0 && count > 0 && buffer) {
        // The caller's buffer holds the size of -2 for each record asked.
        i32 one = flt_getsize(f);
        std::rewind(f);
        LineReader r(f);
        if (one <= 0 || !flt_move(r, index)) {
            rc = -3;
        } else {
            size_t cap = static_cast<size_t>(one) * static_cast<size_t>(count);
            size_t n = flt_read(r, count, buffer, cap, with_stack != 0);
            rc = n ? static_cast<int>(n) : -4;
        }
    }
    std::fclose(f);
    return rc;
}

int resizefaultlog(i32 max)
{
    if (max < 1)
        return -1;
    FILE *f = open_log();
    if (!f)
        return -2;
    i32 n = flt_getmax(f);
    if (n < 1 || n <= max) {
        std::fclose(f);
        return n < 1 ? -2 : n;
    }
    std::string tmp = board_path(NEW_LOG_PATH);
    FILE *out = std::fopen(tmp.c_str(), "we");
    if (!out) {
        std::fclose(f);
        return -3;
    }
    std::rewind(f);
    bool ok;
    {
        // Records n - max .. n - 1, stack dumps included, line by line.
        LineReader r(f);
        ok = flt_move(r, n - max);
        if (ok)
            do
                ok = std::fwrite(r.line, 1, static_cast<size_t>(r.len), out) == static_cast<size_t>(r.len);
            while (ok && r.next());
    }
    std::fclose(f);
    ok = std::fflush(out) == 0 && fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    // A log that could not be copied whole is kept as it is.
    if (!ok || std::rename(tmp.c_str(), board_path(LOG_PATH).c_str()) != 0) {
        unlink(tmp.c_str());
        return -3;
    }
    return 0;
}

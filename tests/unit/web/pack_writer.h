// A writer of merged-file packs made from the format's tables alone, apart
// from the product's writers, for the installer tests.
#pragma once
#include "board/types.h"
#include "tests/tmpdir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace pack_test {

using Bytes = std::string;

inline void be16(Bytes &b, u16 v)
{
    b += char(v >> 8);
    b += char(v);
}

inline void be32(Bytes &b, u32 v)
{
    b += char(v >> 24);
    b += char(v >> 16);
    b += char(v >> 8);
    b += char(v);
}

struct Entry {
    u16 type;
    Bytes data;               // as stored (a gzip stream when gzip)
    std::string name;         // entry name field text
    bool gzip = false;
    u32 inflated = 0;         // field bytes 16..19 for gzip
    u8 dev[4] = {0, 0, 0, 0}; // field bytes 16..19 of type 7
    char version[4] = {'0', '0', '0', '0'};
    const char *magic = "ALYH";
    long length = -1;         // data-length field when not the data's size
};

inline Bytes entry(const Entry &e)
{
    Bytes b(e.magic, 4);
    be16(b, e.type);
    be16(b, e.gzip ? 1 : 0);
    b.append(e.version, 4);
    Bytes field(20, '\0');
    memcpy(field.data(), e.name.data(), std::min<size_t>(e.name.size(), 20));
    if (e.gzip) {
        field[16] = char(e.inflated >> 24);
        field[17] = char(e.inflated >> 16);
        field[18] = char(e.inflated >> 8);
        field[19] = char(e.inflated);
    } else if (e.type == 7) {
        memcpy(field.data() + 16, e.dev, 4);
    }
    b += field;
    be32(b, e.length >= 0 ? u32(e.length) : u32(e.data.size()));
    return b + e.data;
}

// The whole pack: header with revision, count, data length and CRC-32.
inline Bytes pack(const std::vector<Entry> &entries, u8 revision = 1)
{
    Bytes body;
    for (const Entry &e : entries)
        body += entry(e);
    Bytes h = "TovraROM";
    h += Bytes(2, '\0');
    h += char(revision);
    h += Bytes(5, '\0');
    be16(h, u16(entries.size()));
    h += Bytes(6, '\0');
    be32(h, u32(body.size()));
    be32(h, u32(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
    return h + body;
}

// An item pack (HTML or prompt): count, then {u16 name+4, u32 length, name, data}.
inline Bytes items(const std::vector<std::pair<std::string, Bytes>> &list, int count = -1)
{
    Bytes b;
    be16(b, u16(count >= 0 ? count : int(list.size())));
    for (auto &it : list) {
        be16(b, u16(it.first.size() + 4));
        be32(b, u32(it.second.size()));
        b += it.first + it.second;
    }
    return b;
}

// gzip(1) of the data.
inline Bytes gzip(const Bytes &data)
{
    std::string in = test_tmp::base() + "/vmb-gz-XXXXXX";
    const int fd = mkstemp(in.data());
    FILE *f = fdopen(fd, "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    const std::string cmd = "gzip -c '" + in + "'";
    FILE *p = popen(cmd.c_str(), "r");
    Bytes out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    remove(in.c_str());
    return out;
}

}

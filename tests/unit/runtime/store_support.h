// Helpers of the store tests: a fresh board root per test and file images
// built byte by byte.
#pragma once
#include "board/paths.h"
#include "board/types.h"
#include "tests/tmpdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace store_test {

using Bytes = std::vector<u8>;

// A temporary board root with /home, removed at the end.
struct TempRoot {
    std::string dir;
    TempRoot()
    {
        dir = test_tmp::make("vmb-store-");
        if (dir.empty())
            std::abort();
        std::filesystem::create_directories(dir + "/home");
        board_set_root(dir);
    }
    ~TempRoot()
    {
        test_tmp::remove(dir);
    }
    std::string path(const std::string &abs) const { return dir + abs; }
};

inline Bytes read_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const Bytes &b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Bit-serial CRC (reflected 0x8408, no final xor), apart from the table-driven
// one under test.
inline u16 slow_crc(const u8 *p, size_t n)
{
    u16 r = 0;
    for (size_t i = 0; i < n; i++) {
        r ^= p[i];
        for (int b = 0; b < 8; b++)
            r = (r & 1) ? static_cast<u16>((r >> 1) ^ 0x8408) : static_cast<u16>(r >> 1);
    }
    return r;
}

inline void seal(Bytes &img)
{
    u16 c = slow_crc(img.data() + 2, img.size() - 2);
    img[0] = static_cast<u8>(c & 0xFF);
    img[1] = static_cast<u8>(c >> 8);
}

// An 8,192-byte configuration file of generation gen holding records.
inline Bytes config_file(u16 gen, const std::vector<std::pair<std::string, std::string>> &records)
{
    Bytes img(8192, 0xFF);
    img[2] = static_cast<u8>(gen & 0xFF);
    img[3] = static_cast<u8>(gen >> 8);
    size_t off = 4;
    for (const auto &[n, v] : records) {
        img[off] = static_cast<u8>(n.size() + 1);
        img[off + 1] = static_cast<u8>(v.size() + 1);
        img[off + 2] = 0;
        img[off + 3] = 0;
        size_t p = off + 4;
        for (char c : n)
            img[p++] = static_cast<u8>(c);
        img[p++] = 0;
        for (char c : v)
            img[p++] = static_cast<u8>(c);
        img[p++] = 0;
        off = p;
    }
    for (int i = 0; i < 4; i++)
        img[off + i] = 0;
    seal(img);
    return img;
}

inline u16 generation(const Bytes &b) { return b.size() >= 4 ? static_cast<u16>(b[2] | (b[3] << 8)) : 0; }

// Runs checks in a child process whose files may grow to limit bytes at
// most, a write past it failing instead of raising SIGXFSZ; succeeds when
// the checks held there.
inline ::testing::AssertionResult holds_under_file_limit(rlim_t limit, const std::function<bool()> &checks)
{
    pid_t pid = fork();
    if (pid < 0)
        return ::testing::AssertionFailure() << "fork failed";
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim {limit, limit};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(checks() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return ::testing::AssertionFailure() << "waitpid failed";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the checks failed in the child";
    return ::testing::AssertionSuccess();
}

} // namespace store_test

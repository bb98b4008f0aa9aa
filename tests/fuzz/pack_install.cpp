// Merged-file packs, item packs, greeting packs and WAV files of any content, installed into a board
// root of their own: the header is made to match the input (so every entry
// is reached), nothing is written outside the root, and no read or copy
// runs past its buffer. Shell-script entries are logged, not run.
#include "board/paths.h"
#include "runtime/config.h"
#include "web/packs/packs.h"
#include "web/voicefile.h"
#include "tests/tmpdir.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

std::string g_outer, g_dir;   // the root lies one level inside outer

void put32(std::string &h, size_t at, u32 v)
{
    h[at] = char(v >> 24);
    h[at + 1] = char(v >> 16);
    h[at + 2] = char(v >> 8);
    h[at + 3] = char(v);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_dir.empty()) {
        // A directory of its own (removed at exit): runs side by side may share /tmp and,
        // in pid namespaces of their own, a pid.
        g_outer = test_tmp::make_for_process("vmb-fuzz-pack-");
        if (g_outer.empty())
            abort();
        g_dir = g_outer + "/root";
        setenv("VMB_SHELL_DRY", "1", 1);
        board_set_root(g_dir);
    }
    if (size < 3 || size > 200000)
        return 0;
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    for (const char *d : {"/home/http", "/etc", "/dev", "/var/bench", "/mnt/nand1/ppt/1"})
        std::filesystem::create_directories(g_dir + d);
    const u8 mode = data[0];
    const std::string body(reinterpret_cast<const char *>(data) + 1, size - 1);
    if ((mode & 0x0F) == 0x0C) {
        // The body as a WAV file: the data offset lies inside it.
        std::ofstream(g_dir + "/home/http/v.wav", std::ios::binary) << body;
        const int fd = open((g_dir + "/home/http/v.wav").c_str(), O_RDONLY);
        u32 data_size = 0;
        const int at = GetDataPoint(fd, &data_size);
        if (at >= 0 && (at < 20 || size_t(at) > body.size()))
            __builtin_trap();
        close(fd);
    } else if ((mode & 0x0F) == 0x04) {
        std::ofstream(g_dir + "/home/http/SGTYPE2.rom", std::ios::binary) << body;
        std::filesystem::create_directories(g_dir + "/mnt/nand1/msg");
        std::filesystem::create_directories(g_dir + "/mnt/nand2");
        if (sg_pack_check("/home/http/SGTYPE2.rom"))
            ORZ_SystemGreetingUpProcess(32, "/home/http/SGTYPE2.rom");
    } else if (mode & 1) {
        std::ofstream(g_dir + "/home/http/p.rom", std::ios::binary) << body;
        if (mode & 2)
            ORZPromptProcess(1, "/home/http/p.rom");
        else
            _HttpCommonHtmlProcess("/home/http/p.rom");
    } else {
        std::string h(32, '\0');
        memcpy(h.data(), "TovraROM", 8);
        h[10] = 1;
        h[16] = 0;
        h[17] = char(mode >> 1);
        put32(h, 24, u32(body.size()));
        put32(h, 28, u32(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
        std::ofstream(g_dir + "/home/http/a.rom", std::ios::binary) << h << body;
        const i32 r = DeMergeFile("/home/http", "/home/http/a.rom", 1);
        if (r != 0 && r != 1)
            __builtin_trap();
    }
    // Nothing was written beside the root.
    for (auto &e : std::filesystem::directory_iterator(g_outer, ec))
        if (e.path().filename() != "root") {
            fprintf(stderr, "written beside the root: %s\n", e.path().c_str());
            __builtin_trap();
        }
    forget_working_rom_dir();
    return 0;
}

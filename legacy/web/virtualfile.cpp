/*
 * Fills the web volume with one patterned file, measuring the free space anew after each block,
 * and deletes that file again; the fixed path is what ties the two functions together.
 */
#include "legacy/web/virtualfile.h"

#include "board/types.h"
#include "channel/channel.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

namespace {
constexpr u32 FULL_KB = 512;
constexpr u32 BLOCK = 1600;
const char DIR[] = "/home/http/";
const char FILE_PATH[] = "/home/http/full.tmp";
} // namespace

int make_http_virtual_file()
{
    u32 free_kb = RUMO_DiskFreeSize(DIR);
    if (free_kb <= FULL_KB)
        return mt_printf("drv[%s] : Already Full!!\r\n", DIR);
    const i32 fd = VmFileOpen(FILE_PATH, 66);
    if (fd < 0)
        return mt_printf("drv[%s] -> size [%d]\r\n", DIR, int(free_kb));
    u8 write_buf[BLOCK];
    // The bytes cycle through 1 to 10: index 9 holds 10 and index 10 holds 1 again, so no byte is
    // zero.
    for (u32 i = 0; i < BLOCK; i++)
        write_buf[i] = u8(i % 10 + 1);
    while (free_kb > FULL_KB) {
        // A volume that takes no more ends the filling as well.
        if (VmFileWrite(fd, BLOCK, write_buf) != i32(BLOCK))
            break;
        // Measured rather than reckoned from the bytes written, since the file system's own
        // overhead takes space too.
        free_kb = RUMO_DiskFreeSize(DIR);
        mt_printf(".");
    }
    const int r = mt_printf("\r\nmake file on %s completed\r\n", DIR);
    VmFileClose(fd);
    return r;
}

int remove_http_virtual_file()
{
    VmFileRemove(FILE_PATH);
    return mt_printf("%s ->> removed!!\r\n", FILE_PATH);
}

// Filling a voice volume down to its reserve with one file, and removing
// that file again: tools for trying the board at a full memory.
#include <cstdio>

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

u8 write_buf[WRITE_BUF_SIZE];

namespace {

// The bytes 1 to 10, 160 times.
const bool g_filled = [] {
    for (u32 i = 0; i < WRITE_BUF_SIZE; i++) write_buf[i] = (u8)(1 + i % 10);
    return true;
}();

const char *full_file(u8 volume) { return volume == 0 ? "/mnt/nand1/msg/full.usr" : "/mnt/nand2/full.usr"; }

bool at_reserve(u8 volume) { return (u32)drv_free_memory_size(volume) <= STORE_RESERVE_KB; }

} // namespace

void make_virtual_file(u8 volume)
{
    volume = volume ? 1 : 0;
    if (at_reserve(volume)) {
        mt_printf("drv[%d] : Already Full!!\r\n", volume);
        return;
    }
    const i32 fd = VmFileOpen(full_file(volume), VMFILE_RDWR_CREATE);
    if (fd < 0) {
        mt_printf("drv[%d] -> size [%d]\r\n", volume, drv_free_memory_size(volume));
        return;
    }
    // A failed write ends the fill: the volume takes no more.
    while (!at_reserve(volume) && VmFileWrite(fd, (i32)WRITE_BUF_SIZE, write_buf) == (i32)WRITE_BUF_SIZE)
        mt_printf(".");
    mt_printf("\r\nmake file on drv[%d] completed\r\n", volume);
    VmFileClose(fd);
}

void remove_virtual_file(u8 volume)
{
    volume = volume ? 1 : 0;
    VmFileRemove(full_file(volume));
    mt_printf("%s ->> removed!!\r\n", full_file(volume));
}

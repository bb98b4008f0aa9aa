// full.usr on a voice volume: 1,600-byte blocks until the volume is at its
// reserve, and its removal.
#include "legacy/channel/admin/virtual_file.h"

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

namespace {

const char *const kDirs[2] = {"/mnt/nand1/msg", "/mnt/nand2"};
const char *const kFiles[2] = {"/mnt/nand1/msg/full.usr", "/mnt/nand2/full.usr"};

// The bytes 1 to 10, 160 times.
struct WriteBuf {
    u8 bytes[1600];
    WriteBuf()
    {
        for (u32 i = 0; i < sizeof bytes; i++)
            bytes[i] = static_cast<u8>(i % 10 + 1);
    }
};
const WriteBuf write_buf;

} // namespace

void make_virtual_file(u8 volume)
{
    const u8 v = volume == 0 ? 0 : 1;
    u32 free_kb = RUMO_DiskFreeSize(kDirs[v]);
    if (free_kb <= STORE_RESERVE_KB) {
        mt_printf("drv[%d] : Already Full!!\r\n", v);
        return;
    }
    const i32 fd = VmFileOpen(kFiles[v], VMFILE_RDWR_CREATE);
    if (fd < 0) {
        mt_printf("drv[%d] -> size [%d]\r\n", v, static_cast<int>(free_kb));
        return;
    }
    while (free_kb > STORE_RESERVE_KB) {
        // A volume that takes no more bytes is as full as it gets.
        if (VmFileWrite(fd, sizeof write_buf.bytes, write_buf.bytes) != static_cast<i32>(sizeof write_buf.bytes))
            break;
        mt_printf(".");
        free_kb = RUMO_DiskFreeSize(kDirs[v]);
    }
    mt_printf("\r\nmake file on drv[%d] completed\r\n", v);
    VmFileClose(fd);
}

void remove_virtual_file(u8 volume)
{
    const u8 v = volume == 0 ? 0 : 1;
    VmFileRemove(kFiles[v]);
    mt_printf("%s ->> removed!!\r\n", kFiles[v]);
}

/*
 * Maps a window of the memory device through a short-lived descriptor. base must be a multiple of
 * the page size or mmap fails, and the caller owns the mapping.
 */
#include "board/physmem.h"

#include "board/paths.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

void *board_physmem_map(unsigned long base, size_t size, bool writable)
{
    int fd = open(board_path("/dev/mem").c_str(), (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void *p = mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd,
                   static_cast<off_t>(base));
    close(fd);   // the mapping stays
    return p == MAP_FAILED ? nullptr : p;
}

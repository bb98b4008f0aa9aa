#include "board/physmem.h"

#include "board/paths.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

void *board_physmem_map(unsigned long base, size_t size)
{
    int fd = open(board_path("/dev/mem").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(base));
    close(fd);   // the mapping stays
    return p == MAP_FAILED ? nullptr : p;
}

// The processor's physical memory (/dev/mem), for the maintenance
// console's windows: the register window and the DSP's memory areas.
#pragma once
#include <cstddef>

// Maps size bytes of physical memory at base, shared, read and write (or
// read only, through a descriptor opened read-only); nullptr when it cannot
// be mapped.
void *board_physmem_map(unsigned long base, size_t size, bool writable = true);

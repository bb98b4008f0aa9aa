// The processor's physical memory (/dev/mem), for the maintenance
// console's register window.
#pragma once
#include <cstddef>

// Maps size bytes of physical memory at base, read and write; nullptr
// when it cannot be mapped.
void *board_physmem_map(unsigned long base, size_t size);

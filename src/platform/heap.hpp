// SPDX-License-Identifier: MIT
// Heap blocks for the case records and matrix rows, and the probe for the
// largest free block.
#ifndef FENWOLD_PLATFORM_HEAP_HPP
#define FENWOLD_PLATFORM_HEAP_HPP

#include <cstddef>

namespace fenwold {

// An uninitialised block of `size` bytes, or nullptr.
void* AllocateBlock(std::size_t size);

void ReleaseBlock(void* block);

// True when the largest free block exceeds `bytes`: a block of bytes + 1
// can be allocated (and is freed again at once).
bool LargestFreeBlockExceeds(std::size_t bytes);

}  // namespace fenwold

#endif

// SPDX-License-Identifier: MIT
#include "platform/heap.hpp"

#include "platform/system.hpp"

namespace fenwold {

void* AllocateBlock(std::size_t size) { return Os().Allocate(size); }

void ReleaseBlock(void* block) { Os().Release(block); }

bool LargestFreeBlockExceeds(std::size_t bytes) { return Os().FreeBlockExceeds(bytes); }

}  // namespace fenwold

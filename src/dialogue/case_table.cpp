// SPDX-License-Identifier: MIT
#include "dialogue/case_table.hpp"

#include "platform/heap.hpp"

namespace fenwold::dialogue {

CaseRecord* CaseTable = nullptr;
std::uint16_t ncase = 0;
std::uint16_t nvar = 0;

bool AllocateCaseTable() {
  if (CaseTable == nullptr) {
    CaseTable = static_cast<CaseRecord*>(AllocateBlock(sizeof(CaseRecord) * MAXCASES));
  }
  return CaseTable != nullptr;
}

}  // namespace fenwold::dialogue

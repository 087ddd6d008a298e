// SPDX-License-Identifier: MIT
// Case fixtures of the dialogue: case records put straight into the
// CaseTable, the cases of a given fourfold table, and the reference count
// of a pair of the CaseTable's items.
#ifndef FENWOLD_TESTS_SUPPORT_CASES_HPP
#define FENWOLD_TESTS_SUPPORT_CASES_HPP

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogue/case_table.hpp"
#include "engine/count_pairs.hpp"
#include "platform/heap.hpp"
#include "support/record_loop.hpp"
#include "support/stored_values.hpp"

namespace fenwold_test {

// Releases the case records, so that the next ReadRawData allocates them.
inline void ReleaseCaseTable() {
  if (fenwold::dialogue::CaseTable != nullptr) {
    fenwold::ReleaseBlock(fenwold::dialogue::CaseTable);
    fenwold::dialogue::CaseTable = nullptr;
  }
}

// Puts cases straight into the CaseTable: one string per case, one
// character per item ('0' to '9' the value, '-' a byte no item was read
// into).  nvar becomes the number of items of the last case.
inline void SetCases(const std::vector<std::string>& cases) {
  if (!fenwold::dialogue::AllocateCaseTable()) {
    throw std::runtime_error("no memory for the case records");
  }
  for (std::size_t k = 0; k < cases.size(); ++k) {
    fenwold::dialogue::CaseRecord& record = fenwold::dialogue::CaseTable[k];
    std::memset(record.item, fenwold::kMissingValue, sizeof record.item);
    for (std::size_t i = 0; i < cases[k].size(); ++i) {
      const char item = cases[k][i];
      record.item[i] = item == '-' ? fenwold::kMissingValue : static_cast<std::uint8_t>(item - '0');
    }
  }
  fenwold::dialogue::ncase = static_cast<std::uint16_t>(cases.size());
  fenwold::dialogue::nvar = static_cast<std::uint16_t>(cases.empty() ? 0 : cases.back().size());
}

// Cases of two items (first and second digit) making the fourfold table
// (count00, count01, count10, count11).
inline std::vector<std::string> CasesOfTable(int count00, int count01, int count10, int count11) {
  std::vector<std::string> cases;
  cases.insert(cases.end(), static_cast<std::size_t>(count00), "00");
  cases.insert(cases.end(), static_cast<std::size_t>(count01), "01");
  cases.insert(cases.end(), static_cast<std::size_t>(count10), "10");
  cases.insert(cases.end(), static_cast<std::size_t>(count11), "11");
  return cases;
}

// The table of items a and b (from 1) over cases 1 to ncase of the
// CaseTable.
inline fenwold::PairCounts RecordLoopTable(std::uint16_t a, std::uint16_t b) {
  return RecordLoopTable(fenwold::dialogue::CaseTable[0].item + (a - 1),
                         fenwold::dialogue::CaseTable[0].item + (b - 1),
                         sizeof(fenwold::dialogue::CaseRecord), fenwold::dialogue::ncase);
}

}  // namespace fenwold_test

#endif

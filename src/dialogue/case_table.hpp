// SPDX-License-Identifier: MIT
// The cases read from the raw data file by the dialogue's reader, and the
// store the bit planes of the counting are built from.
#ifndef FENWOLD_DIALOGUE_CASE_TABLE_HPP
#define FENWOLD_DIALOGUE_CASE_TABLE_HPP

#include <cstddef>
#include <cstdint>

#include "engine/bit_planes.hpp"  // kMissingValue

namespace fenwold::dialogue {

constexpr std::uint16_t MAXCASES = 15000;
constexpr std::uint16_t MAXITEMS = 50;

// One case: item k (from 1) in item[k - 1], 0 to 9.
struct CaseRecord {
  std::uint8_t item[MAXITEMS];
};
static_assert(sizeof(CaseRecord) == 50, "a case record is 50 bytes");

// Cases 1 to ncase, in one block of MAXCASES records: case k in
// CaseTable[k - 1].
extern CaseRecord* CaseTable;

// Reserves the block of MAXCASES records when it is not there yet; false
// when the allocation fails.
bool AllocateCaseTable();

// The number of cases begun, and the number of items of the last case.
extern std::uint16_t ncase;
extern std::uint16_t nvar;

}  // namespace fenwold::dialogue

#endif

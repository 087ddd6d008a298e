// SPDX-License-Identifier: MIT
// The values of scores as the command line reads them: 0/1 scores, or
// ordered categories (--ordinal), and values read as missing (--missing);
// the text of a CSV/TSV field as a value; and the codes of ordinal values
// for one reader.
//
// ValueRules says how.  With `ordinal` every value is an integer category,
// coded in the run's CategoryCodes (`codes`; null: the values are checked
// and not coded, for a reading whose cases go nowhere, such as the judging
// of a record that fills a block or the guess of a table's format).
// `missing` lists values that are missing scores, with or without ordinal.
//
// FieldValue reads a field's text: blanks and tabs around it dropped;
// empty, NA, . and NaN are missing; 0/1 scores are one or more digits with
// the value 0 or 1, optionally followed by a point and one or more zeros,
// or TRUE/FALSE in any case; ordinal values (and, without ordinal, the
// values of `missing`) are integers with an optional sign and the same
// optional fraction of zeros ("-2", "+3", "07", "2.0"), from
// -(2^63 - 1) to 2^63 - 1, or TRUE/FALSE as 1 and 0.  Anything else is
// invalid.
//
// ValueCoder gives one reader (one block, on one thread) the code of each
// value in each item: a small value (0 to tableValues - 3) is looked up in
// the shared CategoryCodes once and then kept in a table of the reader's
// own, a byte per item and value, so that a row of small values is coded
// at about a load and a store each; other values go to CategoryCodes every
// time.  A value of `missing`, and a value past the item's 16 categories
// (which CategoryCodes counts, for the message after the read), become
// kMissingValue.  The readers' fast paths put small values straight into a
// row of bytes, with kRawMissing for a missing form and kRawPoint for the
// digits' '.', and CodeRow codes such a row.
//
// Faults: CategoryCodes running short of memory (or an item past 2^22)
// throws std::bad_alloc; the streaming readers fold it as the block's
// shortage of memory.
#ifndef FENWOLD_READERS_SCORE_VALUES_HPP
#define FENWOLD_READERS_SCORE_VALUES_HPP

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/bit_planes.hpp"
#include "engine/category_codes.hpp"

namespace fenwold {

struct ValueRules {
  bool ordinal = false;
  std::vector<std::int64_t> missing;  // values read as missing scores
  CategoryCodes* codes = nullptr;     // ordinal: where the values are coded

  bool IsMissing(std::int64_t value) const;
  // Integers other than 0/1 scores are read (ordinal, or values to read as
  // missing).
  bool ReadsIntegers() const { return ordinal || !missing.empty(); }
};

// The same rules without codes: values checked, nothing coded.
ValueRules Unrecorded(const ValueRules& rules);

// What a field holds: a value (in `value`), a missing score, or neither.
enum class FieldKind { Value, Missing, Invalid };
FieldKind FieldValue(std::string_view text, const ValueRules& rules, std::int64_t& value);

// Whether `text`, the start of a field whose end is not read yet, can still
// become a value or a missing score under `rules`: blanks, then a start of
// a missing form, of TRUE or FALSE, or of a number of the forms above
// (at most 19 significant digits); after a blank that follows them only
// blanks may come.
bool CouldBeginValue(std::string_view text, const ValueRules& rules);

// A record's values kept as numbers (the first record of a table, read
// before the codes are begun): kMissingScore for a missing score.
constexpr std::int64_t kMissingScore = std::numeric_limits<std::int64_t>::min();

class ValueCoder;

// Such values as a case: 0/1 scores as they are, ordinal values coded by
// `coder`.
void CaseOfValues(const std::vector<std::int64_t>& values, const ValueRules& rules,
                  ValueCoder* coder, std::vector<std::uint8_t>& row);

class ValueCoder {
 public:
  static constexpr std::uint8_t kRawMissing = 0xFF;
  static constexpr std::uint8_t kRawPoint = 0xFE;
  // Table entries per item for the digits (values 0 to 13 kept) and for
  // CSV/TSV fields (0 to 125).
  static constexpr unsigned kDigitsTable = 16;
  static constexpr unsigned kFieldsTable = 128;

  // `tableValues`: a power of two from 4 to 256.
  ValueCoder(const ValueRules& rules, unsigned tableValues);

  // The code of `value` in `item` (from 0), or kMissingValue.
  std::uint8_t Code(std::uint32_t item, std::int64_t value);

  // row[0 .. count): small values, kRawMissing or kRawPoint.  Their codes,
  // in a row of the coder's own (good until the next call).
  const std::uint8_t* CodeRow(const std::uint8_t* row, std::uint32_t count) {
    if (count > items_) {
      Widen(count);
    }
    if (count > coded_.size()) {
      coded_.resize(count);
    }
    // A loop without a call (which would keep its variables in memory):
    // values not looked up yet are marked, and looked up after it.
    const std::uint8_t* table = table_.data();
    std::uint8_t* coded = coded_.data();
    const unsigned shift = shift_;
    const unsigned mask = mask_;
    unsigned unknown = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint8_t code = table[(std::size_t{k} << shift) + (row[k] & mask)];
      coded[k] = code;
      unknown |= code == kUnknown ? 1u : 0u;
    }
    if (unknown != 0) {
      FillRow(row, count);
    }
    return coded;
  }

 private:
  static constexpr std::uint8_t kUnknown = 0xFD;  // not looked up yet

  void Widen(std::uint32_t items);
  std::uint8_t Fill(std::uint32_t item, unsigned raw);
  void FillRow(const std::uint8_t* row, std::uint32_t count);
  std::uint8_t Look(std::uint32_t item, std::int64_t value) const;

  const ValueRules& rules_;
  unsigned shift_;
  unsigned mask_;
  std::uint32_t items_ = 0;
  std::vector<std::uint8_t> table_;  // item k's entries at k << shift_
  std::vector<std::uint8_t> coded_;  // CodeRow's codes
};

}  // namespace fenwold

#endif

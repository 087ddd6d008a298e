// SPDX-License-Identifier: MIT
// The values of fields and their codes: FieldValue over a table of texts
// under 0/1 scores, --missing and --ordinal; CouldBeginValue on starts of
// fields (for fields refused before their end); ValueCoder's codes of
// small values through its table, of other values, of missing values and
// past an item's 16 categories.
//
// Sources: the expected values are worked out by hand from the rules in
// readers/score_values.hpp.  Tolerance: none.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "engine/category_codes.hpp"
#include "readers/score_values.hpp"

namespace fenwold_test {
namespace {

using fenwold::FieldKind;

constexpr std::int64_t kNone = 0x7357;  // not read
const FieldKind kV = FieldKind::Value;
const FieldKind kM = FieldKind::Missing;
const FieldKind kX = FieldKind::Invalid;

struct FieldCase {
  const char* text;
  FieldKind zeroOne;   // 0/1 scores
  FieldKind missing;   // 0/1 scores, --missing=9,-9
  FieldKind ordinal;   // --ordinal
  std::int64_t value;  // of an ordinal Value
};

TEST(FieldValue, ReadsEachFormUnderEachRules) {
  const FieldCase cases[] = {
      {"0", kV, kV, kV, 0},
      {"1", kV, kV, kV, 1},
      {"001.000", kV, kV, kV, 1},
      {" 1\t", kV, kV, kV, 1},
      {"TRUE", kV, kV, kV, 1},
      {"fAlSe", kV, kV, kV, 0},
      {"", kM, kM, kM, kNone},
      {"NA", kM, kM, kM, kNone},
      {" . ", kM, kM, kM, kNone},
      {"NaN", kM, kM, kM, kNone},
      {"2", kX, kX, kV, 2},
      {"9", kX, kM, kM, kNone},
      {"9.00", kX, kM, kM, kNone},
      {"-9", kX, kM, kM, kNone},
      {"+1", kX, kX, kV, 1},
      {"-0", kX, kX, kV, 0},
      {"-2", kX, kX, kV, -2},
      {"07", kX, kX, kV, 7},
      {"+3.0", kX, kX, kV, 3},
      {"9223372036854775807", kX, kX, kV, 9223372036854775807},
      {"-9223372036854775807", kX, kX, kV, -9223372036854775807},
      {"9223372036854775808", kX, kX, kX, kNone},
      {"-9223372036854775808", kX, kX, kX, kNone},
      {"1.", kX, kX, kX, kNone},
      {".5", kX, kX, kX, kNone},
      {"2.5", kX, kX, kX, kNone},
      {"1e3", kX, kX, kX, kNone},
      {"+", kX, kX, kX, kNone},
      {"+-1", kX, kX, kX, kNone},
      {"1 2", kX, kX, kX, kNone},
      {"na", kX, kX, kX, kNone},
      {"TRUTH", kX, kX, kX, kNone},
  };
  fenwold::ValueRules zeroOne;
  fenwold::ValueRules missing;
  missing.missing = {9, -9};
  fenwold::ValueRules ordinal;
  ordinal.ordinal = true;
  ordinal.missing = {9, -9};
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    std::int64_t value = kNone;
    EXPECT_EQ(fenwold::FieldValue(c.text, zeroOne, value), c.zeroOne);
    EXPECT_EQ(fenwold::FieldValue(c.text, missing, value), c.missing);
    value = kNone;
    EXPECT_EQ(fenwold::FieldValue(c.text, ordinal, value), c.ordinal);
    if (c.ordinal == kV) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(CouldBeginValue, TellsAStartThatCanStillBecomeAValue) {
  struct Case {
    std::string text;
    bool zeroOne;
    bool ordinal;
  };
  const Case cases[] = {
      {std::string(70000, '0') + "1", true, true},
      {std::string(70000, '0') + "1.000", true, true},
      {"-" + std::string(70000, '0') + "1234567890123456789", false, true},
      {std::string(70000, '0') + "12345678901234567890", false, false},  // 20 digits
      {"  +", false, true},
      {"2", false, true},
      {"1 ", true, true},
      {"1 2", false, false},
      {"Tr", true, true},
      {"Na", true, true},
      {"x", false, false},
      {"2.5", false, false},
  };
  fenwold::ValueRules zeroOne;
  fenwold::ValueRules ordinal;
  ordinal.ordinal = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " (" + std::to_string(c.text.size()) + " bytes)");
    EXPECT_EQ(fenwold::CouldBeginValue(c.text, zeroOne), c.zeroOne);
    EXPECT_EQ(fenwold::CouldBeginValue(c.text, ordinal), c.ordinal);
  }
}

TEST(ValueCoder, CodesValuesInTheSharedCodesOnce) {
  fenwold::CategoryCodes codes;
  fenwold::ValueRules rules;
  rules.ordinal = true;
  rules.missing = {99, -9};
  rules.codes = &codes;
  fenwold::ValueCoder coder(rules, fenwold::ValueCoder::kFieldsTable);
  // Codes in the order met, per item; small values and others alike.
  EXPECT_EQ(coder.Code(0, 5), 0u);
  EXPECT_EQ(coder.Code(0, 1000), 1u);
  EXPECT_EQ(coder.Code(0, -3), 2u);
  EXPECT_EQ(coder.Code(0, 5), 0u);
  EXPECT_EQ(coder.Code(3, 5), 0u);
  EXPECT_EQ(coder.Code(0, 99), fenwold::kMissingValue);
  EXPECT_EQ(coder.Code(0, -9), fenwold::kMissingValue);
  // Another reader of the same run finds the same codes.
  fenwold::ValueCoder other(rules, fenwold::ValueCoder::kDigitsTable);
  EXPECT_EQ(other.Code(0, -3), 2u);
  EXPECT_EQ(other.Code(0, 5), 0u);
  // A raw row, an item each: small values, the raw missing forms.
  const std::uint8_t row[] = {5, fenwold::ValueCoder::kRawMissing, 99, 7,
                              fenwold::ValueCoder::kRawPoint};
  const std::uint8_t* coded = coder.CodeRow(row, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(coded, coded + 5),
            (std::vector<std::uint8_t>{0, fenwold::kMissingValue, fenwold::kMissingValue, 1,
                                       fenwold::kMissingValue}));
  EXPECT_EQ(codes.count(3), 2u);  // 5, then 7 from the row
  // Past 16 categories: missing, and counted by the codes.
  for (std::int64_t v = 0; v < 16; ++v) {
    EXPECT_EQ(coder.Code(7, v * 3), static_cast<std::uint8_t>(v));
  }
  EXPECT_EQ(coder.Code(7, 100), fenwold::kMissingValue);
  EXPECT_EQ(coder.Code(7, 4), fenwold::kMissingValue);
  EXPECT_EQ(coder.Code(7, 4), fenwold::kMissingValue);
  EXPECT_TRUE(codes.overflowed(7));
  EXPECT_EQ(codes.distinct(7), 18u);
  // Without codes (values checked, not coded): every value missing.
  const fenwold::ValueRules unrecorded = fenwold::Unrecorded(rules);
  fenwold::ValueCoder checking(unrecorded, fenwold::ValueCoder::kFieldsTable);
  EXPECT_EQ(checking.Code(0, 5), fenwold::kMissingValue);
  EXPECT_EQ(codes.count(0), 3u);
}

TEST(CaseOfValues, MakesTheCaseOfScoresOrOfCodes) {
  const std::vector<std::int64_t> values = {1, fenwold::kMissingScore, 0};
  std::vector<std::uint8_t> row;
  fenwold::ValueRules scores;
  fenwold::CaseOfValues(values, scores, nullptr, row);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{1, fenwold::kMissingValue, 0}));
  fenwold::CategoryCodes codes;
  fenwold::ValueRules ordinal;
  ordinal.ordinal = true;
  ordinal.codes = &codes;
  fenwold::ValueCoder coder(ordinal, fenwold::ValueCoder::kFieldsTable);
  std::uint8_t code = 0;
  ASSERT_TRUE(codes.Code(2, 7, code));  // item 3's first code: 7
  fenwold::CaseOfValues(values, ordinal, &coder, row);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{0, fenwold::kMissingValue, 1}));
}

}  // namespace
}  // namespace fenwold_test

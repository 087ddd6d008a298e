// SPDX-License-Identifier: MIT
#include "readers/score_values.hpp"

#include <algorithm>
#include <limits>

namespace fenwold {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) {
    ++first;
  }
  while (last > first && IsBlank(text[last - 1])) {
    --last;
  }
  return text.substr(first, last - first);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// TRUE or FALSE in any case (R writes TRUE/FALSE, pandas True/False): 1 or
// 0; -1 for any other text.
int Logical(std::string_view text) {
  const auto is = [&text](std::string_view word) {
    if (text.size() != word.size()) {
      return false;
    }
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (Lower(text[k]) != word[k]) {
        return false;
      }
    }
    return true;
  };
  return is("true") ? 1 : is("false") ? 0 : -1;
}

bool MissingForm(std::string_view text) {
  return text.empty() || text == "NA" || text == "." || text == "NaN";
}

// An integer with an optional sign and an optional point followed by one
// or more zeros, its magnitude below 2^63; `sign` whether it has one.
bool Integer(std::string_view text, std::int64_t& value, bool& sign) {
  std::size_t k = 0;
  const bool negative = k < text.size() && text[k] == '-';
  sign = k < text.size() && (text[k] == '-' || text[k] == '+');
  k += sign ? 1 : 0;
  const std::size_t digits = k;
  std::uint64_t magnitude = 0;
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (; k < text.size() && static_cast<unsigned>(text[k] - '0') <= 9; ++k) {
    const auto digit = static_cast<std::uint64_t>(text[k] - '0');
    if (magnitude > (kMost - digit) / 10) {
      return false;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (k == digits) {
    return false;  // no digit
  }
  if (k < text.size()) {
    if (text[k] != '.' || k + 1 == text.size()) {
      return false;
    }
    for (++k; k < text.size(); ++k) {
      if (text[k] != '0') {
        return false;
      }
    }
  }
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

}  // namespace

bool ValueRules::IsMissing(std::int64_t value) const {
  return std::find(missing.begin(), missing.end(), value) != missing.end();
}

ValueRules Unrecorded(const ValueRules& rules) {
  ValueRules unrecorded = rules;
  unrecorded.codes = nullptr;
  return unrecorded;
}

FieldKind FieldValue(std::string_view text, const ValueRules& rules, std::int64_t& value) {
  text = Trimmed(text);
  if (MissingForm(text)) {
    return FieldKind::Missing;
  }
  bool sign = false;
  if (!Integer(text, value, sign)) {
    const int logical = Logical(text);
    if (logical < 0) {
      return FieldKind::Invalid;
    }
    value = logical;
  }
  if (rules.IsMissing(value)) {
    return FieldKind::Missing;
  }
  // 0/1 scores: no sign, no other value.
  if (!rules.ordinal && (sign || (value != 0 && value != 1))) {
    return FieldKind::Invalid;
  }
  return FieldKind::Value;
}

bool CouldBeginValue(std::string_view text, const ValueRules& rules) {
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) {
    ++first;
  }
  std::size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) {
    --last;
  }
  const std::string_view core = text.substr(first, last - first);
  if (last < text.size()) {
    // Blanks after it: the field is complete but for more blanks.
    std::int64_t value = 0;
    return core.empty() || FieldValue(core, rules, value) != FieldKind::Invalid;
  }
  const auto startOf = [&core](std::string_view whole, bool anyCase) {
    if (core.size() > whole.size()) {
      return false;
    }
    for (std::size_t k = 0; k < core.size(); ++k) {
      if ((anyCase ? Lower(core[k]) : core[k]) != whole[k]) {
        return false;
      }
    }
    return true;
  };
  if (startOf("NA", false) || startOf("NaN", false) || core == "." || startOf("true", true) ||
      startOf("false", true)) {
    return true;
  }
  std::size_t k = 0;
  if (rules.ReadsIntegers()) {
    // [+-]? 0* (at most 19 more digits)
    k += k < core.size() && (core[k] == '-' || core[k] == '+') ? 1 : 0;
    const std::size_t digits = k;
    while (k < core.size() && core[k] == '0') {
      ++k;
    }
    const std::size_t significant = k;
    while (k < core.size() && static_cast<unsigned>(core[k] - '0') <= 9) {
      ++k;
    }
    if (k - significant > 19) {
      return false;
    }
    if (k == digits) {
      return k == core.size();  // a sign alone
    }
  } else {
    // 0* 1?
    while (k < core.size() && core[k] == '0') {
      ++k;
    }
    if (k < core.size() && core[k] == '1') {
      ++k;
    }
    if (k == 0) {
      return false;  // (an empty core is a start of NA)
    }
  }
  if (k < core.size() && core[k] == '.') {
    for (++k; k < core.size() && core[k] == '0'; ++k) {
    }
  }
  return k == core.size();
}

ValueCoder::ValueCoder(const ValueRules& rules, unsigned tableValues)
    : rules_(rules),
      shift_(static_cast<unsigned>(__builtin_ctz(tableValues))),
      mask_(tableValues - 1) {}

void ValueCoder::Widen(std::uint32_t items) {
  table_.resize(std::size_t{items} << shift_, kUnknown);
  for (std::uint32_t k = items_; k < items; ++k) {
    // The raw forms of a missing score, kRawPoint and kRawMissing.
    table_[(std::size_t{k} << shift_) + (kRawPoint & mask_)] = kMissingValue;
    table_[(std::size_t{k} << shift_) + (kRawMissing & mask_)] = kMissingValue;
  }
  items_ = items;
}

std::uint8_t ValueCoder::Look(std::uint32_t item, std::int64_t value) const {
  std::uint8_t code = kMissingValue;
  if (rules_.IsMissing(value) || rules_.codes == nullptr ||
      !rules_.codes->Code(item, value, code)) {
    return kMissingValue;  // (past the item's categories: counted by the codes)
  }
  return code;
}

void ValueCoder::FillRow(const std::uint8_t* row, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count; ++k) {
    if (coded_[k] == kUnknown) {
      coded_[k] = Fill(k, row[k]);
    }
  }
}

std::uint8_t ValueCoder::Fill(std::uint32_t item, unsigned raw) {
  const std::uint8_t code = Look(item, raw);
  table_[(std::size_t{item} << shift_) + (raw & mask_)] = code;
  return code;
}

void CaseOfValues(const std::vector<std::int64_t>& values, const ValueRules& rules,
                  ValueCoder* coder, std::vector<std::uint8_t>& row) {
  row.assign(values.size(), kMissingValue);
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (values[k] != kMissingScore) {
      row[k] = rules.ordinal ? coder->Code(static_cast<std::uint32_t>(k), values[k])
                             : static_cast<std::uint8_t>(values[k]);
    }
  }
}

std::uint8_t ValueCoder::Code(std::uint32_t item, std::int64_t value) {
  if (value < 0 || value >= static_cast<std::int64_t>(mask_ - 1)) {
    return Look(item, value);
  }
  if (item >= items_) {
    Widen(std::max(item + 1, 2 * items_));
  }
  const std::uint8_t code = table_[(std::size_t{item} << shift_) + static_cast<unsigned>(value)];
  return code != kUnknown ? code : Fill(item, static_cast<unsigned>(value));
}

}  // namespace fenwold

// SPDX-License-Identifier: MIT
// Numbers as text in the shortest decimal form that reads back to the same
// double (std::to_chars, which gives exactly that), "NA" for a NaN: the
// form of every number a run writes for other programs to read, and of the
// correction in the messages.
#ifndef FENWOLD_ENGINE_SHORTEST_NUMBER_HPP
#define FENWOLD_ENGINE_SHORTEST_NUMBER_HPP

#include <charconv>
#include <cmath>
#include <string>

namespace fenwold {

// Appends `value` in the shortest form that reads back to the same double,
// or NA.
inline void AppendShortest(std::string& text, double value) {
  if (std::isnan(value)) {
    text += "NA";
    return;
  }
  char digits[32];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end.ptr);
}

inline std::string ShortestNumber(double value) {
  std::string text;
  AppendShortest(text, value);
  return text;
}

}  // namespace fenwold

#endif

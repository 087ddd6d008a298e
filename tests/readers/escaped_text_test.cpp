// SPDX-License-Identifier: MIT
// The escaped and cut forms of texts in messages: every byte that does not
// print escaped, a single quote escaped only inside quotes, and a text of
// more than 64 bytes cut there with its length (expected forms written out
// by hand).
#include <string>

#include <gtest/gtest.h>

#include "readers/escaped_text.hpp"

namespace fenwold_test {
namespace {

TEST(EscapedTextTest, EscapesBytesAndCutsLongTexts) {
  const std::string sixtyFour(64, 'x');
  struct Case {
    std::string text;
    std::string quoted;  // QuotedText
    std::string name;    // EscapedName
  };
  const Case cases[] = {
      {"", "''", ""},
      {"it's", "'it\\'s'", "it's"},
      {std::string("a\0b\n\t\r\\\x1b\xef", 9), "'a\\x00b\\n\\t\\r\\\\\\x1b\\xef'",
       "a\\x00b\\n\\t\\r\\\\\\x1b\\xef"},
      {sixtyFour, "'" + sixtyFour + "'", sixtyFour},
      {sixtyFour + "y", "'" + sixtyFour + "...' (65 bytes)", sixtyFour + "... (65 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fenwold::QuotedText(c.text), c.quoted);
    EXPECT_EQ(fenwold::EscapedName(c.text), c.name);
  }
  // The cut is counted in bytes of the text, before they are escaped.
  std::string lineEnds;
  for (int k = 0; k < 64; ++k) {
    lineEnds += "\\n";
  }
  EXPECT_EQ(fenwold::QuotedText(std::string(10000000, '\n')),
            "'" + lineEnds + "...' (10000000 bytes)");
  EXPECT_EQ(fenwold::EscapedName(std::string(10000000, '\n')), lineEnds + "... (10000000 bytes)");
  EXPECT_EQ(fenwold::QuotedStart("ab"), "'ab...'");
  EXPECT_EQ(fenwold::QuotedStart(sixtyFour + "zzz"), "'" + sixtyFour + "...'");
}

}  // namespace
}  // namespace fenwold_test

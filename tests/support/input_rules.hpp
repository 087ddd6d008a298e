// SPDX-License-Identifier: MIT
// The command line's input rules, listed once for the readers' unit tests
// and the end-to-end tests: raw data (digits) and CSV/TSV tables.  A rule is
// either accepted bytes made from given cases, so that each test computes
// what those cases must give (the unit test the per-item counts, the
// end-to-end test the matrix), or fixed bytes with the refusal the reader
// reports (line, item and byte for digits; line and message for tables).
// Expected values worked out by hand from the rules: CR, CR LF and LF end
// lines, a byte order mark at the start is skipped, empty lines make no
// case; digits: blanks between and after items are ignored, Ctrl-Z ends the
// data, 2 to 9 are missing; tables: RFC 4180 records with quoted fields,
// blanks around fields dropped, unique non-empty names with an empty first
// name marking row names, the same number of fields in every record, scores
// 0 or 1 as digits with an optional point and zeros (TRUE and FALSE in any
// case: tests/readers/table_reader_test.cpp), missing values empty, NA, .
// and NaN.
//
// Cases are strings of '0', '1' and '-' (a missing value), one character per
// item.  The given cases have four items (kRuleItems): the table rules
// write a header of four names.  To add a rule, add an entry to the kind's
// list below; both tests pick it up.
//
// The rules of the values (ValueDigitsRules, ValueTableRules) are read with
// --ordinal or --missing (the rule's `ordinal` and `missing`).  An ordinal
// rule's cases are strings of categories: '0' to '9', each the value of
// the rule's `value` (the digit's own value when it has none), and '-'
// missing; their given cases are OrdinalCases().  Expected values worked
// out by hand from the rules: with --ordinal a digit is a category and '.'
// missing; a table's value an integer with an optional sign and an
// optional point and zeros, or TRUE/FALSE (1 and 0), missing as before;
// --missing names values read as missing, with or without --ordinal.
#ifndef FENWOLD_TESTS_SUPPORT_INPUT_RULES_HPP
#define FENWOLD_TESTS_SUPPORT_INPUT_RULES_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fenwold_test {

using Cases = std::vector<std::string>;
using Names = std::vector<std::string>;

constexpr std::size_t kRuleItems = 4;

enum class InputKind { Digits, Csv, Tsv };

struct InputRule {
  std::string label;
  InputKind kind = InputKind::Digits;
  // Accepted bytes made from cases: `spell` gets the given cases followed
  // by `extra`.  Empty for fixed bytes.
  std::function<std::string(const Cases&)> spell;
  Cases extra;
  // Fixed bytes, and when accepted the cases they hold.
  std::string bytes;
  Cases fixedCases;
  Names names;  // tables, accepted: the names of the header
  bool refused = false;
  // The refusal: its physical line; digits: the item (from 1) and the byte;
  // tables: the reader's message.
  std::uint64_t line = 0;
  std::uint32_t item = 0;
  int byte = 0;
  std::string message;
  // The value rules read with.
  bool ordinal = false;
  std::vector<std::int64_t> missing;
  std::function<std::int64_t(char category)> value;  // empty: the digit's value
};

// The given cases of the ordinal rules: four items of four to ten
// categories.
inline Cases OrdinalCases() {
  return {"0312", "2130", "1203", "3021", "0000", "3333", "1122", "9876", "4567", "0-3-", "--5-"};
}

// The value of an ordinal rule's category.
inline std::int64_t CategoryValue(const InputRule& rule, char category) {
  return rule.value ? rule.value(category) : category - '0';
}

// The command line's options of a rule's value rules.
inline std::vector<std::string> ValueOptions(const InputRule& rule) {
  std::vector<std::string> options;
  if (rule.ordinal) {
    options.push_back("--ordinal");
  }
  if (!rule.missing.empty()) {
    std::string values;
    for (const std::int64_t value : rule.missing) {
      values += (values.empty() ? "" : ",") + std::to_string(value);
    }
    options.push_back("--missing=" + values);
  }
  return options;
}

// The cases the rule's bytes hold (none when refused).
inline Cases HeldCases(const InputRule& rule, const Cases& given) {
  if (rule.refused) {
    return {};
  }
  if (!rule.spell) {
    return rule.fixedCases;
  }
  Cases held = given;
  held.insert(held.end(), rule.extra.begin(), rule.extra.end());
  return held;
}

// The bytes of the rule for the given cases.
inline std::string RuleBytes(const InputRule& rule, const Cases& given) {
  return rule.spell ? rule.spell(HeldCases(rule, given)) : rule.bytes;
}

// The number of items the rule's bytes give: the names of a table, the
// longest case of digits.
inline std::size_t HeldItems(const InputRule& rule, const Cases& given) {
  if (rule.kind != InputKind::Digits) {
    return rule.names.size();
  }
  std::size_t items = 0;
  for (const std::string& line : HeldCases(rule, given)) {
    items = line.size() > items ? line.size() : items;
  }
  return items;
}

// A byte as the messages show it, in single quotes: printable ASCII as
// itself, \t \r \n \\ \' and \xHH for any other byte.
inline std::string ShownByte(int byte) {
  switch (byte) {
    case '\t':
      return "'\\t'";
    case '\r':
      return "'\\r'";
    case '\n':
      return "'\\n'";
    case '\\':
      return "'\\\\'";
    case '\'':
      return "'\\''";
    default:
      break;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    return "'" + std::string(1, static_cast<char>(byte)) + "'";
  }
  char text[8];
  static_cast<void>(std::snprintf(text, sizeof text, "'\\x%02x'", static_cast<unsigned>(byte)));
  return text;
}

namespace input_rules {

// The cases as raw data: `indent` before each case, `separator` between
// items, `lineEnds` after the cases in turn; a missing value as 2 to 9 in
// turn.
inline std::string Digits(const Cases& cases, const std::vector<std::string>& lineEnds = {"\n"},
                          const std::string& separator = "", const std::string& indent = "") {
  std::string bytes;
  int missing = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    bytes += indent;
    for (std::size_t i = 0; i < cases[k].size(); ++i) {
      if (i > 0) {
        bytes += separator;
      }
      const char score = cases[k][i];
      bytes += score == '-' ? static_cast<char>('2' + missing++ % 8) : score;
    }
    bytes += lineEnds[k % lineEnds.size()];
  }
  return bytes;
}

// How a table writes one field: the score ('0', '1' or '-'), its item and
// its case (both from 0).
using Field = std::function<std::string(char score, std::size_t item, std::size_t row)>;

// A score 0 or 1 as itself, a missing value as an empty field.
inline std::string Plain(char score, std::size_t /*item*/, std::size_t /*row*/) {
  return score == '-' ? std::string() : std::string(1, score);
}

// The header, then the cases, each field written by `field`.
inline std::string Table(const Cases& cases, const std::string& header, char separator,
                         const Field& field = Plain, const std::string& lineEnd = "\n") {
  std::string bytes = header + lineEnd;
  for (std::size_t row = 0; row < cases.size(); ++row) {
    for (std::size_t i = 0; i < cases[row].size(); ++i) {
      if (i > 0) {
        bytes += separator;
      }
      bytes += field(cases[row][i], i, row);
    }
    bytes += lineEnd;
  }
  return bytes;
}

inline std::string CsvPlain(const Cases& cases) { return Table(cases, "a,b,c,d", ','); }

inline InputRule Spelt(std::string label, InputKind kind,
                       std::function<std::string(const Cases&)> spell, Names names = {},
                       Cases extra = {}) {
  InputRule rule;
  rule.label = std::move(label);
  rule.kind = kind;
  rule.spell = std::move(spell);
  rule.names = std::move(names);
  rule.extra = std::move(extra);
  return rule;
}

inline InputRule Fixed(std::string label, InputKind kind, std::string bytes, Cases cases,
                       Names names = {}) {
  InputRule rule;
  rule.label = std::move(label);
  rule.kind = kind;
  rule.bytes = std::move(bytes);
  rule.fixedCases = std::move(cases);
  rule.names = std::move(names);
  return rule;
}

inline InputRule InvalidDigit(std::string label, std::string bytes, std::uint64_t line,
                              std::uint32_t item, int byte) {
  InputRule rule;
  rule.label = std::move(label);
  rule.bytes = std::move(bytes);
  rule.refused = true;
  rule.line = line;
  rule.item = item;
  rule.byte = byte;
  return rule;
}

inline InputRule Malformed(std::string label, InputKind kind, std::string bytes, std::uint64_t line,
                           std::string message) {
  InputRule rule;
  rule.label = std::move(label);
  rule.kind = kind;
  rule.bytes = std::move(bytes);
  rule.refused = true;
  rule.line = line;
  rule.message = std::move(message);
  return rule;
}

// The ordinal cases as raw data: a missing value as `missing`'s forms in
// turn.
inline std::string OrdinalDigits(const Cases& cases, const std::vector<std::string>& lineEnds,
                                 const std::string& separator = "",
                                 const std::vector<std::string>& missing = {"."}) {
  std::string bytes;
  std::size_t next = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    for (std::size_t i = 0; i < cases[k].size(); ++i) {
      bytes += i > 0 ? separator : "";
      const char category = cases[k][i];
      bytes += category == '-' ? missing[next++ % missing.size()] : std::string(1, category);
    }
    bytes += lineEnds[k % lineEnds.size()];
  }
  return bytes;
}

inline InputRule WithValues(InputRule rule, bool ordinal, std::vector<std::int64_t> missing = {},
                            std::function<std::int64_t(char)> value = {}) {
  rule.ordinal = ordinal;
  rule.missing = std::move(missing);
  rule.value = std::move(value);
  return rule;
}

}  // namespace input_rules

// The raw data rules.
inline std::vector<InputRule> DigitsRules() {
  using namespace input_rules;
  const InputKind d = InputKind::Digits;
  const auto spelt = [](std::string label, std::function<std::string(const Cases&)> spell,
                        Cases extra = {}) {
    return Spelt(std::move(label), InputKind::Digits, std::move(spell), {}, std::move(extra));
  };
  const auto withoutLastEnd = [](std::string bytes) {
    bytes.pop_back();
    return bytes;
  };
  return {
      spelt("LF", [](const Cases& c) { return Digits(c); }),
      spelt("CR", [](const Cases& c) { return Digits(c, {"\r"}); }),
      spelt("CR LF", [](const Cases& c) { return Digits(c, {"\r\n"}); }),
      spelt("mixed line ends",
            [](const Cases& c) {
              return Digits(c, {"\r\n", "\n", "\r"});
            }),
      spelt("mixed line ends, no final one",
            [=](const Cases& c) {
              return withoutLastEnd(Digits(c, {"\r\n", "\r", "\n"}));
            }),
      spelt("no final line end", [=](const Cases& c) { return withoutLastEnd(Digits(c)); }),
      spelt("LF CR is two line ends", [](const Cases& c) { return Digits(c, {"\n\r"}); }),
      spelt("blanks before and between items",
            [](const Cases& c) {
              return Digits(c, {"\n", "\r\n"}, " ", "  ");
            }),
      spelt("blanks between items, two apart",
            [](const Cases& c) { return Digits(c, {"\n"}, "  ", " "); }),
      spelt("blanks after the last item",
            [](const Cases& c) {
              return Digits(c, {"   \n", " \r\n", "   \r\n"});
            }),
      spelt("empty lines and lines of blanks everywhere",
            [](const Cases& c) {
              return "\n   \r\n" + Digits(c, {"\r\n\r\n  \n", "\n", "\n\n   \r", "\n \n"}) + "\n\n";
            }),
      spelt("byte order mark", [](const Cases& c) { return "\xEF\xBB\xBF" + Digits(c); }),
      spelt("Ctrl-Z ends the data",
            [](const Cases& c) { return Digits(c) + "\x1A" + "zz\t\n9\nabc\n"; }),
      spelt("Ctrl-Z within a line",
            [=](const Cases& c) { return withoutLastEnd(Digits(c)) + "\x1A" + "1\n"; }),
      spelt("missing values 2 to 9", [](const Cases& c) { return Digits(c); },
            {"--1-", "----", "1---", "---0", "-0--", "----"}),
      Fixed("nothing", d, "", {}),
      Fixed("only blank lines", d, "\n  \r\n\r", {}),
      Fixed("only a byte order mark", d, "\xEF\xBB\xBF", {}),
      Fixed("only a byte order mark and blank lines", d, "\xEF\xBB\xBF\r\n  \n", {}),
      Fixed("only Ctrl-Z", d,
            "\x1A"
            "101\n",
            {}),
      Fixed("one item", d, "1\n0\n1\n", {"1", "0", "1"}),
      InvalidDigit("a tab between items", "101\n0\t1\n", 2, 2, '\t'),
      InvalidDigit("a tab after items", "0011\n00\t1\n0011\n", 2, 3, '\t'),
      InvalidDigit("a letter after mixed line ends", "11\r\n11\r1x\r\n", 3, 2, 'x'),
      InvalidDigit("a letter after a CR LF, an LF and a CR", "0011\r\n0011\n0a11\r0011\n", 3, 2,
                   'a'),
      InvalidDigit("lines counted over empty lines", "\n\n1 1\r\n\r\n 1 -\n", 5, 2, '-'),
      InvalidDigit("lines counted over skipped lines", "\n\n\r\n0011\n0x11\n", 5, 2, 'x'),
      InvalidDigit("lines ended by CR", "0011\r0011\r0011\r00-1\r", 4, 3, '-'),
      InvalidDigit("blanks do not count as items", "   a", 1, 1, 'a'),
      InvalidDigit("a control character",
                   "0011\n\x1B"
                   "011\n",
                   2, 1, 0x1B),
      InvalidDigit("a byte order mark not at the start", "1\n\xEF\xBB\xBF", 2, 1, 0xEF),
      InvalidDigit("a byte order mark on the second line",
                   "0011\n\xEF\xBB\xBF"
                   "0011\n",
                   2, 1, 0xEF),
      InvalidDigit("an incomplete byte order mark",
                   "\xEF\xBB"
                   "1\n",
                   1, 1, 0xEF),
      InvalidDigit("a point", "1.0\n", 1, 2, '.'),
  };
}

// The CSV and TSV table rules.
inline std::vector<InputRule> TableRules() {
  using namespace input_rules;
  const InputKind csv = InputKind::Csv;
  const InputKind tsv = InputKind::Tsv;
  const Names abcd = {"a", "b", "c", "d"};
  const auto table = [](const std::string& header, char separator, const Field& field = Plain,
                        const std::string& lineEnd = "\n") {
    return [=](const Cases& c) { return Table(c, header, separator, field, lineEnd); };
  };
  const auto cycle = [](const std::vector<std::string>& zeros, const std::vector<std::string>& ones,
                        const std::vector<std::string>& missing) {
    return [=](char score, std::size_t item, std::size_t row) {
      const std::vector<std::string>& forms = score == '0' ? zeros : score == '1' ? ones : missing;
      return forms[(row * kRuleItems + item) % forms.size()];
    };
  };
  const auto rowNamed = [](char separator, const std::string& quote) {
    return [=](char score, std::size_t item, std::size_t row) {
      const std::string field = Plain(score, item, row);
      return item == 0 ? quote + "r" + std::to_string(row + 1) + quote + separator + field : field;
    };
  };
  // Rows that score one item at most, so that missing values change no
  // fourfold table (a missing value read as a score would).
  const Cases missingRows = {"----", "1---", "-0--", "---1", "----", "--1-"};

  std::vector<InputRule> rules = {
      Spelt("LF", csv, CsvPlain, abcd),
      Spelt("CR LF and a byte order mark", csv,
            [](const Cases& c) {
              return "\xEF\xBB\xBF" + Table(c, "q1,q2,q3,q4", ',', Plain, "\r\n");
            },
            {"q1", "q2", "q3", "q4"}),
      Spelt("CR", csv, table("a,b,c,d", ',', Plain, "\r"), abcd),
      Spelt(
          "CR, no final line end", csv,
          [](const Cases& c) {
            std::string bytes = Table(c, "a,b,c,d", ',', Plain, "\r");
            bytes.pop_back();
            return bytes;
          },
          abcd),
      Spelt(
          "empty lines anywhere", csv,
          [](const Cases& c) {
            return "\n\r\n" + Table(c, "a,b,c,d", ',', Plain, "\n\n\r\n") + "\n\n";
          },
          abcd),
      Spelt("quoted names with separators, quotes and line ends", csv,
            table("\"a,b\",\"c\"\"d\",\"e\r\nf\",\"g\rh\"", ','),
            {"a,b", "c\"d", "e\r\nf", "g\rh"}),
      Spelt("quoted names and scores", csv,
            table("\"a\",\"b\",\"c\",\"d\"", ',',
                  [](char score, std::size_t, std::size_t) {
                    return "\"" + std::string(1, score) + "\"";
                  }),
            abcd),
      Spelt("blanks around unquoted names dropped, inside quotes kept", csv,
            table("  a , b\t,\" c \" , \"\t\"", ','), {"a", "b", " c ", "\t"}),
      Spelt("blanks and quotes around scores", csv,
            table("  a , b,c ,  d", ',',
                  cycle({" 0 ", "\"0\"", " \"0\" ", "\t0\t", "\" 0 \""},
                        {"  1 ", "\"1\"", " \"1\" ", "\t1\t", "\" 1 \""}, {""})),
            abcd),
      Spelt("names are compared exactly", csv, table("a,A,a \"x\",B", ','),
            {"a", "A", "a \"x\"", "B"}),
      Spelt("row names, unquoted", csv, table(",a,b,c,d", ',', rowNamed(',', "")), abcd),
      Spelt("row names, quoted", csv,
            table("\"\",\"a\",\"b\",\"c\",\"d\"", ',', rowNamed(',', "\"")), abcd),
      Spelt("row names under a quoted empty name", csv,
            table("\"\",a,b,c,d", ',', rowNamed(',', "")), abcd),
      Spelt("row names without a name, as R's write.table writes them", csv,
            table("a,b,c,d", ',', rowNamed(',', "\"")), abcd),
      Spelt("TSV: row names without a name, as R's write.table writes them", tsv,
            table("a\tb\tc\td", '\t', rowNamed('\t', "")), abcd),
      Spelt("scores with points and zeros", csv,
            table("a,b,c,d", ',',
                  cycle({"0", "00", "0.0", "0.000"}, {"1", "01", "1.0", "1.00", "001.000"}, {""})),
            abcd),
      Spelt(
          "missing forms", csv,
          table("a,b,c,d", ',',
                cycle({"0"}, {"1"}, {"", "NA", ".", "NaN", "\"\"", "\"NA\"", "  ", " NA ", " . "})),
          abcd, missingRows),
      Spelt("TSV", tsv, table("a\tb\tc\td", '\t'), abcd),
      Spelt("TSV: commas belong to names, blanks dropped", tsv,
            table("a,b\t c \t\"d d\"\t\"e,e\"", '\t', cycle({" 0 ", "0"}, {"1", " 1 "}, {""})),
            {"a,b", "c", "d d", "e,e"}),
      Spelt("TSV: missing forms and row names", tsv,
            table("\ta\tb\tc\td", '\t',
                  [](char score, std::size_t item, std::size_t row) {
                    const char* const missing[] = {"", "NA", ".", "NaN"};
                    const std::string field = score == '-' ? missing[(row + item) % 4]
                                                           : std::string(1, score);
                    return item == 0 ? "r" + std::to_string(row + 1) + "\t" + field : field;
                  }),
            abcd, missingRows),
      Fixed("a header only", csv, "a,b\n", {}, {"a", "b"}),
      Fixed("nothing", csv, "", {}),
      Fixed("only empty lines and a byte order mark", csv, "\xEF\xBB\xBF\n\r\n\r", {}),
      Fixed("one column", csv, "a\n0\n1\n", {"0", "1"}, {"a"}),
      Fixed("row names and one column", csv, ",a\nr1,0\nr2,1\n", {"0", "1"}, {"a"}),
      Malformed("too few fields", csv, "a,b,c\n1,0,1\n1,0\n", 3, "expected 3 fields, found 2"),
      Malformed("too many fields", csv, "a,b\n1,0,1,1\n", 2, "expected 2 fields, found 4"),
      Malformed("the line where the record begins, after quoted line ends", csv,
                ",a\n\"r\n1\",1\n\"r\r\n2\"\n", 4, "expected 2 fields, found 1"),
      Malformed("lines counted over CR and empty lines", csv, "a\r\r1\r\r\r,\r", 6,
                "expected 1 fields, found 2"),
      Malformed("lines counted over a byte order mark and empty lines", csv,
                "\xEF\xBB\xBF\na,b\n\n0,1\n1,x\n", 5, "column 2, item 'b': invalid value 'x'"),
      Malformed("an invalid score after a quoted line end", csv, "\"a\nb\",c\n1,0\n1,x\n", 4,
                "column 2, item 'c': invalid value 'x'"),
      Malformed("columns count the row names", csv, ",a,b\nr,1,7\n", 2,
                "column 3, item 'b': invalid value '7'"),
      Malformed("bytes that do not print are shown escaped", csv, "it'em\n\"\t\xEF\"\n", 2,
                "column 1, item 'it\\'em': invalid value '\\t\\xef'"),
      Malformed("a control character", csv,
                "a,b,c\n0,1,0\n1,\x1B"
                ",0\n",
                3, "column 2, item 'b': invalid value '\\x1b'"),
      Malformed("TSV: a comma is no separator", tsv, "a\tb\n0\t1\n1\t1,0\n", 3,
                "column 2, item 'b': invalid value '1,0'"),
      Malformed("a duplicate name", csv, "a,b,a\n1,0,1\n", 1, "column 3: duplicate item name 'a'"),
      Malformed("a NUL byte in a name", csv, std::string("a,b\0c,d\n1,0,1\n", 14), 1,
                "column 2: an item name holds a NUL byte"),
      Malformed("a NUL byte in a quoted name", csv, std::string("a,\"\0\"\n1,0\n", 10), 1,
                "column 2: an item name holds a NUL byte"),
      Malformed("a record without the row name the first one had", csv, "a,b\nr1,1,0\n1,0\n", 3,
                "expected 3 fields, found 2"),
      Malformed("a first record of two fields more", csv, "a,b\nr1,1,0,1\n", 2,
                "expected 2 fields, found 4"),
      Malformed("a header of other numbers: no header row", csv, "3,1.5,3\n1,0,1\n", 1,
                "column 3: duplicate item name '3' (the first row holds numbers: does the file "
                "lack a header row of item names?)"),
      Malformed(
          "a header of numbers: no header row", csv, "1,0,1\n1,1,0\n", 1,
          "column 3: duplicate item name '1' (the first row holds numbers: does the file lack "
          "a header row of item names?)"),
      Malformed("blank-separated quoted names", csv, "\"a\" \"b\"\n\"1\" 0 1\n", 1,
                "a character after a quoted field: '\"' (R's write.table output? Write it with "
                "write.csv(x, row.names = FALSE) or write.table(x, sep = \",\"), and read it with "
                "--input=csv)"),
      Malformed("a long invalid value is cut", csv, "a,b\n1,0\n0," + std::string(100, 'x') + "\n",
                3,
                "column 2, item 'b': invalid value '" + std::string(64, 'x') + "...' (100 bytes)"),
      Malformed("a duplicate name after blanks dropped", csv, "a, b,b \n0,1,0\n", 1,
                "column 3: duplicate item name 'b'"),
      Malformed("a duplicate quoted name", csv, "a,\" a\",\"a\"\n", 1,
                "column 3: duplicate item name 'a'"),
      Malformed("an empty name", csv, "a,,b\n1,0,1\n", 1, "column 2: empty item name"),
      Malformed("a blank name", csv, "a,  ,c\n0,1,0\n", 1, "column 2: empty item name"),
      Malformed("a quoted empty name", csv, "a,\"\",c\n0,1,0\n", 1, "column 2: empty item name"),
      Malformed("an empty last name", csv, "\n\na,b,\n", 3, "column 3: empty item name"),
      Malformed("a quoted field not closed", csv, "a,b\n1,\"0\n1,0\n", 2,
                "a quoted field is not closed"),
      Malformed("a quoted field not closed at the end", csv, "a,b\n0,1\n0,\"1\n", 3,
                "a quoted field is not closed"),
      Malformed("a character after a quoted field", csv, "a,b\n1,\"0\" x\n", 2,
                "a character after a quoted field: 'x'"),
  };
  // Scores outside the forms, as the second field of line 2.
  const std::pair<const char*, const char*> scores[] = {
      {"a point without zeros", "1."},
      {"a point without digits", ".0"},
      {"a plus sign", "+1"},
      {"a minus sign", "-0"},
      {"an exponent", "1e0"},
      {"two", "2"},
      {"ten", "10"},
      {"a fraction", "0.5"},
      {"a small fraction", "0.01"},
      {"one and a fraction", "1.01"},
      {"a word", "yes"},
      {"NA in small letters", "na"},
      {"NaN in capitals", "NAN"},
      {"NaN in small letters", "nan"},
      {"an inner blank", "1 0"},
      {"hexadecimal", "0x1"},
      {"a word near TRUE", "TRU"},
      {"a quoted plus sign", "\"+1\""},
  };
  for (const auto& [label, text] : scores) {
    std::string shown = text;
    if (shown.front() == '"') {
      shown = shown.substr(1, shown.size() - 2);
    }
    rules.push_back(Malformed(std::string("the score: ") + label, csv,
                              std::string("a,b\n1,") + text + "\n", 2,
                              "column 2, item 'b': invalid value '" + shown + "'"));
  }
  return rules;
}

// The raw data rules of --ordinal and --missing.
inline std::vector<InputRule> ValueDigitsRules() {
  using namespace input_rules;
  const InputKind d = InputKind::Digits;
  const auto ordinal = [](std::string label, std::function<std::string(const Cases&)> spell,
                          Cases extra = {}, std::vector<std::int64_t> missing = {}) {
    return WithValues(
        Spelt(std::move(label), InputKind::Digits, std::move(spell), {}, std::move(extra)), true,
        std::move(missing));
  };
  // Lines of more than a vector of sixteen bytes, for the fast path.
  const Cases wide = {"0123456789-0123456789-0123456789", "9-8-7-6-5-4-3-2-1-0-9-8-7-6-5-4-3"};
  return {
      ordinal("ordinal: every digit a category, '.' missing",
              [](const Cases& c) { return OrdinalDigits(c, {"\n"}); }),
      ordinal("ordinal: blanks between and after items, every line end",
              [](const Cases& c) {
                return OrdinalDigits(c, {"  \r\n", "\n", " \r"}, " ");
              }),
      ordinal(
          "ordinal: wide lines of digits and points side by side",
          [](const Cases& c) { return OrdinalDigits(c, {"\n"}); }, wide),
      ordinal(
          "ordinal: wide lines of digits and points a blank apart",
          [](const Cases& c) { return OrdinalDigits(c, {"\r\n"}, " "); }, wide),
      WithValues(Fixed("ordinal: --missing names digits", d, "0123\n9812\n7.54\n3..9\n",
                       {"0123", "--12", "7-54", "3---"}),
                 true, {8, 9}),
      WithValues(Fixed("ordinal: --missing=0 and a point", d, "1 0 2 .\n0312\n0...\n4321\n",
                       {"1-2-", "-312", "----", "4321"}),
                 true, {0}),
      WithValues(InvalidDigit("ordinal: a minus sign", "12-3\n", 1, 3, '-'), true),
      WithValues(
          InvalidDigit("ordinal: a comma after wide lines",
                       std::string(40, '7') + "\n" + std::string(20, '.') + "3,4\n", 2, 22, ','),
          true),
      WithValues(InvalidDigit("ordinal: a tab after points", "..\t1\n", 1, 3, '\t'), true),
      // Without --ordinal.
      WithValues(Spelt("--missing=2,...,9: values 2-9 missing and not counted", d,
                       [](const Cases& c) { return Digits(c); }),
                 false, {2, 3, 4, 5, 6, 7, 8, 9}),
      WithValues(Spelt("--missing=9: nines missing", d,
                       [](const Cases& c) { return OrdinalDigits(c, {"\n"}, " ", {"9"}); }),
                 false, {9}),
      WithValues(Fixed("--missing=0: zeros missing too", d, "0101\n1910\n", {"-1-1", "1-1-"}),
                 false, {0, 9}),
      WithValues(InvalidDigit("--missing: a point stays invalid", "1.0\n", 1, 2, '.'), false, {9}),
  };
}

// The CSV and TSV rules of --ordinal and --missing.
inline std::vector<InputRule> ValueTableRules() {
  using namespace input_rules;
  const InputKind csv = InputKind::Csv;
  const InputKind tsv = InputKind::Tsv;
  const Names abcd = {"a", "b", "c", "d"};
  // A category written by `forms` of its value in turn (each form's "V"
  // stands for the value), a missing value by `missing` in turn.
  const auto written = [](const std::function<std::int64_t(char)>& value,
                          const std::vector<std::string>& forms,
                          const std::vector<std::string>& missing) {
    return [=](char category, std::size_t item, std::size_t row) {
      const std::size_t turn = row * kRuleItems + item;
      if (category == '-') {
        return missing[turn % missing.size()];
      }
      std::string form = forms[turn % forms.size()];
      const std::size_t at = form.find('V');
      const std::int64_t v = value ? value(category) : category - '0';
      return form.replace(at, 1, std::to_string(v));
    };
  };
  const auto ordinal = [&](std::string label, InputKind kind, const std::string& header,
                           const std::function<std::int64_t(char)>& value,
                           const std::vector<std::string>& forms,
                           const std::vector<std::string>& missing = {""},
                           std::vector<std::int64_t> missingValues = {}) {
    const char separator = kind == InputKind::Tsv ? '\t' : ',';
    const Field values = written(value, forms, missing);
    // (A header that begins with its separator has a column of row names.)
    const bool rowNames = header[0] == separator;
    const Field field = [=](char category, std::size_t item, std::size_t row) {
      const std::string text = values(category, item, row);
      return rowNames && item == 0 ? "r" + std::to_string(row + 1) + separator + text : text;
    };
    return WithValues(Spelt(
                          std::move(label), kind,
                          [=](const Cases& c) { return Table(c, header, separator, field); }, abcd),
                      true, std::move(missingValues), value);
  };
  const auto spread = [](std::int64_t scale, std::int64_t offset) {
    return [=](char category) -> std::int64_t { return (category - '0') * scale + offset; };
  };
  std::vector<InputRule> rules = {
      ordinal("ordinal: plain values", csv, "a,b,c,d", {}, {"V"}),
      ordinal("ordinal: signs, leading zeros, points and zeros, quotes and blanks", csv, "a,b,c,d",
              {}, {"V", "+V", "0V", "V.0", "V.00", "\"V\"", " V ", "00V.000", "\" +V\""}),
      ordinal("ordinal: negative and large values", csv, "a,b,c,d", spread(1000, -3000),
              {"V", "V.0", " V"}),
      ordinal("ordinal: two-digit values", csv, "a,b,c,d", spread(9, 10), {"V"}),
      ordinal("ordinal: values of 19 digits", csv, "a,b,c,d", spread(1000000000000000000, -4),
              {"V"}),
      ordinal("ordinal: every missing form", csv, "a,b,c,d", {}, {"V"},
              {"", "NA", ".", "NaN", "\"NA\"", " . ", "\"\""}),
      ordinal("ordinal: --missing=-9,99", csv, "a,b,c,d", {}, {"V"},
              {"-9", "99", "99.0", "NA", "-09"}, {-9, 99}),
      ordinal("ordinal: TSV with row names", tsv, "\ta\tb\tc\td", {}, {"V"}, {"NA"}),
      WithValues(
          Fixed("ordinal: TRUE and FALSE are 1 and 0", csv,
                "a,b\nTRUE,2\nfalse,1\n0,True\n3,FALSE\n", {"12", "01", "01", "30"}, {"a", "b"}),
          true),
      // Without --ordinal.
      WithValues(Spelt(
                     "--missing=9: a 0/1 table's nines missing", csv,
                     [=](const Cases& c) {
                       return Table(c, "a,b,c,d", ',',
                                    written({}, {"V", "V.0", "\"V\""},
                                            {"9", "9.0", "09", "\"9\"", " 9", "NA"}));
                     },
                     abcd),
                 false, {9}),
      WithValues(Fixed("--missing=1: ones missing, TRUE too", csv, "a,b\n1,0\n0,1.0\nTRUE,0\n",
                       {"-0", "0-", "-0"}, {"a", "b"}),
                 false, {1}),
  };
  // Fields that are no value with --ordinal, as the second field of line 2.
  const std::pair<const char*, const char*> invalid[] = {
      {"a fraction", "2.5"},
      {"an exponent", "1e3"},
      {"a word", "abc"},
      {"a point without zeros", "1."},
      {"a point without digits", ".5"},
      {"a plus sign alone", "+"},
      {"a minus sign alone", "-"},
      {"two signs", "--1"},
      {"an inner blank", "1 2"},
      {"hexadecimal", "0x1"},
      {"beyond 64 bits", "99999999999999999999"},
      {"the least 64-bit integer", "-9223372036854775808"},
      {"a comma", "1,5"},
      {"infinity", "Inf"},
  };
  for (const auto& [label, text] : invalid) {
    rules.push_back(WithValues(
        Malformed(std::string("ordinal: ") + label, csv, std::string("a,b\n1,\"") + text + "\"\n",
                  2, std::string("column 2, item 'b': invalid value '") + text + "'"),
        true));
  }
  rules.push_back(WithValues(Malformed("--missing=9: an 8 stays invalid", csv, "a,b\n1,8\n", 2,
                                       "column 2, item 'b': invalid value '8'"),
                             false, {9}));
  rules.push_back(WithValues(Malformed("--missing=9: a sign stays invalid on a score", csv,
                                       "a,b\n1,+1\n", 2, "column 2, item 'b': invalid value '+1'"),
                             false, {9}));
  return rules;
}

}  // namespace fenwold_test

#endif

// SPDX-License-Identifier: MIT
// ParseCommandLine: the options of the command-line mode, in the manner of
// the GNU tools: short options may be grouped and take their value attached
// or as the next argument (-ofile, -o file), long options take --name=value
// or --name value and may be abbreviated to any unambiguous prefix, options
// and the one operand may come in any order, and "--" ends the options.
#include "cli/command_line.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "engine/pair_estimates.hpp"
#include "readers/escaped_text.hpp"

namespace fenwold {
namespace {

// Whether a long option takes a value: none, always (--name=value or --name
// value), or only when given with = (--smooth, --smooth=eigen).
enum class Takes { Nothing, Value, OptionalValue };

struct LongOption {
  const char* name;
  Takes takes;
  char shortName;  // the short option it stands for, or 0
};

constexpr LongOption kLongOptions[] = {
    {"output", Takes::Value, 'o'},       {"force", Takes::Nothing, 'f'},
    {"format", Takes::Value, 0},         {"input", Takes::Value, 0},
    {"jobs", Takes::Value, 'j'},         {"quiet", Takes::Nothing, 'q'},
    {"help", Takes::Nothing, 'h'},       {"version", Takes::Nothing, 0},
    {"method", Takes::Value, 0},         {"correct", Takes::Value, 0},
    {"smooth", Takes::OptionalValue, 0}, {"ordinal", Takes::Nothing, 0},
    {"missing", Takes::Value, 0},        {"thresholds", Takes::Value, 0},
    {"verbose", Takes::Nothing, 'v'},
};

bool ShortTakesValue(char option) { return option == 'o' || option == 'j'; }

bool ParseJobs(const std::string& text, unsigned& jobs) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || value == 0 || value > 4096) {
    return false;
  }
  jobs = static_cast<unsigned>(value);
  return true;
}

// A decimal number from 0 to 1: digits with an optional point and more
// digits (no sign, no exponent).
bool ParseCorrection(const std::string& text, double& correct) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  const auto digits = [](const std::string& part) {
    return part.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(whole) || !digits(fraction) || (whole.empty() && fraction.empty())) {
    return false;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(value >= 0 && value <= 1)) {
    return false;
  }
  correct = value;
  return true;
}

// An integer: an optional sign and digits, in 64 bits.
bool ParseInteger(const std::string& text, std::int64_t& value) {
  const std::size_t digits = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) {
    return false;
  }
  value = parsed;
  return true;
}

// V[,V...]: integers, separated by commas.
bool ParseMissing(const std::string& text, std::vector<std::int64_t>& values) {
  std::vector<std::int64_t> parsed;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    std::int64_t value = 0;
    if (!ParseInteger(text.substr(start, comma == std::string::npos ? comma : comma - start),
                      value)) {
      return false;
    }
    parsed.push_back(value);
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  values.insert(values.end(), parsed.begin(), parsed.end());
  return true;
}

// A number as the shortest decimal without an exponent that reads back to
// it, as --correct takes its value ("0.000000001").
std::string DecimalText(double value) {
  char text[400];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value,
                                                     std::chars_format::fixed);
  return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("?");
}

// Applies option `name` (a long name) with its value.
bool Apply(const std::string& name, const std::string& value, CommandLine& line,
           std::string& error) {
  if (name == "output") {
    if (value.empty()) {
      error = "invalid output file '' (use - for the standard output)";
      return false;
    }
    line.output = value;
  } else if (name == "force") {
    line.force = true;
  } else if (name == "quiet") {
    line.quiet = true;
  } else if (name == "verbose") {
    line.verbose = true;
  } else if (name == "help") {
    line.help = true;
  } else if (name == "version") {
    line.version = true;
  } else if (name == "jobs") {
    if (!ParseJobs(value, line.jobs)) {
      error = "invalid number of jobs " + QuotedText(value);
      return false;
    }
  } else if (name == "smooth") {
    if (value.empty() || value == "nearest") {
      line.smoothing = SmoothingMethod::Nearest;
    } else if (value == "eigen") {
      line.smoothing = SmoothingMethod::Eigen;
    } else {
      error = "invalid smoothing '" + value + "' (nearest or eigen)";
      return false;
    }
    line.smooth = true;
  } else if (name == "ordinal") {
    line.ordinal = true;
  } else if (name == "missing") {
    if (!ParseMissing(value, line.missing)) {
      error = "invalid missing values '" + value + "' (integers, separated by commas)";
      return false;
    }
  } else if (name == "thresholds") {
    if (value == "pair") {
      line.thresholds = ThresholdsFrom::Pair;
    } else if (value == "item") {
      line.thresholds = ThresholdsFrom::Item;
    } else if (value == "joint") {
      line.thresholds = ThresholdsFrom::Joint;
    } else {
      error = "invalid thresholds '" + value + "' (pair, item or joint)";
      return false;
    }
    line.thresholdsGiven = true;
  } else if (name == "method") {
    if (value == "exact") {
      line.method = Method::Exact;
    } else if (value == "dialogue") {
      line.method = Method::Dialogue;
    } else {
      error = "invalid method " + QuotedText(value) + " (exact or dialogue)";
      return false;
    }
  } else if (name == "correct") {
    if (!ParseCorrection(value, line.correct)) {
      error = "invalid correction " + QuotedText(value) + " (a number from 0 to 1)";
      return false;
    }
    if (!ValidCorrection(line.correct)) {
      error = "invalid correction '" + value + "': --correct is 0 or at least " +
              DecimalText(kSmallestCorrection) + " (and at most 1)";
      return false;
    }
    line.correctGiven = true;
  } else if (name == "format") {
    line.formatGiven = true;
    if (value == "lower") {
      line.format = OutputFormat::Lower;
    } else if (value == "csv") {
      line.format = OutputFormat::Csv;
    } else if (value == "svg") {
      line.format = OutputFormat::Svg;
    } else if (value == "pairs") {
      line.format = OutputFormat::Pairs;
    } else if (value == "thresholds") {
      line.format = OutputFormat::Thresholds;
    } else if (value == "acov") {
      line.format = OutputFormat::Acov;
    } else if (value == "acov-diagonal") {
      line.format = OutputFormat::AcovDiagonal;
    } else {
      error = "invalid format " + QuotedText(value);
      return false;
    }
  } else if (name == "input") {
    if (value == "digits") {
      line.input = InputFormat::Digits;
    } else if (value == "csv") {
      line.input = InputFormat::Csv;
    } else if (value == "tsv") {
      line.input = InputFormat::Tsv;
    } else if (value == "tables") {
      line.input = InputFormat::Tables;
    } else {
      error = "invalid input format " + QuotedText(value);
      return false;
    }
  }
  return true;
}

// The input format DATA's name suggests: .csv a CSV table, .tsv and .tab a
// TSV table (in any case), anything else (standard input included) digits.
InputFormat InputByName(const std::string& data) {
  const std::size_t dot = data.rfind('.');
  if (dot == std::string::npos || data.find('/', dot) != std::string::npos) {
    return InputFormat::Digits;
  }
  std::string extension = data.substr(dot + 1);
  for (char& c : extension) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (extension == "csv") {
    return InputFormat::Csv;
  }
  return extension == "tsv" || extension == "tab" ? InputFormat::Tsv : InputFormat::Digits;
}

const char* LongNameOf(char shortName) {
  for (const LongOption& option : kLongOptions) {
    if (option.shortName == shortName) {
      return option.name;
    }
  }
  return nullptr;
}

// The long option `given` names, exactly or as an unambiguous prefix.
const LongOption* FindLong(const std::string& given, std::string& error) {
  const LongOption* found = nullptr;
  for (const LongOption& option : kLongOptions) {
    const std::string name = option.name;
    if (name == given) {
      return &option;
    }
    if (name.compare(0, given.size(), given) == 0) {
      if (found != nullptr) {
        error = "option " + QuotedText("--" + given) + " is ambiguous";
        return nullptr;
      }
      found = &option;
    }
  }
  if (found == nullptr) {
    error = "unrecognized option " + QuotedText("--" + given);
  }
  return found;
}

// The options that do not go together; --input=tables implies the pairs
// format.
bool Compatible(CommandLine& line, std::string& error) {
  if (line.input == InputFormat::Tables) {
    if (line.formatGiven && line.format != OutputFormat::Pairs) {
      error = "--input=tables writes the pairs format only";
      return false;
    }
    line.format = OutputFormat::Pairs;
  }
  if (line.correctGiven && line.method == Method::Dialogue) {
    error = "--correct needs --method=exact";
    return false;
  }
  if (line.ordinal && line.method == Method::Dialogue) {
    error = "--ordinal needs --method=exact (the dialogue's method knows fourfold tables only)";
    return false;
  }
  if (line.thresholdsGiven && line.method == Method::Dialogue) {
    error = "--thresholds needs --method=exact";
    return false;
  }
  if (line.thresholds == ThresholdsFrom::Item && line.input == InputFormat::Tables) {
    error = "--thresholds=item needs item scores, and --input=tables gives tables only";
    return false;
  }
  const bool acov = line.format == OutputFormat::Acov || line.format == OutputFormat::AcovDiagonal;
  if (acov && line.thresholds != ThresholdsFrom::Item) {
    // (The statistics are the items' thresholds and the correlations
    // estimated with them.)
    error = std::string("--format=") +
            (line.format == OutputFormat::Acov ? "acov" : "acov-diagonal") +
            " needs --thresholds=item";
    return false;
  }
  if (line.smooth) {
    if (line.input == InputFormat::Tables) {
      error = "--smooth needs a matrix, and --input=tables gives none";
      return false;
    }
    if (line.format == OutputFormat::Pairs || line.format == OutputFormat::Thresholds || acov) {
      error = std::string("--smooth needs a matrix format (lower, csv or svg), not ") +
              (line.format == OutputFormat::Pairs        ? "pairs"
               : line.format == OutputFormat::Thresholds ? "thresholds"
               : line.format == OutputFormat::Acov       ? "acov"
                                                         : "acov-diagonal");
      return false;
    }
    if (line.method == Method::Dialogue && line.format == OutputFormat::Lower) {
      error = "--smooth cannot change the dialogue's file (--method=dialogue --format=lower)";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line,
                      std::string& error) {
  std::vector<std::string> operands;
  bool inputGiven = false;
  bool optionsEnded = false;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& argument = arguments[k];
    if (optionsEnded || argument == "-" || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument[1] == '-') {
      // --name, --name=value, --name value
      const std::size_t equals = argument.find('=');
      const std::string given = argument.substr(2,
                                                equals == std::string::npos ? equals : equals - 2);
      const LongOption* option = FindLong(given, error);
      if (option == nullptr) {
        return false;
      }
      std::string value;
      if (option->takes == Takes::OptionalValue) {
        if (equals != std::string::npos) {
          value = argument.substr(equals + 1);
          if (value.empty()) {
            error = "invalid smoothing '' (nearest or eigen)";  // (--smooth is the only one)
            return false;
          }
        }
      } else if (option->takes == Takes::Value) {
        if (equals != std::string::npos) {
          value = argument.substr(equals + 1);
        } else if (k + 1 < arguments.size()) {
          value = arguments[++k];
        } else {
          error = "option '--" + std::string(option->name) + "' requires an argument";
          return false;
        }
      } else if (equals != std::string::npos) {
        error = "option '--" + std::string(option->name) + "' doesn't allow an argument";
        return false;
      }
      if (!Apply(option->name, value, line, error)) {
        return false;
      }
      inputGiven = inputGiven || std::string(option->name) == "input";
      continue;
    }
    // -abc, -ofile, -o file
    for (std::size_t c = 1; c < argument.size(); ++c) {
      const char option = argument[c];
      const char* name = LongNameOf(option);
      if (name == nullptr) {
        error = "invalid option -- " + Escaped(static_cast<unsigned char>(option));
        return false;
      }
      std::string value;
      if (ShortTakesValue(option)) {
        if (c + 1 < argument.size()) {
          value = argument.substr(c + 1);
        } else if (k + 1 < arguments.size()) {
          value = arguments[++k];
        } else {
          error = std::string("option requires an argument -- '") + option + "'";
          return false;
        }
        c = argument.size();
      }
      if (!Apply(name, value, line, error)) {
        return false;
      }
    }
  }
  if (line.help || line.version) {
    return true;
  }
  if (operands.empty()) {
    error = "missing DATA operand";
    return false;
  }
  if (operands.size() > 1) {
    error = "extra operand " + QuotedText(operands[1]);
    return false;
  }
  line.data = operands[0];
  if (!inputGiven) {
    line.input = InputByName(line.data);
  }
  return Compatible(line, error);
}

const char* HelpText() {
  return "Usage: fenwold [OPTION]... DATA\n"
         "  or:  fenwold             (the interactive dialogue)\n"
         "Estimate the tetrachoric correlation of every pair of items of DATA, a file of\n"
         "dichotomous item scores (one case per line), and write the correlation matrix.\n"
         "With DATA -, read the standard input.\n"
         "\n"
         "  -o, --output=FILE     write the matrix to FILE (default, or -: standard output)\n"
         "  -f, --force           replace an existing FILE\n"
         "      --format=FORMAT   lower (default): the lower triangle, in the layout of\n"
         "                        the dialogue's file; csv: the full matrix with names;\n"
         "                        svg: a heatmap picture of the matrix; pairs: one CSV\n"
         "                        row per pair with n, the table, r, its standard error,\n"
         "                        the thresholds and a status; thresholds: each\n"
         "                        item's thresholds from all its scored cases;\n"
         "                        acov: the thresholds' and correlations' NACOV over\n"
         "                        the complete cases, for lavaan's WLS (CSV, needs\n"
         "                        --thresholds=item); acov-diagonal: its diagonal\n"
         "      --input=FORMAT    digits: one digit per item, blanks allowed (2-9 are\n"
         "                        missing, with a warning); csv or tsv: a table with a\n"
         "                        header row of item names, scores 0/1 or TRUE/FALSE,\n"
         "                        missing values empty, NA, . or NaN; tables: fourfold\n"
         "                        tables, n00 n01 n10 n11 a line (written as pairs).\n"
         "                        Default: by DATA's name, .csv csv, .tsv or .tab tsv,\n"
         "                        else digits\n"
         "      --method=METHOD   exact (default): the coefficient to 1e-12, with its\n"
         "                        standard error; dialogue: the dialogue's method\n"
         "      --correct=C       add C (0 to 1) to each empty cell (exact only)\n"
         "      --ordinal         scores are ordered categories: integers (digits 0-9,\n"
         "                        . missing), at most 16 an item; polychoric correlations\n"
         "      --missing=V[,V...]  read these values as missing scores\n"
         "      --thresholds=FROM pair (default): each pair's own table; item: each\n"
         "                        item's from all its scored cases; joint: estimated\n"
         "                        with the coefficient (maximum likelihood)\n"
         "      --smooth[=HOW]    smooth a matrix that is not positive definite: nearest\n"
         "                        (default): write the nearest correlation matrix with\n"
         "                        eigenvalues >= 1e-6; eigen: raise the eigenvalues below\n"
         "                        1e-12 and rescale (psych's cor.smooth)\n"
         "  -j, --jobs=N          use N threads (default: the processors available)\n"
         "  -q, --quiet           no warnings and no progress line\n"
         "  -v, --verbose         end with a line of the cases and items read\n"
         "  -h, --help            show this help and exit\n"
         "      --version         show the version and exit\n"
         "\n"
         "Exit status: 0 the matrix was written; 1 the data cannot be analysed;\n"
         "2 a usage error; 3 a file or system error.\n"
         "See fenwold(1) for the file formats and the methods.\n";
}

}  // namespace fenwold

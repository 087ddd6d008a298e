// SPDX-License-Identifier: MIT
// The command line of `fenwold [OPTION]... DATA`: its options, and the
// parser that turns the arguments into them.
#ifndef FENWOLD_CLI_COMMAND_LINE_HPP
#define FENWOLD_CLI_COMMAND_LINE_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "fenwold/polychoric.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// Acov: NACOV of the items' thresholds and the correlations (N times their
// asymptotic covariance matrix), AcovDiagonal its diagonal.
enum class OutputFormat { Lower, Csv, Svg, Pairs, Thresholds, Acov, AcovDiagonal };
enum class InputFormat { Digits, Csv, Tsv, Tables };

struct CommandLine {
  std::string data;          // "-" is the standard input
  std::string output = "-";  // "-" is the standard output
  bool force = false;
  OutputFormat format = OutputFormat::Lower;
  bool formatGiven = false;
  InputFormat input = InputFormat::Digits;
  Method method = Method::Exact;
  double correct = 0;  // added to each empty cell (exact method only)
  bool correctGiven = false;
  bool smooth = false;  // write a smoothed correlation matrix (--smooth[=HOW])
  SmoothingMethod smoothing = SmoothingMethod::Nearest;  // HOW
  bool ordinal = false;               // scores are ordered categories (integers, digits 0-9)
  std::vector<std::int64_t> missing;  // values read as missing scores
  ThresholdsFrom thresholds = ThresholdsFrom::Pair;  // whose thresholds a pair's are
  bool thresholdsGiven = false;
  unsigned jobs = 0;  // 0: the processors this process may use
  bool quiet = false;
  bool verbose = false;  // a last line with the cases and items read
  bool help = false;
  bool version = false;
};

// Parses argv[1..]: options before or after DATA, grouped short options
// (-fq), --name=value or --name value, "--" ending the options.  On a usage
// error returns false with `error` the reason (without the program name).
// --help and --version need no DATA.  Options that do not go together are
// usage errors: --correct, --ordinal or --thresholds with
// --method=dialogue; --input=tables with a --format other than pairs (it
// implies pairs); --smooth with pairs, thresholds, with --input=tables, or
// with --method=dialogue --format=lower; acov and acov-diagonal without
// --thresholds=item, or with --smooth.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line,
                      std::string& error);

// The usage text of --help.
const char* HelpText();

}  // namespace fenwold

#endif

// SPDX-License-Identifier: MIT
// The read step of a command-line run: the data read once and counted as
// they are read, tile by tile, on the threads asked for (the digits
// format, or a CSV/TSV table with its header of names), with the
// messages of every way it can end: an invalid value or a malformed table
// (1), a failed read or memory running short (3), a matrix too large for
// the memory (3, said at the first line that needs it, or after a table's
// header), fewer than two items or a table with no case (1), with
// --ordinal an item of more than 16 categories (1); the warnings of cases
// shorter than the longest and of values 2 to 9 left out.  The values are
// read by --ordinal and --missing; with --ordinal one CategoryCodes for the
// run codes them for the readers and the sums, and the tables come out
// categorised.
//
// For tests, two variables of the environment make the reading cut its
// work small: FENWOLD_TEST_BLOCK_BYTES, the bytes of a block of data (at
// least 16), and FENWOLD_TEST_TILE_BYTES, the bytes a tile of bit planes
// aims at; the output must not depend on them.
#ifndef FENWOLD_CLI_READ_STEP_HPP
#define FENWOLD_CLI_READ_STEP_HPP

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/output_file.hpp"
#include "engine/category_codes.hpp"
#include "engine/pair_sums.hpp"
#include "platform/system.hpp"

namespace fenwold {

// The cases as the read step kept them: `cases` x `items` bytes, case c's
// item i at c * items + i, each a category's code of `codes` (or, without
// codes, the 0/1 score), kMissingValue missing.
struct KeptScores {
  std::vector<std::uint8_t> scores;
  std::uint64_t cases = 0;
  std::uint32_t items = 0;
  std::unique_ptr<CategoryCodes> codes;
};

// The threads of the run: -j, or the processors this process may use.
unsigned Threads(const CommandLine& line);

// The data file opened and checked, and where the output goes.
struct OpenedData {
  int descriptor = STDIN_FILENO;
  struct stat status {};
  OutputTarget target;

  // The size to show progress against (0 when unknown).
  std::uint64_t size() const {
    return S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  }
  void Close() const {
    if (descriptor != STDIN_FILENO) {
      static_cast<void>(Os().Close(descriptor));
    }
  }
};

// A regular data file whose size at the end of the read differs from its
// size at the open was written to (or cut) while it was read: what was read
// is no consistent state of it.  Returns the exit status (its message
// written).
int CheckSizeUnchanged(const std::string& name, int descriptor, const struct stat& atOpen);

// The data of `opened` read and counted into `tables` (`names` the item
// names), the data closed, and at least two items (and a case when a table
// has a header).  Returns the exit status of a failure (its message
// written), or kExitSuccess.
//
// With `kept`, the cases are kept too, one byte a score (for the
// asymptotic covariance); with --format=acov the matrix check counts
// NACOV of the items at their fewest categories as well.
int ReadStep(const CommandLine& line, const OpenedData& opened, PairTables& tables,
             std::vector<std::string>& names, KeptScores* kept = nullptr);

}  // namespace fenwold

#endif

// SPDX-License-Identifier: MIT
#include "cli/read_step.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "cli/diagnostics.hpp"
#include "cli/exit_status.hpp"
#include "engine/category_codes.hpp"
#include "engine/contingency_tables.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/parallel_runs.hpp"
#include "fenwold/acov.hpp"
#include "readers/digits_data.hpp"
#include "readers/digits_stream.hpp"
#include "readers/escaped_text.hpp"
#include "readers/score_values.hpp"
#include "readers/table_reader.hpp"
#include "readers/table_stream.hpp"
#include "stream/kept_cases.hpp"
#include "stream/stream_blocks.hpp"
#include "stream/stream_sinks.hpp"
#include "writers/six_byte_real.hpp"

namespace fenwold {
namespace {

constexpr int kPipeBytes = 1 << 20;

// "NAME: more than 4294967295 cases".
std::string TooManyCases(const std::string& name) {
  return name + ": more than " + std::to_string(kMaximumCases) + " cases";
}

// A size from the environment for tests, or `otherwise`.
std::size_t TestSize(const char* variable, std::size_t otherwise) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') {
    return otherwise;
  }
  char* rest = nullptr;
  const unsigned long long value = std::strtoull(text, &rest, 10);
  return *rest == '\0' && value > 0 ? static_cast<std::size_t>(value) : otherwise;
}

// Bytes a run holds for each pair of items: a set of sums the reading
// threads count into (16 bytes; more sets while memory allows one each),
// then the table, the result, the stored value and the matrix text (up to
// 11 bytes a field, twice over in the csv's full matrix).
constexpr std::uint64_t kSumBytesPerPair = 16;
constexpr std::uint64_t kBytesPerPair = sizeof(PairCounts) + sizeof(EstimatedPair) +
                                        sizeof(SixByteReal) + 22;
// With ordinal items a pair of R x C cells holds 4 bytes of sums and 4 of
// the table's cells per cell, the table's place and size (10 bytes), and
// the rest as above.
constexpr std::uint64_t kBytesPerCell = 8;
constexpr std::uint64_t kBytesPerOrdinalPair = 10 + sizeof(EstimatedPair) + sizeof(SixByteReal) +
                                               22;
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

// a * b + c, or kUnbounded past 64 bits.
std::uint64_t Bytes(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  if (b != 0 && a > (kUnbounded - c) / b) {
    return kUnbounded;
  }
  return a * b + c;
}

// Whether a block of `bytes` can be had now.
bool BlockFits(std::uint64_t bytes) {
  return bytes <= std::numeric_limits<std::size_t>::max() / 2 &&
         Os().FreeBlockExceeds(static_cast<std::size_t>(bytes));
}

// What the matrix of so many items needs, and whether it can be held now,
// with one more set of sums than is held already: a block of its size can
// be had.  Asked when a line (or a header) has more items than any before,
// before the first set (the run can go on at all), and before each
// further one (a thread counts into a set of its own, else shares one).
//
// Of 0/1 scores every pair is 2 x 2.  Of ordinal items the categories are
// not known when the items are: the matrix is taken to fit when it fits
// with every item of the most categories it may have (10 for digits, 16
// for a table), and then fits however many they turn out to have; else it
// must fit with the categories met so far (at least 2 an item), and a
// matrix that grows past the memory as more are met ends the run with
// 'out of memory'.
class MatrixNeeds {
 public:
  MatrixNeeds(const CategoryCodes* codes, std::uint32_t mostCategories)
      : codes_(codes), mostCells_(std::uint64_t{mostCategories} * mostCategories) {}

  // With `acovThreads` > 0 the run computes NACOV too, which must fit as
  // well (with every item of two categories, the fewest it may have).
  void AlsoNacov(unsigned acovThreads) { acovThreads_ = acovThreads; }
  bool ChecksNacov() const { return acovThreads_ > 0; }

  bool Fits(std::uint64_t items) const { return MatrixFits(items) && NacovFits(items); }

  bool NacovFits(std::uint64_t items) const {
    return acovThreads_ == 0 || BlockFits(NacovLeastBytes(items));
  }

  // The bytes of NACOV of `items` items of two categories each: q = p
  // thresholds and p (p - 1) / 2 correlations.
  std::uint64_t NacovLeastBytes(std::uint64_t items) const {
    const std::uint64_t q = items + Pairs(items);
    return AcovBytes(q, items, acovThreads_);
  }

  bool MatrixFits(std::uint64_t items) const {
    if (codes_ == nullptr) {
      return BlockFits(LeastBytes(items));
    }
    const std::uint64_t pairs = Pairs(items);
    return BlockFits(Bytes(Bytes(pairs, mostCells_, 0), kBytesPerCell,
                           Bytes(pairs, kBytesPerOrdinalPair, 0))) ||
           BlockFits(LeastBytes(items));
  }

  // The bytes of the matrix with one set of sums: of ordinal items, with
  // the categories met so far.
  std::uint64_t LeastBytes(std::uint64_t items) const {
    const std::uint64_t pairs = Pairs(items);  // items < 2^32: no overflow
    if (codes_ == nullptr) {
      return Bytes(pairs, kBytesPerPair + kSumBytesPerPair, 0);
    }
    const std::uint64_t atLeast = Bytes(Bytes(pairs, 4, 0), kBytesPerCell,
                                        Bytes(pairs, kBytesPerOrdinalPair, 0));
    if (!BlockFits(atLeast)) {
      return atLeast;  // (no need to look at every item's categories)
    }
    // The cells of all pairs, sum over i < j of K_i K_j, from the sum of
    // the K and of their squares (both below 2^64: items < 2^32, K <= 16).
    std::uint64_t sum = 0;
    std::uint64_t squares = 0;
    for (std::uint64_t k = 0; k < items; ++k) {
      const std::uint64_t categories = std::max<std::uint64_t>(
          2, codes_->count(static_cast<std::uint32_t>(k)));
      sum += categories;
      squares += categories * categories;
    }
    const std::uint64_t cells = sum > std::uint64_t{0xFFFFFFFFu} ? kUnbounded
                                                                 : (sum * sum - squares) / 2;
    return Bytes(cells, kBytesPerCell, Bytes(pairs, kBytesPerOrdinalPair, 0));
  }

 private:
  static std::uint64_t Pairs(std::uint64_t items) {
    return items < 2 ? 0 : items * (items - 1) / 2;
  }

  const CategoryCodes* codes_;  // null: 0/1 scores
  std::uint64_t mostCells_;
  unsigned acovThreads_ = 0;
};

// "too many items: N items need X GiB for the matrix"; `atLeast`: a line
// refused before its end, when it reached N items.
// With NACOV to compute, when the matrix fits but NACOV does not: "...
// need at least X GiB for the asymptotic covariance matrix".
void DiagnoseTooManyItems(const MatrixNeeds& needs, std::uint64_t items, bool atLeast = false) {
  const bool nacov = needs.ChecksNacov() && needs.MatrixFits(items) && !needs.NacovFits(items);
  char size[32];
  static_cast<void>(std::snprintf(
      size, sizeof size, "%.1f",
      static_cast<double>(nacov ? needs.NacovLeastBytes(items) : needs.LeastBytes(items)) /
          (1u << 30)));
  Diagnose(std::string("too many items: ") + (atLeast ? "at least " : "") + std::to_string(items) +
           " items need " + (nacov ? "at least " : "") + size +
           (nacov ? " GiB for the asymptotic covariance matrix (--format=acov-diagonal needs "
                    "far less)"
                  : " GiB for the matrix"));
}

// With ordinal items, an item of more than 16 distinct values is an error:
// the first named, with how many it has, and the number of such items.
// Returns the exit status (its message written), or kExitSuccess.
int CheckCategories(const std::string& name, const CategoryCodes& codes,
                    const std::vector<std::string>& names) {
  std::uint32_t over = 0;
  std::uint32_t first = 0;
  for (std::uint32_t k = 0; k < codes.items(); ++k) {
    if (codes.overflowed(k)) {
      first = over == 0 ? k : first;
      ++over;
    }
  }
  if (over == 0) {
    return kExitSuccess;
  }
  const std::size_t distinct = codes.distinct(first);
  const std::string item = "item " + QuotedText(first < names.size()
                                                    ? names[first]
                                                    : "item" + std::to_string(first + 1));
  const std::string count =
      (distinct >= kMaximumCategories + CategoryCodes::kCountedOverflow ? "at least " : "") +
      std::to_string(distinct);
  const std::string most = "ordinal items have at most " + std::to_string(kMaximumCategories) +
                           " (a continuous variable is not ordinal data)";
  if (over == 1) {
    Diagnose(name + ": " + item + " has " + count + " distinct values; " + most);
  } else {
    Diagnose(name + ": " + std::to_string(over) + " items have more than " +
             std::to_string(kMaximumCategories) + " distinct values; the first, " + item +
             ", has " + count + "; " + most);
  }
  return kExitDataFault;
}

// The first bytes of the data, for the hint: read again at their position
// from a regular file (`startAt`, where the reading began), else the first
// block's (at the default block size, more than 64 KiB); after a byte order
// mark, up to a Ctrl-Z.  `whole`: they are all of the data.
std::string DataStart(int descriptor, off_t startAt, const DigitsStreamEnd& streamed, bool& whole) {
  whole = streamed.startWhole;
  if (startAt < 0 || whole) {
    return streamed.start;
  }
  std::string bytes(DigitsStreamEnd::kStartBytes + 3, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t count = Os().ReadAt(descriptor, &bytes[got], bytes.size() - got,
                                      startAt + static_cast<off_t>(got));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return streamed.start;
    }
    if (count == 0) {
      whole = true;
      break;
    }
    got += static_cast<std::size_t>(count);
  }
  bytes.resize(got);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.erase(0, 3);
  }
  if (const std::size_t controlZ = bytes.find('\x1A'); controlZ != std::string::npos) {
    bytes.resize(controlZ);
    whole = true;
  }
  if (bytes.size() > DigitsStreamEnd::kStartBytes) {
    bytes.resize(DigitsStreamEnd::kStartBytes);
    whole = false;
  }
  return bytes;
}

// A digits error at the first line gets a hint where the data's start
// reads as a table: the input format that reads it, or for R's default
// write.table layout (which none reads) how to write it so.
std::string HeaderHint(const DigitsReadEnd& end, std::uint64_t firstLine, int descriptor,
                       off_t startAt, const DigitsStreamEnd& streamed, const ValueRules& values) {
  if (end.line != firstLine) {
    return "";
  }
  bool whole = false;
  const std::string start = DataStart(descriptor, startAt, streamed, whole);
  const auto* begin = reinterpret_cast<const unsigned char*>(start.data());
  switch (GuessTable(begin, begin + start.size(), whole, values)) {
    case TableGuess::Tsv:
      return " (a TSV file? use --input=tsv)";
    case TableGuess::Csv:
      return " (a CSV file? use --input=csv)";
    case TableGuess::BlankSeparated:
      return kBlankSeparatedHint;
    case TableGuess::None:
      break;
  }
  return "";
}

// Step 3 for digits: the data streamed into `tables`, with their
// messages.  Returns the exit status of a failure (its message written), or
// kExitSuccess; `outOfMemory` tells memory ran short.
int StreamDigitsInput(const CommandLine& line, int descriptor, const StreamSettings& settings,
                      const ValueRules& values, const MatrixNeeds& needs, StreamSinks& sinks,
                      bool& outOfMemory) {
  const std::string name = EscapedName(line.data);  // "-" for the standard input
  DigitsDataLimits limits;
  limits.itemsFit = [&needs](std::uint64_t items) { return needs.Fits(items); };
  const off_t startAt = Os().Position(descriptor);  // (-1 for a pipe)
  const DigitsStreamEnd streamed = StreamDigits(
      descriptor, settings, limits, sinks, [](std::uint64_t bytes) { RunProgress().Update(bytes); },
      values);
  const DigitsDataEnd& data = streamed.data;
  const DigitsReadEnd& end = data.read;
  if (end.kind == DigitsReadEnd::Kind::Invalid) {
    Diagnose(
        name + ":" + std::to_string(end.line) + ": item " + std::to_string(end.item) +
        ": invalid value " + Escaped(end.byte) +
        HeaderHint(end, end.caseNumber == 1 ? end.line : 0, descriptor, startAt, streamed, values));
    return kExitDataFault;
  }
  if (end.kind == DigitsReadEnd::Kind::ReadFailed) {
    Diagnose(name + ": " + std::strerror(streamed.error));
    return kExitSystemFault;
  }
  if (data.tooManyCases) {
    Diagnose(TooManyCases(name));
    return kExitDataFault;
  }
  if (data.tooManyItems) {
    Diagnose(name + ":" + std::to_string(data.tooManyItemsLine) + ": more than " +
             std::to_string(DigitsDataLimits().maximumItems) + " items");
    return kExitDataFault;
  }
  if (data.tooWide != 0) {
    DiagnoseTooManyItems(needs, data.tooWide, data.tooWideAtLeast);
    return kExitSystemFault;
  }
  outOfMemory = data.outOfMemory;
  if (outOfMemory || line.quiet) {
    return kExitSuccess;
  }
  if (data.shorter > 0) {
    Diagnose("warning: " + name + ": " + std::to_string(data.shorter) +
             (data.shorter == 1 ? " case has" : " cases have") + " fewer than " +
             std::to_string(data.longest) + " items (the first at line " +
             std::to_string(data.firstShorterLine) + ")");
  }
  if (data.ordinalItems > 0) {
    // One line for the run, however many items: a file that codes missing
    // as 9 must not get a line per item.
    Diagnose("warning: " + name + ": values 2-9 left out as missing in " +
             std::to_string(data.ordinalItems) +
             (data.ordinalItems == 1 ? " item: item" : " items; the first, item") +
             std::to_string(data.firstOrdinalItem) + (data.ordinalItems == 1 ? " has " : ", has ") +
             std::to_string(data.firstOrdinalCount));
  }
  return kExitSuccess;
}

// Step 3: the data read and counted into `tables`; `names` gets the item
// names.  Returns the exit status of a failure (its message written), or
// kExitSuccess.
int ReadData(const CommandLine& line, int descriptor, std::uint64_t size, PairTables& tables,
             std::vector<std::string>& names, KeptScores* kept) {
  const std::string name = EscapedName(line.data);  // "-" for the standard input
  StreamSettings settings;
  settings.workers = Threads(line);
  settings.blockBytes = TestSize("FENWOLD_TEST_BLOCK_BYTES", settings.blockBytes);
  settings.tileBytes = TestSize("FENWOLD_TEST_TILE_BYTES", settings.tileBytes);
  RunProgress().Phase("reading", size);
  bool outOfMemory = false;
  // Ordinal items: one set of codes for the run, shared by the readers and
  // the sums.
  std::unique_ptr<CategoryCodes> codes;
  ValueRules values;
  values.ordinal = line.ordinal;
  values.missing = line.missing;
  if (line.ordinal) {
    codes = std::make_unique<CategoryCodes>();
    values.codes = codes.get();
  }
  MatrixNeeds needs(codes.get(), line.input == InputFormat::Digits ? 10 : kMaximumCategories);
  if (kept != nullptr && line.format == OutputFormat::Acov) {
    needs.AlsoNacov(Threads(line));
  }
  CountingSinks counting(
      settings.tileBytes, [&needs](std::uint32_t items) { return needs.MatrixFits(items); },
      codes.get());
  // The cases kept as they are counted, when asked for.
  KeepingSinks keeping(counting);
  StreamSinks& sinks = kept != nullptr ? static_cast<StreamSinks&>(keeping) : counting;
  if (line.input == InputFormat::Digits) {
    if (const int status = StreamDigitsInput(line, descriptor, settings, values, needs, sinks,
                                             outOfMemory);
        status != kExitSuccess) {
      return status;
    }
  } else {
    const char separator = line.input == InputFormat::Csv ? ',' : '\t';
    DigitsDataLimits limits;
    limits.itemsFit = [&needs](std::uint64_t items) { return needs.Fits(items); };
    const TableStreamEnd streamed = StreamTable(
        descriptor, separator, settings, limits, names, sinks,
        [](std::uint64_t bytes) { RunProgress().Update(bytes); }, values);
    if (streamed.tooManyItems) {
      DiagnoseTooManyItems(needs, names.size(), streamed.tooManyItemsAtLeast);
      return kExitSystemFault;
    }
    const TableReadEnd& end = streamed.end;
    switch (end.kind) {
      case TableReadEnd::Kind::Malformed:
        Diagnose(name + ":" + std::to_string(end.line) + ": " + end.message);
        return kExitDataFault;
      case TableReadEnd::Kind::ReadFailed:
        Diagnose(name + ": " + std::strerror(streamed.error));
        return kExitSystemFault;
      case TableReadEnd::Kind::TooManyCases:
        Diagnose(TooManyCases(name));
        return kExitDataFault;
      case TableReadEnd::Kind::OutOfMemory:
        outOfMemory = true;
        break;
      case TableReadEnd::Kind::Done:
        break;
    }
  }
  if (!outOfMemory && codes != nullptr) {
    if (const int status = CheckCategories(name, *codes, names); status != kExitSuccess) {
      return status;
    }
  }
  if (outOfMemory || !counting.Merge(tables)) {
    Diagnose("out of memory");
    return kExitSystemFault;
  }
  if (line.input == InputFormat::Digits) {
    names.clear();
    for (std::uint32_t k = 1; k <= tables.items; ++k) {
      names.push_back("item" + std::to_string(k));
    }
  }
  if (kept != nullptr) {
    kept->cases = keeping.cases();
    kept->items = keeping.items();
    kept->scores = keeping.TakeScores();
    kept->codes = std::move(codes);
  }
  return kExitSuccess;
}

}  // namespace

unsigned Threads(const CommandLine& line) {
  return line.jobs > 0 ? line.jobs : AvailableProcessors();
}

int CheckSizeUnchanged(const std::string& name, int descriptor, const struct stat& atOpen) {
  struct stat atEnd {};
  if (Os().FileStatus(descriptor, &atEnd) != 0) {
    Diagnose(EscapedText(name) + ": " + std::strerror(errno));
    return kExitSystemFault;
  }
  if (atEnd.st_size != atOpen.st_size) {
    RunProgress().Finish();
    Diagnose(EscapedText(name) + ": changed size while it was read (" +
             std::to_string(atOpen.st_size) + " bytes at the start, " +
             std::to_string(atEnd.st_size) + " at the end)");
    return kExitSystemFault;
  }
  return kExitSuccess;
}

int ReadStep(const CommandLine& line, const OpenedData& opened, PairTables& tables,
             std::vector<std::string>& names, KeptScores* kept) {
  int status = kExitSuccess;
  try {
    if (S_ISFIFO(opened.status.st_mode)) {
      // A pipe's buffer of a MiB instead of 64 KiB: a quarter of the
      // reads and of the writer's wake-ups.  Refused (an old kernel, the
      // limit of pipe sizes), the pipe stays as it is.  A direct call, not
      // through the System seam: with no error path there is nothing for a
      // test to drive (platform/system.hpp lists it).
      static_cast<void>(fcntl(opened.descriptor, F_SETPIPE_SZ, kPipeBytes));
    }
    status = ReadData(line, opened.descriptor, opened.size(), tables, names, kept);
  } catch (...) {
    opened.Close();
    throw;
  }
  if (status == kExitSuccess && S_ISREG(opened.status.st_mode)) {
    status = CheckSizeUnchanged(line.data, opened.descriptor, opened.status);
  }
  opened.Close();
  if (status != kExitSuccess) {
    RunProgress().Finish();
    return status;
  }
  if (tables.cases == 0 && names.size() >= 2) {
    // A table with its header and no case.
    RunProgress().Finish();
    Diagnose(EscapedName(line.data) + ": no cases");
    return kExitDataFault;
  }
  if (tables.items < 2) {
    RunProgress().Finish();
    Diagnose(EscapedName(line.data) + ": fewer than two items");
    return kExitDataFault;
  }
  return kExitSuccess;
}

}  // namespace fenwold

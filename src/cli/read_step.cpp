// SPDX-License-Identifier: MIT
#include "cli/read_step.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cli/diagnostics.hpp"
#include "cli/exit_status.hpp"
#include "engine/contingency_tables.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/parallel_runs.hpp"
#include "readers/digits_data.hpp"
#include "readers/digits_stream.hpp"
#include "readers/escaped_text.hpp"
#include "readers/table_reader.hpp"
#include "readers/table_stream.hpp"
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

// The bytes of the matrix of `items` items with one set of sums: what a
// run needs at the least.
std::uint64_t MatrixBytes(std::uint64_t items) {
  const std::uint64_t pairs = items * (items - 1) / 2;  // items < 2^32: no overflow
  const std::uint64_t perPair = kBytesPerPair + kSumBytesPerPair;
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / perPair;
  return pairs > limit ? std::numeric_limits<std::uint64_t>::max() : pairs * perPair;
}

// Whether the matrix of `items` items can be held now, with one more set of
// sums than is held already: a block of its size can be had.  Asked before
// the first set (the run can go on at all) and before each further one (a
// thread counts into a set of its own, else shares one).
bool MatrixFits(std::uint64_t items) {
  const std::uint64_t bytes = MatrixBytes(items);
  return bytes <= std::numeric_limits<std::size_t>::max() / 2 &&
         Os().FreeBlockExceeds(static_cast<std::size_t>(bytes));
}

// "too many items: N items need X GiB for the matrix"; `atLeast`: a line
// refused before its end, when it reached N items.
void DiagnoseTooManyItems(std::uint64_t items, bool atLeast = false) {
  char size[32];
  static_cast<void>(std::snprintf(size, sizeof size, "%.1f",
                                  static_cast<double>(MatrixBytes(items)) / (1u << 30)));
  Diagnose(std::string("too many items: ") + (atLeast ? "at least " : "") + std::to_string(items) +
           " items need " + size + " GiB for the matrix");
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
                       off_t startAt, const DigitsStreamEnd& streamed) {
  if (end.line != firstLine) {
    return "";
  }
  bool whole = false;
  const std::string start = DataStart(descriptor, startAt, streamed, whole);
  const auto* begin = reinterpret_cast<const unsigned char*>(start.data());
  switch (GuessTable(begin, begin + start.size(), whole)) {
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
                      CountingSinks& sinks, bool& outOfMemory) {
  const std::string name = EscapedName(line.data);  // "-" for the standard input
  DigitsDataLimits limits;
  limits.itemsFit = [](std::uint64_t items) { return MatrixFits(items); };
  const off_t startAt = Os().Position(descriptor);  // (-1 for a pipe)
  const DigitsStreamEnd streamed = StreamDigits(
      descriptor, settings, limits, sinks,
      [](std::uint64_t bytes) { RunProgress().Update(bytes); });
  const DigitsDataEnd& data = streamed.data;
  const DigitsReadEnd& end = data.read;
  if (end.kind == DigitsReadEnd::Kind::Invalid) {
    Diagnose(name + ":" + std::to_string(end.line) + ": item " + std::to_string(end.item) +
             ": invalid value " + Escaped(end.byte) +
             HeaderHint(end, end.caseNumber == 1 ? end.line : 0, descriptor, startAt, streamed));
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
    DiagnoseTooManyItems(data.tooWide, data.tooWideAtLeast);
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
             std::vector<std::string>& names) {
  const std::string name = EscapedName(line.data);  // "-" for the standard input
  StreamSettings settings;
  settings.workers = Threads(line);
  settings.blockBytes = TestSize("FENWOLD_TEST_BLOCK_BYTES", settings.blockBytes);
  settings.tileBytes = TestSize("FENWOLD_TEST_TILE_BYTES", settings.tileBytes);
  RunProgress().Phase("reading", size);
  bool outOfMemory = false;
  CountingSinks sinks(settings.tileBytes, [](std::uint32_t items) { return MatrixFits(items); });
  if (line.input == InputFormat::Digits) {
    if (const int status = StreamDigitsInput(line, descriptor, settings, sinks, outOfMemory);
        status != kExitSuccess) {
      return status;
    }
  } else {
    const char separator = line.input == InputFormat::Csv ? ',' : '\t';
    DigitsDataLimits limits;
    limits.itemsFit = [](std::uint64_t items) { return MatrixFits(items); };
    const TableStreamEnd streamed = StreamTable(
        descriptor, separator, settings, limits, names, sinks,
        [](std::uint64_t bytes) { RunProgress().Update(bytes); });
    if (streamed.tooManyItems) {
      DiagnoseTooManyItems(names.size(), streamed.tooManyItemsAtLeast);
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
  if (outOfMemory || !sinks.Merge(tables)) {
    Diagnose("out of memory");
    return kExitSystemFault;
  }
  if (line.input == InputFormat::Digits) {
    names.clear();
    for (std::uint32_t k = 1; k <= tables.items; ++k) {
      names.push_back("item" + std::to_string(k));
    }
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
             std::vector<std::string>& names) {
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
    status = ReadData(line, opened.descriptor, opened.size(), tables, names);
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

// SPDX-License-Identifier: MIT
// ReadRawData: turns the raw data file into the CaseTable.
//
// Every non-empty line is one case of single-digit items, optionally
// separated and preceded by blanks.  Case 1 is begun before the first line
// is looked at, and every later case at a line end followed by a non-empty
// line, so a file that begins with empty lines has an empty case 1.  A
// blank before a line end makes an empty item, which is invalid.
//
// Stops (messages, file closed, Stopped): more than MAXCASES cases, more
// than MAXITEMS items in a case (tested before the item's validity), an
// item that is not a digit (its value 0 is stored first), and the largest
// free block at or below MINFREEBLOCK when a case after the first begins.
// Fatal: a failed read or close (100) and a failed allocation of the case
// records (203), at ReadRawData.
#include "dialogue/read_raw_data.hpp"

#include <cstring>
#include <string>

#include "console/console.hpp"
#include "dialogue/case_table.hpp"
#include "platform/heap.hpp"
#include "readers/digits_reader.hpp"

namespace fenwold::dialogue {
namespace {

constexpr const char* kPlace = "ReadRawData";
static_assert(InputTextFile::kEndOfData == kDigitsEndOfData, "one end-of-data mark");

// Writes a stop's lines, then closes the file.
Outcome Stop(InputTextFile& file, const std::string& lines) {
  const Outcome stopped = ConsoleStop(lines, kPlace);
  const Outcome closed = file.Close(kPlace);
  // A failed message is reported before a failed close.
  if (stopped.kind == Outcome::Kind::Fatal || closed.proceeds()) {
    return stopped;
  }
  return closed;
}

Outcome ReadFailure(InputTextFile& file) {
  static_cast<void>(file.Close(kPlace));
  return Outcome::Fatal(kErrorReadFault, kPlace);
}

// Where the dialogue's cases go: the CaseTable, within MAXCASES cases of
// MAXITEMS items, with the free-block probe before every case after the
// first.  The case being read is gathered in a local record and its item
// count in a local, stored in the CaseTable and in nvar when the case ends:
// locals cannot alias the file's buffer position or be changed by a call,
// which keeps the byte loop in registers.
class CaseTableDestination {
 public:
  explicit CaseTableDestination(InputTextFile& file) : file_(file) {}

  bool BeginCase(bool first) {
    if (!first) {
      ++ncase;
      if (ncase > MAXCASES) {
        stop_ = Stop(file_, "More than maximum number of " + std::to_string(MAXCASES) +
                                " cases read!\n(program stopped)\n");
        return false;
      }
      if (!LargestFreeBlockExceeds(MINFREEBLOCK)) {
        stop_ = Stop(file_, "Not enough memory for Fenwold: " + std::to_string(ncase - 1) +
                                " cases read.\n(program aborted)\n");
        return false;
      }
    }
    // Its record holds missing values until items are read into it.
    std::memset(current_.item, kMissingValue, sizeof current_.item);
    return true;
  }

  bool AddItem(std::uint64_t item, std::uint8_t value) {
    if (item > MAXITEMS) {
      stop_ = Stop(file_, "More than maximum of " + std::to_string(MAXITEMS) +
                              " items read!\n(program stopped)\n");
      return false;
    }
    current_.item[item - 1] = value;
    return true;
  }

  void EndCase(std::uint64_t items, std::uint64_t /*line*/) {
    CaseTable[ncase - 1] = current_;
    nvar = static_cast<std::uint16_t>(items);
  }

  Outcome stop() const { return stop_; }

 private:
  InputTextFile& file_;
  CaseRecord current_;
  Outcome stop_;
};

Outcome ReadRawDataSteps(InputTextFile& file) {
  if (!AllocateCaseTable()) {
    static_cast<void>(file.Close(kPlace));
    return Outcome::Fatal(kErrorOutOfMemory, kPlace);
  }
  ncase = 1;
  CaseTableDestination destination(file);
  const DigitsReadEnd end = ReadDigits(file, destination, DigitsRules{});
  switch (end.kind) {
    case DigitsReadEnd::Kind::Stopped:
      return destination.stop();
    case DigitsReadEnd::Kind::Invalid: {
      std::string lines = std::string("\a") + "invalid value at case " +
                          std::to_string(end.caseNumber) + ", item " + std::to_string(end.item) +
                          "\nread: |";
      if (end.byte != DigitsReadEnd::kNoItem) {
        lines.push_back(static_cast<char>(end.byte));
      }
      lines += "|\n(program aborted)\n";
      return Stop(file, lines);
    }
    case DigitsReadEnd::Kind::ReadFailed:
      return ReadFailure(file);
    case DigitsReadEnd::Kind::Done:
      break;
  }
  return file.Close(kPlace);
}

}  // namespace

Outcome ReadRawData(InputTextFile& file) {
  const Outcome read = ReportingOutOfMemory(kPlace, [&file] { return ReadRawDataSteps(file); });
  if (read.kind == Outcome::Kind::Fatal && read.errorNumber == kErrorOutOfMemory) {
    static_cast<void>(file.Close(kPlace));  // a second close does nothing
  }
  return read;
}

}  // namespace fenwold::dialogue

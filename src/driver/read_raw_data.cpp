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
#include "driver/read_raw_data.hpp"

#include <cstring>
#include <string>

#include "matrix/case_table.hpp"
#include "platform/console.hpp"
#include "platform/heap.hpp"

namespace fenwold {
namespace {

constexpr const char* kPlace = "ReadRawData";
constexpr int kNoItem = -1;  // the empty item text
constexpr int kBlank = ' ';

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

// Begins a case: its record holds missing values until items are read
// into it.
void BeginCase(CaseRecord& record, std::uint16_t& items) {
  std::memset(record.item, kMissingValue, sizeof record.item);
  items = 0;
}

}  // namespace

Outcome ReadRawData(InputTextFile& file) {
  if (!AllocateCaseTable()) {
    static_cast<void>(file.Close(kPlace));
    return Outcome::Fatal(kErrorOutOfMemory, kPlace);
  }
  // The case being read is gathered in a local record and its item count
  // in a local, stored in the CaseTable and in nvar when the case ends:
  // locals cannot alias the file's buffer position or be changed by a call,
  // which keeps the byte loop in registers.
  CaseRecord current;
  std::uint16_t items = 0;
  const auto storeCase = [&current, &items] {
    CaseTable[ncase - 1] = current;
    nvar = items;
  };
  ncase = 1;
  BeginCase(current, items);

  for (;;) {
    int next = file.Peek();
    if (next == InputTextFile::kEndOfData) {
      break;
    }
    if (next == kCarriageReturn) {
      // Line end: skip it (CR and one LF after it); a non-empty line
      // after it begins a new case.
      file.Advance();
      if (file.Peek() == kLineFeed) {
        file.Advance();
      }
      const int following = file.Peek();
      if (following == kCarriageReturn || following == InputTextFile::kEndOfData) {
        continue;
      }
      storeCase();
      ++ncase;
      if (ncase > MAXCASES) {
        return Stop(file, "More than maximum number of " + std::to_string(MAXCASES) +
                              " cases read!\n(program stopped)\n");
      }
      if (!LargestFreeBlockExceeds(MINFREEBLOCK)) {
        return Stop(file, "Not enough memory for Fenwold: " + std::to_string(ncase - 1) +
                              " cases read.\n(program aborted)\n");
      }
      BeginCase(current, items);
      continue;
    }

    // One item, with the blanks in front of it; at a line end or the end
    // of the data the item text is empty.
    while (next == kBlank) {
      file.Advance();
      next = file.Peek();
    }
    int item = kNoItem;
    if (next != kCarriageReturn && next != InputTextFile::kEndOfData) {
      item = next;
      file.Advance();
    } else if (file.failed()) {
      return ReadFailure(file);
    }
    ++items;
    if (items > MAXITEMS) {
      storeCase();
      return Stop(file, "More than maximum of " + std::to_string(MAXITEMS) +
                            " items read!\n(program stopped)\n");
    }
    const bool valid = item >= '0' && item <= '9';
    current.item[items - 1] = static_cast<std::uint8_t>(valid ? item - '0' : 0);
    if (!valid) {
      storeCase();
      std::string lines = std::string("\a") + "invalid value at case " + std::to_string(ncase) +
                          ", item " + std::to_string(items) + "\nread: |";
      if (item != kNoItem) {
        lines.push_back(static_cast<char>(item));
      }
      lines += "|\n(program aborted)\n";
      return Stop(file, lines);
    }
  }
  storeCase();
  if (file.failed()) {
    return ReadFailure(file);
  }
  return file.Close(kPlace);
}

}  // namespace fenwold

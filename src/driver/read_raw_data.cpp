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

#include "driver/case_table.hpp"
#include "platform/console.hpp"
#include "platform/heap.hpp"

namespace fenwold {
namespace {

constexpr const char* kPlace = "ReadRawData";
constexpr int kNoItem = -1;  // the empty item text
constexpr int kBlank = ' ';

// Writes a stop's lines, then closes the file.
Outcome Stop(InputTextFile& file, const std::string& lines) {
  const Outcome written = ConsoleWrite(lines, kPlace);
  const Outcome closed = file.Close(kPlace);
  if (!written.proceeds()) {
    return written;
  }
  return closed.proceeds() ? Outcome::Stopped() : closed;
}

Outcome ReadFailure(InputTextFile& file) {
  static_cast<void>(file.Close(kPlace));
  return Outcome::Fatal(kErrorReadFault, kPlace);
}

void BeginCase(std::uint16_t number) {
  std::memset(CaseTable[number - 1].item, kMissingValue, sizeof(CaseRecord));
  nvar = 0;
}

}  // namespace

Outcome ReadRawData(InputTextFile& file) {
  if (CaseTable == nullptr) {
    CaseTable = static_cast<CaseRecord*>(AllocateBlock(sizeof(CaseRecord) * MAXCASES));
    if (CaseTable == nullptr) {
      static_cast<void>(file.Close(kPlace));
      return Outcome::Fatal(kErrorOutOfMemory, kPlace);
    }
  }
  ncase = 1;
  BeginCase(ncase);

  for (;;) {
    const int next = file.Peek();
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
      ++ncase;
      if (ncase > MAXCASES) {
        return Stop(file, "More than maximum number of " + std::to_string(MAXCASES) +
                              " cases read!\n(program stopped)\n");
      }
      if (!LargestFreeBlockExceeds(MINFREEBLOCK)) {
        return Stop(file, "Not enough memory for Fenwold: " + std::to_string(ncase - 1) +
                              " cases read.\n(program aborted)\n");
      }
      BeginCase(ncase);
      continue;
    }

    // One item, with the blanks in front of it.
    int item = kNoItem;
    for (;;) {
      const int byte = file.Peek();
      if (byte == kCarriageReturn || byte == InputTextFile::kEndOfData) {
        break;  // empty item text
      }
      file.Advance();
      if (byte != kBlank) {
        item = byte;
        break;
      }
    }
    if (item == kNoItem && file.failed()) {
      return ReadFailure(file);
    }
    ++nvar;
    if (nvar > MAXITEMS) {
      return Stop(file, "More than maximum of " + std::to_string(MAXITEMS) +
                            " items read!\n(program stopped)\n");
    }
    const bool valid = item >= '0' && item <= '9';
    CaseTable[ncase - 1].item[nvar - 1] = static_cast<std::uint8_t>(valid ? item - '0' : 0);
    if (!valid) {
      std::string lines = "\a" "invalid value at case " + std::to_string(ncase) + ", item " +
                          std::to_string(nvar) + "\nread: |";
      if (item != kNoItem) {
        lines.push_back(static_cast<char>(item));
      }
      lines += "|\n(program aborted)\n";
      return Stop(file, lines);
    }
  }
  if (file.failed()) {
    return ReadFailure(file);
  }
  return file.Close(kPlace);
}

}  // namespace fenwold

// SPDX-License-Identifier: MIT
// Fuzz target for ReadRawData.
//
// Input: the bytes of a raw data file.  The tests' fake system serves them
// (as a named file, or as the standard input when it is not a terminal),
// in reads of a size chosen from the input's length, and captures standard
// output.  Each input is read three ways: from the named file and from the
// standard input with memory to spare, and from the named file with memory
// running short at one of the probes before a new case (when the data
// begin any case after the first).
//
// A reference reader here applies the documented rules to the bytes
// directly: a CR ends a line and an LF right after it belongs to it; a lone
// LF is an invalid item; the first Ctrl-Z, or the end, ends the data; blanks
// before an item are skipped and a blank before a line end makes an empty,
// invalid item; case 1 is begun before the first line, every later case at
// a line end followed by a non-empty line; more than 15000 cases, more than
// 50 items in a case (tested before the item's validity) and the memory
// probe stop the run.
//
// Checked: the outcome is Proceed or Stopped, never Fatal; a Stopped run
// wrote exactly the lines of the stop that the reference predicts, and a run
// that proceeds wrote nothing and set ncase, nvar and every case record as
// the reference did (bytes beyond a case's items hold the missing value);
// the file is closed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/outcome.hpp"
#include "console/text_file.hpp"
#include "dialogue/case_table.hpp"
#include "dialogue/read_raw_data.hpp"
#include "platform/system.hpp"
#include "support/fake_system.hpp"

namespace {

constexpr const char* kRawDataName = "raw.dat";
constexpr std::size_t kNever = 0;  // no memory shortage
constexpr std::size_t kMaximumCases = 15000;
constexpr std::size_t kMaximumItems = 50;

// Puts `data` in the file kRawDataName of `system`, or on its standard
// input, at most `bytesPerRead` bytes per read.  The free-block probe fails
// from probe number `shortageAtProbe` on (kNever: it never fails).
void Prepare(fenwold_test::FakeSystem& system, const std::uint8_t* data, std::size_t size,
             bool fromStandardInput, std::size_t bytesPerRead, std::size_t shortageAtProbe) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (fromStandardInput) {
    for (std::size_t at = 0; at < bytes.size(); at += bytesPerRead) {
      system.input.push_back(bytes.substr(at, bytesPerRead));
    }
  } else {
    fenwold_test::FakeSystem::File& file = system.files[kRawDataName];
    file.content = bytes;
    file.bytesPerRead = bytesPerRead;
  }
  if (shortageAtProbe != kNever) {
    system.probesBeforeShortage = shortageAtProbe - 1;
  }
}

// What the documented rules make of the bytes.
struct ReferenceResult {
  enum class Stop { None, CaseLimit, ItemLimit, InvalidValue, Memory };

  Stop stop = Stop::None;
  std::vector<std::vector<std::uint8_t>> cases;  // the items of cases 1 to ncase
  std::size_t ncase = 0;
  std::size_t nvar = 0;
  std::size_t probes = 0;  // free-block probes made
  int invalidItem = -1;    // the invalid item's byte, -1 for an empty item

  // The console lines of the stop; nothing when the reading proceeds.
  std::string Lines() const {
    switch (stop) {
      case Stop::None:
        return "";
      case Stop::CaseLimit:
        return "More than maximum number of 15000 cases read!\n(program stopped)\n";
      case Stop::ItemLimit:
        return "More than maximum of 50 items read!\n(program stopped)\n";
      case Stop::Memory:
        return "Not enough memory for Fenwold: " + std::to_string(ncase - 1) +
               " cases read.\n(program aborted)\n";
      case Stop::InvalidValue: {
        std::string lines = "\ainvalid value at case " + std::to_string(ncase) + ", item " +
                            std::to_string(nvar) + "\nread: |";
        if (invalidItem >= 0) {
          lines.push_back(static_cast<char>(invalidItem));
        }
        return lines + "|\n(program aborted)\n";
      }
    }
    return "";
  }
};

ReferenceResult ReadReference(const std::uint8_t* data, std::size_t size,
                              std::size_t shortageAtProbe) {
  constexpr std::uint8_t kCarriageReturn = 13;
  constexpr std::uint8_t kLineFeed = 10;
  constexpr std::uint8_t kControlZ = 26;
  using Stop = ReferenceResult::Stop;

  const std::size_t end = static_cast<std::size_t>(std::find(data, data + size, kControlZ) - data);
  ReferenceResult result;
  result.cases.emplace_back();
  result.ncase = 1;
  std::size_t position = 0;
  while (position < end) {
    if (data[position] == kCarriageReturn) {
      ++position;
      if (position < end && data[position] == kLineFeed) {
        ++position;
      }
      if (position < end && data[position] != kCarriageReturn) {
        ++result.ncase;
        if (result.ncase > kMaximumCases) {
          result.stop = Stop::CaseLimit;
          return result;
        }
        ++result.probes;
        if (result.probes == shortageAtProbe) {
          result.stop = Stop::Memory;
          return result;
        }
        result.cases.emplace_back();
        result.nvar = 0;
      }
      continue;
    }
    while (position < end && data[position] == ' ') {
      ++position;
    }
    int item = -1;
    if (position < end && data[position] != kCarriageReturn) {
      item = data[position];
      ++position;
    }
    ++result.nvar;
    if (result.nvar > kMaximumItems) {
      result.stop = Stop::ItemLimit;
      return result;
    }
    if (item < '0' || item > '9') {
      result.stop = Stop::InvalidValue;
      result.invalidItem = item;
      return result;
    }
    result.cases.back().push_back(static_cast<std::uint8_t>(item - '0'));
  }
  return result;
}

std::string Printable(const std::string& text) {
  std::string shown;
  char escaped[8];
  for (const unsigned char byte : text) {
    if (byte >= 32 && byte < 127 && byte != '\\') {
      shown.push_back(static_cast<char>(byte));
    } else {
      static_cast<void>(std::snprintf(escaped, sizeof escaped, "\\x%02X", byte));
      shown += escaped;
    }
  }
  return shown;
}

[[noreturn]] void Fail(const char* what, const char* mode, const std::string& detail) {
  static_cast<void>(
      std::fprintf(stderr, "read_raw_data_fuzzer (%s): %s\n%s\n", mode, what, detail.c_str()));
  std::abort();
}

void ReadAndCheck(const std::uint8_t* data, std::size_t size, bool fromStandardInput,
                  std::size_t bytesPerRead, std::size_t shortageAtProbe, const char* mode) {
  fenwold_test::FakeSystem system;
  Prepare(system, data, size, fromStandardInput, bytesPerRead, shortageAtProbe);
  fenwold::ReplaceSystem(&system);
  fenwold::InitializeConsole();

  fenwold::InputTextFile file;
  const fenwold::Outcome opened = file.Open(fromStandardInput ? "" : kRawDataName, "main");
  if (!opened.proceeds()) {
    Fail("the raw data file did not open", mode, "");
  }
  const fenwold::Outcome outcome = fenwold::dialogue::ReadRawData(file);
  fenwold::ReplaceSystem(nullptr);

  const ReferenceResult expected = ReadReference(data, size, shortageAtProbe);
  const std::string expectedLines = expected.Lines();
  if (outcome.kind == fenwold::Outcome::Kind::Fatal) {
    Fail("a fatal error with a healthy system", mode,
         "error " + std::to_string(outcome.errorNumber) + " at " + outcome.place);
  }
  if (system.output != expectedLines) {
    Fail("the console lines differ", mode,
         "actual   \"" + Printable(system.output) + "\"\nexpected \"" + Printable(expectedLines) +
             "\"");
  }
  if (!system.errorOutput.empty()) {
    Fail("something was written to standard error", mode, Printable(system.errorOutput));
  }
  if (system.closes != system.opens) {
    Fail("the raw data file was not closed", mode, "");
  }
  const bool stopped = outcome.kind == fenwold::Outcome::Kind::Stopped;
  if (stopped != (expected.stop != ReferenceResult::Stop::None)) {
    Fail(stopped ? "stopped where the reading should proceed"
                 : "proceeded where the reading should stop",
         mode, "");
  }
  if (stopped) {
    return;
  }
  if (fenwold::dialogue::ncase != expected.ncase || fenwold::dialogue::nvar != expected.nvar) {
    Fail("ncase or nvar differs", mode,
         "actual ncase " + std::to_string(fenwold::dialogue::ncase) + ", nvar " +
             std::to_string(fenwold::dialogue::nvar) + "\nexpected ncase " +
             std::to_string(expected.ncase) + ", nvar " + std::to_string(expected.nvar));
  }
  for (std::size_t k = 0; k < expected.ncase; ++k) {
    const std::vector<std::uint8_t>& items = expected.cases[k];
    const fenwold::dialogue::CaseRecord& record = fenwold::dialogue::CaseTable[k];
    for (std::size_t i = 0; i < kMaximumItems; ++i) {
      const std::uint8_t wanted = i < items.size() ? items[i] : fenwold::kMissingValue;
      if (record.item[i] != wanted) {
        Fail("a stored item differs", mode,
             "case " + std::to_string(k + 1) + ", item " + std::to_string(i + 1) + ": actual " +
                 std::to_string(record.item[i]) + ", expected " + std::to_string(wanted));
      }
    }
  }
}

// Read sizes, so that line ends, Ctrl-Z and blanks fall across reads.
constexpr std::size_t kReadSizes[] = {1 << 20, 1, 2, 3, 5, 64};
constexpr std::size_t kReadSizeCount = sizeof kReadSizes / sizeof kReadSizes[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadAndCheck(data, size, false, kReadSizes[size % kReadSizeCount], kNever, "file");
  ReadAndCheck(data, size, true, kReadSizes[(size + 1) % kReadSizeCount], kNever, "standard input");
  const std::size_t probes = ReadReference(data, size, kNever).probes;
  if (probes > 0) {
    ReadAndCheck(data, size, false, kReadSizes[(size + 2) % kReadSizeCount], 1 + size % probes,
                 "memory short");
  }
  return 0;
}

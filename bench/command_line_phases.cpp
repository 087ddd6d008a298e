// SPDX-License-Identifier: MIT
// The phases of a command-line run on a digits file, timed inside one
// process with the library's own steps, as the command line takes them:
// reading (the file read and parsed into bit planes, on one thread),
// counting every pair's fourfold table and estimating every pair (by the
// dialogue's method and by the exact method, with its standard errors),
// each on each thread count of the list, and writing (the coefficients stored, the
// lower-triangle text built and written to /dev/null).  Each phase is
// repeated RUNS times; the table gives its least and median wall time.
//
//   command_line_phases DATA [RUNS] [JOBS...]      (default: 3 runs; 1 2 4 8)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/bit_planes.hpp"
#include "engine/count_pairs.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/parallel_runs.hpp"
#include "readers/data_source.hpp"
#include "readers/digits_data.hpp"
#include "readers/digits_stream.hpp"
#include "wall_times.hpp"
#include "writers/matrix_text.hpp"
#include "writers/six_byte_real.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The times are held in seconds and scaled here, so 0.0125 s prints as 12.5. The column widths
// match those of the heading that main prints.
void PrintRow(const std::string& label, const Times& times) {
  std::printf("%-24s %11.1f %11.1f\n", label.c_str(), times.Least() * 1e3, times.Median() * 1e3);
}

// Exits with status 1, while wrong arguments make main return 2. std::exit does not unwind the
// callers, so their local objects are not destroyed.
[[noreturn]] void Stop(const std::string& what) {
  static_cast<void>(std::fprintf(stderr, "command_line_phases: %s\n", what.c_str()));
  std::exit(1);
}

// Reads `path` into `planes`.
void Read(const std::string& path, fenwold::BitPlanes& planes) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) Stop("cannot open " + path);
  fenwold::DataSource source(descriptor, true);
  fenwold::PlaneBuilder builder;
  const fenwold::DigitsDataEnd end = fenwold::ReadDigitsData(source, builder, {});
  if (close(descriptor) != 0) Stop("cannot close " + path);
  // Both checks come before Finish, so input that was only partly read ends the program and never
  // becomes planes to be timed.
  if (end.read.kind != fenwold::DigitsReadEnd::Kind::Done || end.outOfMemory) {
    Stop(path + ": not read to its end (invalid data, a read error or memory)");
  }
  if (!builder.Finish(planes)) Stop("out of memory");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    static_cast<void>(std::fprintf(stderr, "usage: %s DATA [RUNS] [JOBS...]\n", argv[0]));
    return 2;
  }
  const std::string data = argv[1];
  int runs = 3;
  std::vector<unsigned> jobs;
  for (int k = 2; k < argc; ++k) {
    char* end = nullptr;
    const long value = std::strtol(argv[k], &end, 10);
    // The first test refuses text without a number, the second a tail as in "4x". A number too
    // large for long comes back as LONG_MAX or LONG_MIN and fails the range, so the casts below
    // keep the value.
    if (end == argv[k] || *end != '\0' || value < 1 || value > 1000) {
      static_cast<void>(std::fprintf(stderr, "%s: a count from 1 to 1000\n", argv[k]));
      return 2;
    }
    // Position alone tells the two apart: "DATA 5 2 4" means five runs on 2 and then 4 threads, so
    // a thread count cannot be given without RUNS before it.
    if (k == 2) {
      runs = static_cast<int>(value);
    } else {
      jobs.push_back(static_cast<unsigned>(value));
    }
  }
  if (jobs.empty()) jobs = {1, 2, 4, 8};

  Times reading;
  fenwold::BitPlanes planes;
  for (int run = 0; run < runs; ++run) {
    // Each run fills new planes, with opening and closing the file inside the time. The move comes
    // after the clock is read, and the last run's planes serve the counting below.
    fenwold::BitPlanes fresh;
    const Clock::time_point start = Clock::now();
    Read(data, fresh);
    reading.seconds.push_back(Since(start));
    planes = std::move(fresh);
  }
  const std::uint32_t n = planes.items();
  if (n < 2) Stop(data + ": fewer than two items");
  std::printf("%s: %llu cases of %u items, %d runs a phase\n", data.c_str(),
              static_cast<unsigned long long>(planes.cases()), n, runs);
  std::printf("%-24s %11s %11s\n", "phase", "least ms", "median ms");
  PrintRow("reading", reading);

  // Every run here takes the file from its start through to merged tables, so this row compares
  // with reading and counting together. The tables are dropped after each run.
  for (const unsigned threads : jobs) {
    Times streamed;
    for (int run = 0; run < runs; ++run) {
      const int descriptor = open(data.c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor < 0) Stop("cannot open " + data);
      fenwold::StreamSettings settings;
      settings.workers = threads;
      fenwold::PairTables tables;
      // Built from the same settings that StreamDigits receives, so both work with one tile size.
      fenwold::CountingSinks sinks(settings.tileBytes);
      const Clock::time_point start = Clock::now();
      const fenwold::DigitsStreamEnd end = fenwold::StreamDigits(
          descriptor, settings, fenwold::DigitsDataLimits(), sinks, {});
      // Merging is part of the time, since the tables are filled only here. The stream's own end
      // is checked after the clock is read, and a failure there stops the program before the row
      // is printed.
      if (!sinks.Merge(tables)) Stop("out of memory");
      streamed.seconds.push_back(Since(start));
      if (close(descriptor) != 0) Stop("cannot close " + data);
      if (end.data.read.kind != fenwold::DigitsReadEnd::Kind::Done || end.data.outOfMemory) {
        Stop(data + ": not streamed to its end");
      }
    }
    PrintRow("streamed, -j " + std::to_string(threads), streamed);
  }

  fenwold::ContingencyTables counts;
  // The two methods fill separate vectors because the writing phase below needs the dialogue's
  // coefficients, left here by the last run of the last thread count.
  std::vector<fenwold::EstimatedPair> results;
  std::vector<fenwold::EstimatedPair> exact;
  for (const unsigned threads : jobs) {
    Times counting;
    Times estimation;
    Times exactEstimation;
    for (int run = 0; run < runs; ++run) {
      // One start variable is reset before each phase. The order matters: both estimations read
      // the counts made just above.
      Clock::time_point start = Clock::now();
      if (!fenwold::CountAllPairs(planes, planes.items(), threads, counts)) Stop("out of memory");
      counting.seconds.push_back(Since(start));
      start = Clock::now();
      fenwold::EstimateAllPairs(counts, {fenwold::Method::Dialogue, 0}, threads, results, {});
      estimation.seconds.push_back(Since(start));
      start = Clock::now();
      fenwold::EstimateAllPairs(counts, {}, threads, exact, {});
      exactEstimation.seconds.push_back(Since(start));
    }
    PrintRow("counting, -j " + std::to_string(threads), counting);
    PrintRow("estimation, -j " + std::to_string(threads), estimation);
    PrintRow("exact, -j " + std::to_string(threads), exactEstimation);
  }

  Times writing;
  // Opened once, outside the time.
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) Stop("cannot open /dev/null");
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    // The allocation is timed as part of storing the coefficients.
    std::vector<fenwold::SixByteReal> stored(results.size());
    for (std::size_t p = 0; p < results.size(); ++p) {
      if (!fenwold::ToSixByteReal(results[p].rtetra, stored[p])) Stop("a coefficient out of range");
    }
    const std::string text = fenwold::LowerMatrixText(n, stored);
    // A short write counts as a failure too. The size is cast to the signed type so that it
    // compares properly with a result of -1.
    if (write(sink, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      Stop("cannot write /dev/null");
    }
    writing.seconds.push_back(Since(start));
  }
  if (close(sink) != 0) Stop("cannot close /dev/null");
  PrintRow("writing", writing);
  return 0;
}

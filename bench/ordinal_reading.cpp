// SPDX-License-Identifier: MIT
// The reading of ordinal scores against the reading of 0/1 scores of the
// same shape, inside one process, in the digits or in CSV: for each file
// and each thread count of the list, the data streamed as the read step
// streams them (StreamDigits, or StreamTable for a name ending in .csv)
// twice over: into sinks that drop the cases (the reading alone: parsing,
// and with --ordinal the coding of the values), and into CountingSinks
// (reading and counting every pair's table: two planes an item of 0/1
// scores, one a category of ordinal items).  Each row is repeated RUNS
// times; the table gives its least and median wall time.
//
//   ordinal_reading --make DIR [CASES ITEMS]   writes DIR/zero_one.dat and
//                   DIR/ordinal.dat (default 1000000 cases of 300 items):
//                   the digits side by side, one case a line; 0/1 scores
//                   with 20% of the values missing as 9, and values 0 to 4
//                   with 20% missing as '.'; and DIR/zero_one.csv and
//                   DIR/ordinal.csv, a fifth of the cases with a header,
//                   missing values NA, the ordinal values 10 to 14 (two
//                   digits)
//   ordinal_reading ZERO_ONE ORDINAL [RUNS] [JOBS...]   (default: 3 runs;
//                   1 8)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/category_codes.hpp"
#include "engine/pair_sums.hpp"
#include "readers/digits_stream.hpp"
#include "readers/score_values.hpp"
#include "readers/table_stream.hpp"
#include "stream/stream_sinks.hpp"
#include "wall_times.hpp"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Stop(const std::string& what) {
  static_cast<void>(std::fprintf(stderr, "ordinal_reading: %s\n", what.c_str()));
  std::exit(1);
}

// The cases dropped as they come.
class DroppedCases final : public fenwold::StreamSinks {
 public:
  bool Begin(unsigned workers) override {
    sinks_.assign(workers, Drop());
    return true;
  }
  fenwold::CaseSink& Worker(unsigned worker) override { return sinks_[worker]; }
  bool End() override { return true; }

 private:
  class Drop final : public fenwold::CaseSink {
   public:
    bool AddCase(const std::uint8_t* /*values*/, std::uint32_t /*count*/) override { return true; }
  };
  std::vector<Drop> sinks_;
};

void Make(const std::string& folder, std::uint64_t cases, std::uint32_t items) {
  std::uint64_t state = 88172645463325252ull;
  const auto next = [&state]() {  // xorshift64
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (const bool csv : {false, true}) {
    for (const bool ordinal : {false, true}) {
      const std::string path = folder + (ordinal ? "/ordinal" : "/zero_one") +
                               (csv ? ".csv" : ".dat");
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) Stop("cannot create " + path);
      std::string line;
      if (csv) {
        for (std::uint32_t k = 0; k < items; ++k) {
          line += (k == 0 ? "q" : ",q") + std::to_string(k + 1);
        }
        line += '\n';
      }
      for (std::uint64_t c = 0; c < (csv ? cases / 5 : cases); ++c) {
        for (std::uint32_t k = 0; k < items; ++k) {
          const std::uint64_t draw = next() % 1000;
          // 20% missing; the values themselves spread by the item, so that
          // every category is met but not equally often at every place.
          const std::uint64_t place = (draw + std::uint64_t{37} * k) % 800;
          const unsigned value = static_cast<unsigned>(ordinal ? place * 5 / 800 : place * 2 / 800);
          if (csv) {
            line += k == 0 ? "" : ",";
            line += draw < 200 ? "NA" : std::to_string(ordinal ? 10 + value : value);
          } else {
            line += draw < 200 ? (ordinal ? '.' : '9') : static_cast<char>('0' + value);
          }
        }
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) Stop("cannot write");
        line.clear();
      }
      if (std::fclose(file) != 0) Stop("cannot close " + path);
    }
  }
}

// One streaming of `path` on `threads` threads: with `count` into
// CountingSinks, else into sinks that drop the cases.
double Stream(const std::string& path, bool ordinal, unsigned threads, bool count) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) Stop("cannot open " + path);
  fenwold::StreamSettings settings;
  settings.workers = threads;
  std::unique_ptr<fenwold::CategoryCodes> codes;
  fenwold::ValueRules values;
  if (ordinal) {
    codes = std::make_unique<fenwold::CategoryCodes>();
    values.ordinal = true;
    values.codes = codes.get();
  } else {
    values.missing = {9};
  }
  fenwold::CountingSinks counting(settings.tileBytes, {}, codes.get());
  DroppedCases dropped;
  fenwold::StreamSinks& sinks = count ? static_cast<fenwold::StreamSinks&>(counting) : dropped;
  const bool csv = path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
  const Clock::time_point start = Clock::now();
  bool done = false;
  if (csv) {
    std::vector<std::string> names;
    const fenwold::TableStreamEnd end = fenwold::StreamTable(
        descriptor, ',', settings, fenwold::DigitsDataLimits(), names, sinks, {}, values);
    done = end.end.kind == fenwold::TableReadEnd::Kind::Done;
  } else {
    const fenwold::DigitsStreamEnd end = fenwold::StreamDigits(
        descriptor, settings, fenwold::DigitsDataLimits(), sinks, {}, values);
    done = end.data.read.kind == fenwold::DigitsReadEnd::Kind::Done && !end.data.outOfMemory;
  }
  fenwold::PairTables tables;
  if (count && !counting.Merge(tables)) Stop("out of memory");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (close(descriptor) != 0) Stop("cannot close " + path);
  if (!done) Stop(path + ": not streamed to its end");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--make") {
    const std::uint64_t cases = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000000;
    const auto items = static_cast<std::uint32_t>(argc > 4 ? std::strtoul(argv[4], nullptr, 10)
                                                           : 300);
    Make(argv[2], cases, items);
    return 0;
  }
  if (argc < 3) {
    static_cast<void>(std::fprintf(
        stderr, "usage: %s --make DIR [CASES ITEMS] | ZERO_ONE ORDINAL [RUNS] [JOBS...]\n",
        argv[0]));
    return 2;
  }
  // A count from 1 to 1000.
  const auto count = [](const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1000) {
      Stop(std::string(text) + ": a count from 1 to 1000");
    }
    return static_cast<unsigned>(value);
  };
  const unsigned runs = argc > 3 ? count(argv[3]) : 3;
  std::vector<unsigned> jobs;
  for (int k = 4; k < argc; ++k) {
    jobs.push_back(count(argv[k]));
  }
  if (jobs.empty()) jobs = {1, 8};
  std::printf("%-34s %11s %11s\n", "", "least ms", "median ms");
  for (const unsigned threads : jobs) {
    for (const bool count : {false, true}) {
      for (const bool ordinal : {false, true}) {
        Times times;
        for (unsigned run = 0; run < runs; ++run) {
          times.seconds.push_back(Stream(argv[ordinal ? 2 : 1], ordinal, threads, count));
        }
        const std::string label = std::string(ordinal ? "ordinal" : "0/1") +
                                  (count ? ", read and counted" : ", read") + ", -j " +
                                  std::to_string(threads);
        std::printf("%-34s %11.1f %11.1f\n", label.c_str(), times.Least() * 1e3,
                    times.Median() * 1e3);
      }
    }
  }
  return 0;
}

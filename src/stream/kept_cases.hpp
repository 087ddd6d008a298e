// SPDX-License-Identifier: MIT
// KeepingSinks: the streamed cases kept in memory, in the order of the
// data, as they also go on into another set of sinks (the counting).  For
// what needs every case again after the tables: the asymptotic covariance
// of the statistics, a sum over the cases.
//
// Each worker's cases are kept block by block (StreamSinks::BlockBegins),
// one byte a score as the reader gave it (a value or a category's code,
// kMissingValue missing), and put together in the data's order at End:
// `cases` x `items` bytes, a case shorter than the widest missing the
// items past its end.  The same bytes whatever the threads and however the
// blocks fell to them.  Memory: the scores, plus four bytes a case while
// they are read; running short ends the run as in any sink (the case is
// refused), and End then says so.
#ifndef FENWOLD_STREAM_KEPT_CASES_HPP
#define FENWOLD_STREAM_KEPT_CASES_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/bit_planes.hpp"
#include "stream/stream_sinks.hpp"

namespace fenwold {

class KeepingSinks final : public StreamSinks {
 public:
  // The cases also go into `inner`, which must outlive this.
  explicit KeepingSinks(StreamSinks& inner) : inner_(inner) {}

  bool Begin(unsigned workers) override;
  CaseSink& Worker(unsigned worker) override { return *workers_[worker]; }
  void BlockBegins(unsigned worker, std::uint64_t index) override;
  bool End() override;

  // After End: the widest case's items, the cases, and the scores, a
  // case's together (case c's item i at c * items() + i).
  std::uint32_t items() const { return items_; }
  std::uint64_t cases() const { return cases_; }
  const std::vector<std::uint8_t>& scores() const { return scores_; }
  // The scores handed over (the sinks keep none).
  std::vector<std::uint8_t> TakeScores();

 private:
  // The cases of one block (or those before the first: order 0; block k
  // has order k + 1), each its width then its bytes.
  struct Run {
    std::uint64_t order = 0;
    std::vector<std::uint32_t> widths;
    std::vector<std::uint8_t> bytes;
  };
  class KeepingSink final : public CaseSink {
   public:
    explicit KeepingSink(CaseSink& inner) : inner_(inner) { runs.emplace_back(); }
    bool AddCase(const std::uint8_t* values, std::uint32_t count) override;

    std::vector<Run> runs;  // the last one open
    bool failed = false;    // memory ran short keeping a case

   private:
    CaseSink& inner_;
  };

  StreamSinks& inner_;
  std::vector<std::unique_ptr<KeepingSink>> workers_;
  std::uint32_t items_ = 0;
  std::uint64_t cases_ = 0;
  std::vector<std::uint8_t> scores_;
};

}  // namespace fenwold

#endif

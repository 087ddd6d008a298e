// SPDX-License-Identifier: MIT
#include "library/score_pairs.hpp"

#include <chrono>
#include <exception>
#include <limits>

#include "engine/bit_planes.hpp"

namespace fenwold {
namespace {

// The hook is asked at most this often (microseconds): often enough for an
// interrupt to be answered at once, seldom enough to cost nothing.
constexpr std::int64_t kHookInterval = 20000;

std::int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The one check of the scores, case by case into the builder: 0 and 1 are
// scores, `missing` is kMissingValue, anything else InvalidValue.
Status ScoresIntoPlanes(const std::uint8_t* scores, std::size_t cases, std::size_t items,
                        std::uint8_t missing, CallStop& stop, BitPlanes& planes,
                        std::size_t* badIndex) {
  PlaneBuilder builder;
  std::vector<std::uint8_t> row(items);
  for (std::size_t c = 0; c < cases; ++c) {
    if (c % 4096 == 0 && stop.Poll(c, cases)) {
      return Status::Cancelled;
    }
    const std::uint8_t* values = scores + c * items;
    for (std::size_t i = 0; i < items; ++i) {
      const std::uint8_t value = values[i];
      if (value == missing) {
        row[i] = kMissingValue;
      } else if (value <= 1) {
        row[i] = value;
      } else {
        if (badIndex != nullptr) {
          *badIndex = c * items + i;
        }
        return Status::InvalidValue;
      }
    }
    if (!builder.AddCase(row.data(), static_cast<std::uint32_t>(items))) {
      return Status::OutOfMemory;
    }
  }
  return builder.Finish(planes) ? Status::Ok : Status::OutOfMemory;
}

}  // namespace

bool CallStop::Poll(std::uint64_t done, std::uint64_t total) {
  if (stopped()) {
    return true;
  }
  bool stop = cancel_ != nullptr && cancel_->load(std::memory_order_relaxed);
  if (!stop && hook_ != nullptr && *hook_) {
    const std::int64_t now = SteadyMicroseconds();
    if (lastHook_ < 0 || now - lastHook_ >= kHookInterval) {
      lastHook_ = now;
      stop = !(*hook_)(done, total);
    }
  }
  if (stop) {
    stopped_.store(true);
  }
  return stop;
}

Status CheckScoreSizes(std::size_t cases, std::size_t items) noexcept {
  if (cases > kMaximumCases) {
    return Status::TooManyCases;
  }
  // The planes number their items in 32 bits, and every pair has a table
  // and a result (the larger): their count must be one a vector can hold.
  if (items > 0xFFFFFFFFu ||
      PairTotal(static_cast<std::uint32_t>(items)) > std::vector<EstimatedPair>().max_size()) {
    return Status::TooManyItems;
  }
  // A case of the scores is one row of `items` bytes, and the planes keep
  // 64 of them at a time.
  if (items > std::numeric_limits<std::size_t>::max() / 64) {
    return Status::TooManyItems;
  }
  return Status::Ok;
}

Status EstimateScorePairs(const std::uint8_t* scores, std::size_t cases, std::size_t items,
                          std::uint8_t missing, const PairMethod& how, unsigned threads,
                          CallStop& stop, ScorePairs& out, std::size_t* badIndex) noexcept {
  out = ScorePairs{};
  if (const Status sizes = CheckScoreSizes(cases, items); sizes != Status::Ok) {
    return sizes;
  }
  try {
    BitPlanes planes;
    if (const Status read = ScoresIntoPlanes(scores, cases, items, missing, stop, planes, badIndex);
        read != Status::Ok) {
      return read;
    }
    const auto n = static_cast<std::uint32_t>(items);
    out.items.assign(items, ItemCounts{});
    for (std::uint32_t k = 0; k < planes.items(); ++k) {
      out.items[k] = {planes.scored(k), planes.ones(k)};
    }
    const unsigned workers = threads > 0 ? threads : AvailableProcessors();
    PairProgress progress;
    std::uint64_t total = 0;
    progress.phase = [&total](PairPhase, std::uint64_t phaseTotal) { total = phaseTotal; };
    progress.done = [&stop, &total](std::uint64_t done) { stop.Poll(done, total); };
    switch (CountAndEstimatePairs(planes, n, how, workers, out.counts, out.estimates, progress,
                                  stop.flag())) {
      case CountAndEstimateEnd::OutOfMemory:
        out = ScorePairs{};
        return Status::OutOfMemory;
      case CountAndEstimateEnd::Cancelled:
        out = ScorePairs{};
        return Status::Cancelled;
      case CountAndEstimateEnd::Done:
        break;
    }
    if (stop.Poll(out.estimates.size(), out.estimates.size())) {
      out = ScorePairs{};
      return Status::Cancelled;
    }
    return Status::Ok;
  } catch (const std::exception&) {
    // Memory running short (std::bad_alloc), or a size past a container's
    // max_size() (std::length_error); a worker thread the system refused is
    // worked around inside.
    out = ScorePairs{};
    return Status::OutOfMemory;
  }
}

}  // namespace fenwold

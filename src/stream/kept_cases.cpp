// SPDX-License-Identifier: MIT
// The streamed cases kept in the data's order (kept_cases.hpp).
#include "stream/kept_cases.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace fenwold {

bool KeepingSinks::KeepingSink::AddCase(const std::uint8_t* values, std::uint32_t count) {
  if (failed) {
    return false;
  }
  try {
    Run& run = runs.back();
    run.widths.push_back(count);
    run.bytes.insert(run.bytes.end(), values, values + count);
  } catch (const std::exception&) {
    failed = true;  // refused as a sink refuses a case it has no memory for
    return false;
  }
  return inner_.AddCase(values, count);
}

bool KeepingSinks::Begin(unsigned workers) {
  workers_.clear();
  items_ = 0;
  cases_ = 0;
  scores_ = std::vector<std::uint8_t>();
  if (!inner_.Begin(workers)) {
    return false;
  }
  try {
    for (unsigned w = 0; w < workers; ++w) {
      workers_.push_back(std::make_unique<KeepingSink>(inner_.Worker(w)));
    }
  } catch (const std::exception&) {
    workers_.clear();
    return false;
  }
  return true;
}

void KeepingSinks::BlockBegins(unsigned worker, std::uint64_t index) {
  KeepingSink& sink = *workers_[worker];
  // (May throw std::bad_alloc: the block is then one that ran short.)
  if (sink.runs.back().widths.empty()) {
    sink.runs.back().order = index + 1;  // nothing kept in the open run: reuse it
  } else {
    Run next;
    next.order = index + 1;
    sink.runs.push_back(std::move(next));
  }
  inner_.BlockBegins(worker, index);
}

bool KeepingSinks::End() {
  const bool innerEnded = inner_.End();
  bool sound = innerEnded;
  for (const std::unique_ptr<KeepingSink>& worker : workers_) {
    sound = sound && !worker->failed;
  }
  if (!sound) {
    workers_.clear();
    return false;
  }
  try {
    // The runs in the data's order, and the widest case.
    std::vector<Run*> runs;
    for (const std::unique_ptr<KeepingSink>& worker : workers_) {
      for (Run& run : worker->runs) {
        if (!run.widths.empty()) {
          runs.push_back(&run);
        }
      }
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run* a, const Run* b) { return a->order < b->order; });
    std::uint64_t cases = 0;
    std::uint32_t items = 0;
    for (const Run* run : runs) {
      cases += run->widths.size();
      for (const std::uint32_t width : run->widths) {
        items = std::max(items, width);
      }
    }
    std::vector<std::uint8_t> scores(static_cast<std::size_t>(cases) * items, kMissingValue);
    std::size_t at = 0;
    for (Run* run : runs) {
      const std::uint8_t* from = run->bytes.data();
      for (const std::uint32_t width : run->widths) {
        std::copy(from, from + width, scores.begin() + static_cast<std::ptrdiff_t>(at));
        from += width;
        at += items;
      }
      *run = Run{};  // its memory back as soon as it is copied
    }
    workers_.clear();
    items_ = items;
    cases_ = cases;
    scores_ = std::move(scores);
  } catch (const std::exception&) {
    workers_.clear();
    return false;
  }
  return true;
}

std::vector<std::uint8_t> KeepingSinks::TakeScores() {
  std::vector<std::uint8_t> taken = std::move(scores_);
  scores_ = std::vector<std::uint8_t>();
  return taken;
}

}  // namespace fenwold

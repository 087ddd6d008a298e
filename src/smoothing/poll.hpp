// SPDX-License-Identifier: MIT
// Poller: the smoothing folder's use of a PollHook.  A long computation
// asks it at every convenient point (a column of a factorisation, a step
// of an iteration, well under a tenth of a second apart) whether to go on;
// it runs the hook only when about a tenth of a second has passed since it
// last did (or since the computation started), so that the hook's cost
// does not count, and remembers a refusal: once the hook has returned
// false every later question is answered false without running it again.
// An empty hook is never run and never refuses.  PollInterval() is the
// tenth of a second; tests set it to 0 to have the hook run at every
// question.
#ifndef FENWOLD_SMOOTHING_POLL_HPP
#define FENWOLD_SMOOTHING_POLL_HPP

#include <chrono>
#include <cstdint>

#include "fenwold/tetrachoric.hpp"

namespace fenwold {

inline std::chrono::nanoseconds& PollInterval() {
  static std::chrono::nanoseconds interval = std::chrono::milliseconds(100);
  return interval;
}

class Poller {
 public:
  explicit Poller(const PollHook& hook) : hook_(hook), last_(std::chrono::steady_clock::now()) {}

  // Whether to go on, with the work done so far out of `total`.
  bool Continue(std::uint64_t done, std::uint64_t total) {
    if (cancelled_) {
      return false;
    }
    if (!hook_) {
      return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < PollInterval()) {
      return true;
    }
    last_ = now;
    cancelled_ = !hook_(done, total);
    return !cancelled_;
  }

  bool cancelled() const { return cancelled_; }

 private:
  const PollHook& hook_;
  std::chrono::steady_clock::time_point last_;
  bool cancelled_ = false;
};

}  // namespace fenwold

#endif

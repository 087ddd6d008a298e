// SPDX-License-Identifier: MIT
// The wall times of a bench's repeated runs of one row: the least and the
// median.
#ifndef FENWOLD_BENCH_WALL_TIMES_HPP
#define FENWOLD_BENCH_WALL_TIMES_HPP

#include <algorithm>
#include <vector>

struct Times {
  std::vector<double> seconds;
  double Least() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double Median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
  }
};

#endif

// SPDX-License-Identifier: MIT
// Ordinal data for the asymptotic covariance tests: cases drawn from a
// one-factor normal model cut at thresholds, their items' counts and
// thresholds, every pair's table of the complete cases and the pair's
// two-stage correlation (the root of its score with the items' thresholds
// fixed, found here by regula falsi on the core's own cell functions), and
// the sum over response patterns that the tests hold the accumulator's
// sum over cases against.
#ifndef FENWOLD_TESTS_ACOV_ORDINAL_DATA_HPP
#define FENWOLD_TESTS_ACOV_ORDINAL_DATA_HPP

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "acov/influences.hpp"
#include "acov/log_normal.hpp"
#include "acov/rectangle.hpp"
#include "gaussian/univariate_normal.hpp"

namespace fenwold::acov::testing {

struct OrdinalData {
  std::size_t items = 0;
  std::vector<std::uint8_t> codes;  // cases x items
  std::vector<ItemStatistics> itemStatistics;
  std::vector<std::vector<std::uint32_t>> tables;  // PairIndex order
  std::vector<PairStatistics> pairs;               // cells point into tables

  std::size_t cases() const { return codes.size() / items; }
};

// The score sum_ab n_ab u_ab(r) of one table with fixed thresholds.
inline double Score(const std::vector<std::uint32_t>& cells, const std::vector<double>& a,
                    const std::vector<double>& b, double r) {
  const Correlation c(r);
  const double inf = kInfinity;
  const std::size_t rows = a.size() + 1;
  const std::size_t columns = b.size() + 1;
  const auto bound = [inf](const std::vector<double>& t, std::size_t k) {
    return k == 0 ? -inf : (k > t.size() ? inf : t[k - 1]);
  };
  double score = 0.0;
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      const std::uint32_t n = cells[i * columns + j];
      if (n == 0) {
        continue;
      }
      const double x0 = bound(a, i);
      const double x1 = bound(a, i + 1);
      const double y0 = bound(b, j);
      const double y1 = bound(b, j + 1);
      const double logPi = LogRectangle(x0, x1, y0, y1, c);
      const auto term = [&](double x, double y) {
        return std::exp(c.LogBivariateDensity(x, y) - logPi);
      };
      score += n * (term(x1, y1) - term(x0, y1) - term(x1, y0) + term(x0, y0));
    }
  }
  return score;
}

// The root of the score in (-1, 1), by the Illinois variant of regula
// falsi (superlinear, bracketed) to adjacent doubles or a score of 0.
inline double TwoStageCorrelation(const std::vector<std::uint32_t>& cells,
                                  const std::vector<double>& a, const std::vector<double>& b) {
  double lo = -0.999999;
  double hi = 0.999999;
  double scoreLo = Score(cells, a, b, lo);
  double scoreHi = Score(cells, a, b, hi);
  int side = 0;
  for (int step = 0; step < 200 && scoreLo > 0 && scoreHi < 0; ++step) {
    double next = (lo * scoreHi - hi * scoreLo) / (scoreHi - scoreLo);
    if (!(next > lo && next < hi)) {
      next = 0.5 * (lo + hi);
    }
    if (next <= lo || next >= hi) {
      break;
    }
    const double score = Score(cells, a, b, next);
    if (score > 0) {
      lo = next;
      scoreLo = score;
      scoreHi *= side == 1 ? 0.5 : 1.0;
      side = 1;
    } else if (score < 0) {
      hi = next;
      scoreHi = score;
      scoreLo *= side == -1 ? 0.5 : 1.0;
      side = -1;
    } else {
      return next;
    }
    if (hi - lo <= 1e-15) {
      break;
    }
  }
  return 0.5 * (lo + hi);
}

// The statistics of given codes (every case complete).
inline void Summarise(OrdinalData& data, const std::vector<int>& categories) {
  const std::size_t p = data.items;
  const std::size_t n = data.cases();
  data.itemStatistics.assign(p, {});
  for (std::size_t i = 0; i < p; ++i) {
    data.itemStatistics[i].counts.assign(static_cast<std::size_t>(categories[i]), 0);
  }
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t i = 0; i < p; ++i) {
      ++data.itemStatistics[i].counts[data.codes[c * p + i]];
    }
  }
  for (ItemStatistics& item : data.itemStatistics) {
    std::uint64_t below = 0;
    for (std::size_t k = 0; k + 1 < item.counts.size(); ++k) {
      below += item.counts[k];
      item.thresholds.push_back(
          gaussian::QuantileOfCounts(static_cast<double>(below), static_cast<double>(n - below)));
    }
  }
  data.tables.clear();
  for (std::size_t i = 0; i < p; ++i) {
    for (std::size_t j = i + 1; j < p; ++j) {
      std::vector<std::uint32_t> table(static_cast<std::size_t>(categories[i]) *
                                       static_cast<std::size_t>(categories[j]));
      for (std::size_t c = 0; c < n; ++c) {
        ++table[data.codes[c * p + i] * static_cast<std::size_t>(categories[j]) +
                data.codes[c * p + j]];
      }
      data.tables.push_back(table);
    }
  }
  data.pairs.clear();
  std::size_t t = 0;
  for (std::size_t i = 0; i < p; ++i) {
    for (std::size_t j = i + 1; j < p; ++j, ++t) {
      data.pairs.push_back({data.tables[t].data(),
                            TwoStageCorrelation(data.tables[t], data.itemStatistics[i].thresholds,
                                                data.itemStatistics[j].thresholds)});
    }
  }
}

// Cases of a one-factor model: item i = loading * F + sqrt(1 - loading^2)
// e, cut at thresholds spread evenly over (-1.5, 1.5) and shifted per item.
inline OrdinalData OneFactorData(std::size_t cases, const std::vector<int>& categories,
                                 unsigned seed, double loading = 0.7) {
  OrdinalData data;
  data.items = categories.size();
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal;
  data.codes.resize(cases * data.items);
  for (std::size_t c = 0; c < cases; ++c) {
    const double factor = normal(engine);
    for (std::size_t i = 0; i < data.items; ++i) {
      const double y = loading * factor + std::sqrt(1 - loading * loading) * normal(engine);
      const int k = categories[i];
      int code = 0;
      for (int t = 1; t < k; ++t) {
        const double cut = -1.5 + 3.0 * t / k + 0.2 * static_cast<double>(i % 3) - 0.2;
        code += y > cut ? 1 : 0;
      }
      data.codes[c * data.items + i] = static_cast<std::uint8_t>(code);
    }
  }
  Summarise(data, categories);
  return data;
}

// (1/N) sum_n psi_n psi_n' summed over the distinct response patterns, in
// long double: the reference the accumulator is held against.
inline std::vector<long double> PatternNacov(const OrdinalData& data, const Influences& f) {
  const std::size_t p = data.items;
  const std::size_t q = f.statistics();
  std::map<std::vector<std::uint8_t>, std::uint64_t> patterns;
  for (std::size_t c = 0; c < data.cases(); ++c) {
    ++patterns[std::vector<std::uint8_t>(
        data.codes.begin() + static_cast<std::ptrdiff_t>(c * p),
        data.codes.begin() + static_cast<std::ptrdiff_t>((c + 1) * p))];
  }
  std::vector<long double> sum(q * q, 0.0L);
  std::vector<long double> psi(q);
  for (const auto& [pattern, count] : patterns) {
    for (std::size_t s = 0; s < q; ++s) {
      const std::uint32_t first = f.FirstItem(s);
      const std::uint32_t second = f.SecondItem(s);
      const std::size_t index =
          first == second
              ? pattern[first]
              : pattern[first] * static_cast<std::size_t>(f.categories(second)) + pattern[second];
      psi[s] = f.Lookup(s)[index];
    }
    for (std::size_t s = 0; s < q; ++s) {
      for (std::size_t t = 0; t < q; ++t) {
        sum[s * q + t] += static_cast<long double>(count) * psi[s] * psi[t];
      }
    }
  }
  for (long double& x : sum) {
    x /= static_cast<long double>(data.cases());
  }
  return sum;
}

}  // namespace fenwold::acov::testing

#endif

// SPDX-License-Identifier: MIT
// The influences of the cases on thresholds and correlations: see
// influences.hpp.
#include "acov/influences.hpp"

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <utility>

#include "acov/log_normal.hpp"
#include "acov/parallel.hpp"
#include "acov/rectangle.hpp"

namespace fenwold::acov {

namespace {

// Turns category counts, thresholds and pair tables into one flat array of influence lookups, with
// the NACOV diagonal alongside. Compute validates the items, lays out the array (every item's
// thresholds first, then the pairs), fills the threshold lookups from the counts, and only then
// runs ComputePair over the pairs, since each pair subtracts multiples of its two items' threshold
// lookups. ComputePair works from log probabilities in two passes over the table: the first
// gathers the information and the H sums, the second writes psi. Everything is built in a local
// object that reaches the caller only on success.
constexpr int kMostCategories = 256;

// What one pair's computation needs of its two items.
struct ItemView {
  // The pointers are borrowed, from the caller's items and from the result's lookup array, so
  // neither may be resized while a view is in use.
  int categories;
  const double* thresholds;        // K - 1
  const double* thresholdLookups;  // (K - 1) x K: psi(tau_k | c) at [k K + c]
};

struct PairOutcome {
  PairStatus status;
  // NaN unless the status is Interior.
  double diagonal;
};

// The bounds of an item's categories: -inf, its thresholds, +inf.
std::vector<double> Bounds(const ItemView& item) {
  // Category k lies between bounds[k] and bounds[k + 1], so threshold k sits at index k + 1: three
  // categories give {-inf, t0, t1, +inf}. The outer categories then need no special case in the
  // cell loops.
  std::vector<double> bounds(static_cast<std::size_t>(item.categories) + 1);
  bounds.front() = -kInfinity;
  bounds.back() = kInfinity;
  for (int k = 0; k + 1 < item.categories; ++k) {
    bounds[static_cast<std::size_t>(k) + 1] = item.thresholds[k];
  }
  return bounds;
}

// exp(logNumerator - logDenominator), 0 where the denominator's cell is
// empty (probability 0).
double Ratio(double logNumerator, double logDenominator) {
  // Both tests come before the subtraction: -inf minus -inf would be NaN, and a finite numerator
  // over an empty cell would be +inf. Otherwise only the difference is exponentiated, so logs of
  // -800 and -801 give e although exp(-800) itself underflows to 0.
  if (logDenominator == -kInfinity || logNumerator == -kInfinity) {
    return 0.0;
  }
  return std::exp(logNumerator - logDenominator);
}

// Adds weight (d pi / d t_k) / pi to h[k] for the thresholds t_k that
// bound category `category` of an item whose bounds are `bounds` (the
// upper one with +, the lower one with -), the other item's category
// being (lo, hi].
void AddThresholdTerms(int category, const std::vector<double>& bounds, double lo, double hi,
                       const Correlation& c, double weight, double logPi, std::vector<double>& h) {
  const int thresholds = static_cast<int>(bounds.size()) - 2;
  // A category touches at most two thresholds. With three categories (thresholds 0 and 1),
  // category 0 adds only to h[0] with +, category 1 to h[0] with - and to h[1] with +, and
  // category 2 only to h[1] with -; the range test drops the infinite bounds.
  for (const int k : {category - 1, category}) {
    if (k < 0 || k >= thresholds) {
      continue;
    }
    const double logDerivative = LogDensity(bounds[k + 1]) +
                                 LogConditionalInterval(bounds[k + 1], lo, hi, c);
    const double ratio = Ratio(logDerivative, logPi);
    h[static_cast<std::size_t>(k)] += weight * (k == category ? ratio : -ratio);
  }
}

// One pair's lookup psi(r | a, b) into `lookup` (rows x columns), with its
// status and its diagonal element of NACOV.
PairOutcome ComputePair(const ItemView& rowItem, const ItemView& columnItem,
                        const std::uint32_t* cells, double cases, double r, double* lookup) {
  const int rows = rowItem.categories;
  const int columns = columnItem.categories;
  const std::size_t cellCount = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  // Cleared first because the Limit and NoInformation returns below leave the table as it is, and
  // an influence of 0 is what those statuses promise.
  for (std::size_t cell = 0; cell < cellCount; ++cell) {
    lookup[cell] = 0.0;
  }
  // Must precede the construction of Correlation: at |r| = 1 its s_ is 0, which the standardising
  // divides by and whose logarithm is taken.
  if (std::fabs(r) == 1.0) {
    return {PairStatus::Limit, std::nan("")};
  }
  const Correlation c(r);
  const std::vector<double> a = Bounds(rowItem);
  const std::vector<double> b = Bounds(columnItem);
  const auto at = [columns](int row, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(column);
  };

  std::vector<double> logCell(cellCount);
  std::vector<double> u(cellCount, 0.0);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      logCell[at(row, column)] = LogRectangle(a[row], a[row + 1], b[column], b[column + 1], c);
    }
  }
  // d pi / dr: the densities at the cell's corners, + at the upper-right
  // and lower-left, - at the other two.
  std::vector<double> logCorner(static_cast<std::size_t>(rows + 1) * (columns + 1));
  const auto corner = [columns](int row, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns + 1) +
           static_cast<std::size_t>(column);
  };
  for (int row = 0; row <= rows; ++row) {
    for (int column = 0; column <= columns; ++column) {
      // Corners on an infinite bound get -inf, which Ratio turns into a 0 term. Neighbouring cells
      // share corners, so each density is computed once for up to four cells.
      logCorner[corner(row, column)] = c.LogBivariateDensity(a[row], b[column]);
    }
  }
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const double logPi = logCell[at(row, column)];
      // Each corner is divided by pi before the signed sum, so that no density has to leave its
      // logarithm alone. For a 2 x 2 table with both thresholds 0 and r = 0, only the middle
      // corner is finite: 0.1592 / 0.25 gives u = 0.637 in cells (0,0) and (1,1), and -0.637 in
      // the other two.
      u[at(row, column)] = Ratio(logCorner[corner(row + 1, column + 1)], logPi) -
                           Ratio(logCorner[corner(row, column + 1)], logPi) -
                           Ratio(logCorner[corner(row + 1, column)], logPi) +
                           Ratio(logCorner[corner(row, column)], logPi);
    }
  }

  // I_rr and the H of every threshold of both items, over the cells with
  // cases (p = 0 elsewhere).
  double information = 0.0;
  std::vector<double> rowH(static_cast<std::size_t>(rows - 1), 0.0);
  std::vector<double> columnH(static_cast<std::size_t>(columns - 1), 0.0);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const std::uint32_t count = cells[at(row, column)];
      if (count == 0) {
        continue;
      }
      const double p = count / cases;
      const double cellU = u[at(row, column)];
      const double logPi = logCell[at(row, column)];
      information += p * cellU * cellU;
      // d pi / d a_k = phi(a_k) P(column | X = a_k): + for the row below
      // a_k (k = row), - for the row above it (k = row - 1); the columns'
      // thresholds b_l likewise, with the roles of the items exchanged.
      AddThresholdTerms(row, a, b[column], b[column + 1], c, p * cellU, logPi, rowH);
      AddThresholdTerms(column, b, a[row], a[row + 1], c, p * cellU, logPi, columnH);
    }
  }
  // Written as a negation so that NaN is caught together with 0; psi is divided by this value
  // below.
  if (!(information > 0.0) || !std::isfinite(information)) {
    return {PairStatus::NoInformation, std::nan("")};
  }

  double diagonal = 0.0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // Skipping matters although u is 0 here: the threshold terms subtracted below need not be 0,
      // and would leave a nonzero psi in the cell.
      if (logCell[at(row, column)] == -kInfinity) {
        continue;  // no case can be in a cell of probability 0
      }
      double psi = u[at(row, column)];
      // Needs the complete H sums, hence a second pass over the cells. It includes cells with
      // count 0, which get a psi but add nothing to the diagonal.
      for (int k = 0; k + 1 < rows; ++k) {
        psi -= rowH[static_cast<std::size_t>(k)] *
               rowItem.thresholdLookups[static_cast<std::size_t>(k) * rows + row];
      }
      for (int l = 0; l + 1 < columns; ++l) {
        psi -= columnH[static_cast<std::size_t>(l)] *
               columnItem.thresholdLookups[static_cast<std::size_t>(l) * columns + column];
      }
      psi /= information;
      lookup[at(row, column)] = psi;
      diagonal += cells[at(row, column)] / cases * psi * psi;
    }
  }
  return {PairStatus::Interior, diagonal};
}

Fault CheckItems(const std::vector<ItemStatistics>& items, std::uint64_t& cases) {
  if (items.empty()) {
    return Fault::NoItems;
  }
  // The first item's total becomes N and every later item must match it. The value is meaningful
  // to the caller only when None is returned.
  cases = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemStatistics& item = items[i];
    const std::size_t k = item.counts.size();
    if (k < 2 || k > kMostCategories) {
      return Fault::BadCategories;
    }
    if (item.thresholds.size() != k - 1) {
      return Fault::BadThresholds;
    }
    for (std::size_t t = 0; t < item.thresholds.size(); ++t) {
      // Equal neighbours pass, since a category without cases gives two equal thresholds; only a
      // descent is refused. Whether the thresholds agree with the counts is not checked here.
      if (!std::isfinite(item.thresholds[t]) ||
          (t > 0 && item.thresholds[t] < item.thresholds[t - 1])) {
        return Fault::BadThresholds;
      }
    }
    std::uint64_t total = 0;
    for (const std::uint64_t count : item.counts) {
      total += count;
    }
    if (i == 0) {
      cases = total;
    } else if (total != cases) {
      return Fault::BadCounts;
    }
  }
  return cases == 0 ? Fault::NoCases : Fault::None;
}

// Whether a pair's table has its two items' counts as its margins.
bool TableMatches(const std::uint32_t* cells, const ItemStatistics& rowItem,
                  const ItemStatistics& columnItem) {
  const std::size_t rows = rowItem.counts.size();
  const std::size_t columns = columnItem.counts.size();
  std::vector<std::uint64_t> columnSums(columns, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    std::uint64_t rowSum = 0;
    for (std::size_t column = 0; column < columns; ++column) {
      // Summed in 64 bits, as the item counts are, so that 32-bit cells cannot wrap the total. The
      // table comes without a length: the caller must supply rows x columns cells.
      rowSum += cells[row * columns + column];
      columnSums[column] += cells[row * columns + column];
    }
    if (rowSum != rowItem.counts[row]) {
      return false;
    }
  }
  return columnSums == columnItem.counts;
}

}  // namespace

Fault Influences::Compute(const std::vector<ItemStatistics>& items,
                          const std::vector<PairStatistics>& pairs, int threads,
                          Influences& out) noexcept {
  // Cleared before any check, so that every fault return leaves it empty.
  out = Influences();
  std::uint64_t cases = 0;
  if (const Fault fault = CheckItems(items, cases); fault != Fault::None) {
    return fault;
  }
  const std::size_t p = items.size();
  // p is at least 1 here, since CheckItems refuses an empty list, so p - 1 cannot wrap; a single
  // item needs no pairs.
  if (pairs.size() != p * (p - 1) / 2) {
    return Fault::PairsMissing;
  }
  try {
    Influences result;
    result.cases_ = cases;
    const double total = static_cast<double>(cases);
    // The thresholds' statistics and lookups, item by item.
    std::size_t lookupSize = 0;
    for (std::size_t i = 0; i < p; ++i) {
      const int k = static_cast<int>(items[i].counts.size());
      result.categories_.push_back(k);
      result.counts_.push_back(items[i].counts);
      result.firstThreshold_.push_back(result.thresholdCount_);
      result.thresholdCount_ += static_cast<std::size_t>(k - 1);
      for (int t = 0; t + 1 < k; ++t) {
        result.statisticItems_.push_back(
            {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i)});
        // Offsets count doubles from the start of lookups_. Items with 3 and 2 categories put
        // their thresholds at 0, 3 and 6, and their pair's 3 x 2 table at 8, for 14 in all.
        result.lookupOffsets_.push_back(lookupSize);
        lookupSize += static_cast<std::size_t>(k);
      }
    }
    std::vector<std::size_t> pairRows;
    std::vector<std::size_t> pairColumns;
    for (std::size_t i = 0; i < p; ++i) {
      for (std::size_t j = i + 1; j < p; ++j) {
        // The number of pairs already recorded is the index of this one, which ties the input to
        // the order (0,1), (0,2), ...: with four items, (1,2) is pair 3.
        const PairStatistics& pair = pairs[pairRows.size()];
        if (pair.cells == nullptr || !TableMatches(pair.cells, items[i], items[j])) {
          return Fault::InconsistentTable;
        }
        // Negated so that NaN fails too.
        if (!(std::fabs(pair.correlation) <= 1.0)) {
          return Fault::BadCorrelation;
        }
        pairRows.push_back(i);
        pairColumns.push_back(j);
        result.statisticItems_.push_back(
            {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
        result.lookupOffsets_.push_back(lookupSize);
        lookupSize += items[i].counts.size() * items[j].counts.size();
      }
    }
    // Allocated once at its final size: the views and the workers hold pointers into it, which a
    // later resize would invalidate.
    result.lookups_.assign(lookupSize, 0.0);
    result.diagonal_.assign(result.statistics(), 0.0);
    result.hasInfluence_.assign(result.statistics(), 1);
    result.pairStatus_.assign(pairs.size(), PairStatus::Interior);

    // psi(tau_ik | c) = ([c <= k] - F_ik) / phi(tau_ik), F from the counts.
    for (std::size_t i = 0; i < p; ++i) {
      const int k = result.categories_[i];
      std::uint64_t cumulative = 0;
      for (int t = 0; t + 1 < k; ++t) {
        cumulative += items[i].counts[static_cast<std::size_t>(t)];
        const std::size_t s = result.ThresholdStatistic(i, t);
        const double density =
            std::exp(LogDensity(items[i].thresholds[static_cast<std::size_t>(t)]));
        // Subtracting in integers keeps the digits of 1 - F when F is near 1. With counts 20, 50,
        // 30 and t = 0, the numerators are 0.8 for category 0 and -0.2 for the others: their mean
        // is 0.2 x 0.8 - 0.8 x 0.2 = 0, and the diagonal is 0.16 / density^2.
        const double below = static_cast<double>(cases - cumulative) / total / density;
        const double above = -static_cast<double>(cumulative) / total / density;
        double* lookup = result.lookups_.data() + result.lookupOffsets_[s];
        double diagonal = 0.0;
        for (int category = 0; category < k; ++category) {
          lookup[category] = category <= t ? below : above;
          diagonal += static_cast<double>(items[i].counts[static_cast<std::size_t>(category)]) /
                      total * lookup[category] * lookup[category];
        }
        result.diagonal_[s] = diagonal;
      }
    }

    std::vector<ItemView> views;
    for (std::size_t i = 0; i < p; ++i) {
      // An item's threshold lookups are adjacent, K values each, so a pointer to the first one
      // serves them all by k K + c.
      views.push_back({result.categories_[i], items[i].thresholds.data(),
                       result.lookups_.data() + result.lookupOffsets_[result.firstThreshold_[i]]});
    }
    std::atomic<bool> memoryShort{false};
    // Each pair writes only its own stretch of lookups_ and its own elements of the other arrays,
    // and reads only threshold lookups finished above, so no lock is needed. hasInfluence_ holds
    // bytes, not packed bits, so neighbouring pairs can be written at the same time.
    ParallelFor(threads, pairs.size(), [&](std::size_t pair, int) {
      const std::size_t s = result.PairStatistic(pair);
      try {
        const PairOutcome outcome = ComputePair(views[pairRows[pair]], views[pairColumns[pair]],
                                                pairs[pair].cells, total, pairs[pair].correlation,
                                                result.lookups_.data() + result.lookupOffsets_[s]);
        result.pairStatus_[pair] = outcome.status;
        result.diagonal_[s] = outcome.diagonal;
        result.hasInfluence_[s] = outcome.status == PairStatus::Interior ? 1 : 0;
      } catch (const std::bad_alloc&) {
        // ComputePair allocates its work arrays, so it can throw; the failure is kept as a flag
        // rather than let out of the worker's function, and becomes a fault after the loop.
        memoryShort.store(true);
      }
    });
    if (memoryShort) {
      return Fault::OutOfMemory;
    }
    out = std::move(result);
    return Fault::None;
  } catch (const std::bad_alloc&) {
    // An impossible vector size throws length_error instead of bad_alloc; both are reported as the
    // same fault, since this function is noexcept.
    return Fault::OutOfMemory;
  } catch (const std::length_error&) {
    return Fault::OutOfMemory;
  }
}

}  // namespace fenwold::acov

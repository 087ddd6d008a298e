// TEMPORARY stand-in for the counting engine's interface (lead's worktree only).
#ifndef FENWOLD_MATRIX_BIT_PLANES_HPP
#define FENWOLD_MATRIX_BIT_PLANES_HPP
#include <cstdint>
#include <vector>
namespace fenwold {
class BitPlanes {
 public:
  std::uint32_t items() const { return items_; }
  std::uint64_t cases() const { return cases_; }
  std::uint64_t ones(std::uint32_t item) const { return ones_[item]; }
  std::uint64_t scored(std::uint32_t item) const { return scored_[item]; }
  std::vector<std::vector<std::uint8_t>> values;  // per case
  std::uint32_t items_ = 0;
  std::uint64_t cases_ = 0;
  std::vector<std::uint64_t> ones_, scored_;
};
class PlaneBuilder {
 public:
  bool AddCase(const std::uint8_t* values, std::uint32_t count) {
    planes_.values.emplace_back(values, values + count);
    if (count > planes_.items_) planes_.items_ = count;
    ++planes_.cases_;
    return true;
  }
  bool Finish(BitPlanes& planes) {
    planes_.ones_.assign(planes_.items_, 0);
    planes_.scored_.assign(planes_.items_, 0);
    for (auto& v : planes_.values) {
      for (std::size_t k = 0; k < v.size(); ++k) {
        if (v[k] <= 1) { planes_.scored_[k]++; planes_.ones_[k] += v[k]; }
      }
    }
    planes = planes_;
    return true;
  }
 private:
  BitPlanes planes_;
};
struct PairCounts { std::uint32_t count00 = 0, count01 = 0, count10 = 0, count11 = 0; };
inline std::size_t PairIndex(std::uint32_t i, std::uint32_t j, std::uint32_t n) {
  return std::size_t{i} * (2 * std::size_t{n} - i - 1) / 2 + (j - i - 1);
}
inline bool CountAllPairs(const BitPlanes& planes, unsigned, std::vector<PairCounts>& counts) {
  const std::uint32_t n = planes.items();
  counts.assign(std::size_t{n} * (n - 1) / 2, PairCounts{});
  for (auto& v : planes.values) {
    for (std::uint32_t i = 0; i < v.size(); ++i) {
      if (v[i] > 1) continue;
      for (std::uint32_t j = i + 1; j < v.size(); ++j) {
        if (v[j] > 1) continue;
        PairCounts& c = counts[PairIndex(i, j, n)];
        if (v[i] == 0) { if (v[j] == 0) c.count00++; else c.count01++; }
        else { if (v[j] == 0) c.count10++; else c.count11++; }
      }
    }
  }
  return true;
}
}  // namespace fenwold
#endif

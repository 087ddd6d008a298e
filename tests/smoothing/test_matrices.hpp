// SPDX-License-Identifier: MIT
// Matrices for the definiteness and smoothing tests: compound symmetry
// (eigenvalues and nearest correlation matrix known in closed form), block
// diagonals of them, and a seeded tetrachoric-like matrix made
// non-positive-definite by noise.
#ifndef FENWOLD_TESTS_SMOOTHING_TEST_MATRICES_HPP
#define FENWOLD_TESTS_SMOOTHING_TEST_MATRICES_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace fenwold_test {

// A row-major square matrix.
struct SquareMatrix {
  std::size_t n = 0;
  std::vector<double> a;

  double at(std::size_t i, std::size_t j) const { return a[i * n + j]; }
};

// The n x n matrix of the row-major `elements`.
inline SquareMatrix Square(std::size_t n, std::vector<double> elements) {
  return SquareMatrix{n, std::move(elements)};
}

// Unit diagonal, every other element r: eigenvalues 1 + (n - 1) r (once)
// and 1 - r (n - 1 times).
inline SquareMatrix CompoundSymmetry(std::size_t n, double r) {
  SquareMatrix m{n, std::vector<double>(n * n, r)};
  for (std::size_t i = 0; i < n; ++i) m.a[i * n + i] = 1;
  return m;
}

// The blocks along the diagonal, zero elsewhere.
inline SquareMatrix BlockDiagonal(const std::vector<SquareMatrix>& blocks) {
  std::size_t n = 0;
  for (const SquareMatrix& b : blocks) n += b.n;
  SquareMatrix m{n, std::vector<double>(n * n, 0.0)};
  std::size_t at = 0;
  for (const SquareMatrix& b : blocks) {
    for (std::size_t i = 0; i < b.n; ++i) {
      for (std::size_t j = 0; j < b.n; ++j) m.a[(at + i) * n + at + j] = b.at(i, j);
    }
    at += b.n;
  }
  return m;
}

// One factor with loadings in [0.3, 0.8], a second shared by the odd items,
// plus symmetric uniform noise in [-noise, noise], clipped to [-0.99, 0.99]:
// for noise 0.1 and more, clearly not positive definite.
inline SquareMatrix TetrachoricLike(std::size_t n, double noise, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> loading(0.3, 0.8);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> load(n);
  for (double& l : load) l = loading(engine);
  SquareMatrix m{n, std::vector<double>(n * n, 1.0)};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const double shared = (i % 2 == 1 && j % 2 == 1) ? 0.1 : 0.0;
      const double r = std::clamp(load[i] * load[j] + shared + noise * unit(engine), -0.99, 0.99);
      m.a[i * n + j] = r;
      m.a[j * n + i] = r;
    }
  }
  return m;
}

// What a tetrachoric matrix of very easy and very hard items looks like:
// a fraction `limits` of the pairs at +1 or -1 (a sign at random), the
// others uniform in [-0.9, 0.9].  Far from positive definite.
inline SquareMatrix LimitHeavy(std::size_t n, double limits, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  SquareMatrix m{n, std::vector<double>(n * n, 1.0)};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const double pick = unit(engine);
      const double value = unit(engine);
      const double r = pick < limits ? (value < 0.5 ? -1.0 : 1.0) : 1.8 * value - 0.9;
      m.a[i * n + j] = r;
      m.a[j * n + i] = r;
    }
  }
  return m;
}

}  // namespace fenwold_test

#endif

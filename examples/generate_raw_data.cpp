// Writes a raw data file of dichotomous item scores drawn from a latent
// factor model, for trying the program out and for timing it.
//
//   generate_raw_data CASES ITEMS SEED OUTPUT [FACTORS]
//
// Each case draws FACTORS (1 or 2, default 2) standard normal factors; with
// two, they correlate 0.4 and the items alternate between them.  Item i
// (from 0) has the latent response  y = l_i * F + sqrt(1 - l_i^2) * e_i  with
// loading l_i between 0.45 and 0.70 and its own standard normal error e_i,
// and scores 1 when y exceeds the threshold that gives it the proportion
// p_i of ones; the p_i are spread evenly from 0.15 to 0.85.  The same seed
// always gives the same file on the same standard library.
//
// Lines hold the items separated by blanks and end with CR LF.
//
// The shipped example is   generate_raw_data 300 12 4 tenitems.dat
// and the timing file      generate_raw_data 15000 50 1 bench15000x50.dat
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kFactorCorrelation = 0.4;
constexpr double kLowestProportion = 0.15;
constexpr double kHighestProportion = 0.85;
constexpr double kLowestLoading = 0.45;
constexpr double kHighestLoading = 0.70;

double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The z with NormalCdf(z) = p, by bisection; p lies well inside (0, 1).
double NormalQuantile(double p) {
  double low = -10;
  double high = 10;
  for (int step = 0; step < 200; ++step) {
    double middle = 0.5 * (low + high);
    if (NormalCdf(middle) < p) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return 0.5 * (low + high);
}

bool ParseCount(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value > 0;
}

int Usage() {
  std::cerr << "usage: generate_raw_data CASES ITEMS SEED OUTPUT [FACTORS]\n"
               "  CASES, ITEMS: positive counts; SEED: an unsigned integer;\n"
               "  FACTORS: 1 or 2 (default 2)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return Usage();
  long long cases = 0;
  long long items = 0;
  long long factors = 2;
  if (!ParseCount(argv[1], cases) || !ParseCount(argv[2], items)) return Usage();
  if (argc == 6 && (!ParseCount(argv[5], factors) || factors > 2)) return Usage();
  char* seedEnd = nullptr;
  std::uint64_t seed = std::strtoull(argv[3], &seedEnd, 10);
  if (seedEnd == argv[3] || *seedEnd != '\0') return Usage();

  std::vector<double> loading(static_cast<size_t>(items));
  std::vector<double> threshold(loading.size());
  for (long long i = 0; i < items; ++i) {
    double position = items == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(items - 1);
    double proportion = kLowestProportion + (kHighestProportion - kLowestProportion) * position;
    threshold[static_cast<size_t>(i)] = NormalQuantile(1 - proportion);
    // Loadings cycle through their range so that neither factor gets only
    // the strong or only the weak items.
    double cycle = static_cast<double>((i * 7) % 11) / 10.0;
    loading[static_cast<size_t>(i)] = kLowestLoading + (kHighestLoading - kLowestLoading) * cycle;
  }

  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "generate_raw_data: cannot create " << argv[4] << "\n";
    return 1;
  }
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double ownShare = std::sqrt(1 - kFactorCorrelation * kFactorCorrelation);
  std::string line;
  for (long long c = 0; c < cases; ++c) {
    double first = normal(engine);
    double second = kFactorCorrelation * first + ownShare * normal(engine);
    line.clear();
    for (long long i = 0; i < items; ++i) {
      double l = loading[static_cast<size_t>(i)];
      double factor = factors == 2 && i % 2 == 1 ? second : first;
      double latent = l * factor + std::sqrt(1 - l * l) * normal(engine);
      if (i > 0) line += ' ';
      line += latent > threshold[static_cast<size_t>(i)] ? '1' : '0';
    }
    line += "\r\n";
    out << line;
  }
  out.close();
  if (!out) {
    std::cerr << "generate_raw_data: cannot write " << argv[4] << "\n";
    return 1;
  }
  return 0;
}

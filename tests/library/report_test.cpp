// SPDX-License-Identifier: MIT
// The library's calls of what follows the estimates, from the public
// header only: ReportPairs over a ComputeTetrachoricPairs result, CheckMatrix
// (check, smoothing, no coefficient, sizes) and StatusText.
//
// Sources: the expected texts are those the command line prints (its
// end-to-end tests see them after "fenwold: warning: "); the smoothed
// matrix is SmoothCorrelationMatrix's own.  Tolerance: none.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenwold/report.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold_test {
namespace {

using fenwold::MessageKind;
using fenwold::Status;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> Texts(const std::vector<fenwold::Message>& messages, MessageKind kind) {
  std::vector<std::string> texts;
  for (const fenwold::Message& message : messages) {
    if (message.kind == kind) {
      texts.push_back(message.text);
    }
  }
  return texts;
}

// Three items: a constant one, and two with an empty cell between them.
TEST(ReportPairs, OfAComputedResultNamesTheConstantItemAndThePairs) {
  const std::uint8_t scores[] = {1, 0, 0,  //
                                 1, 1, 1,  //
                                 1, 0, 0,  //
                                 1, 1, 0};
  fenwold::TetrachoricPairs pairs;
  ASSERT_EQ(fenwold::ComputeTetrachoricPairs(scores, 4, 3, 9, {}, pairs), Status::Ok);
  const std::vector<std::string> names = {"a", "b", "c"};
  fenwold::PairReport report;
  ASSERT_EQ(fenwold::ReportPairs(pairs, names, {}, report), Status::Ok);
  EXPECT_EQ(
      Texts(report.messages, MessageKind::Warning),
      (std::vector<std::string>{"a is 1 in all 4 scored cases",
                                "b and c: one empty cell (00=2 01=0 10=1 11=1), coefficient +1",
                                "2 pairs cannot be estimated; written as NA"}));
  EXPECT_FALSE(report.fails);
  EXPECT_EQ(report.noCoefficient, 2u);

  fenwold::ReportOptions lower;
  lower.writesNa = false;
  lower.naHint = "a hint";
  ASSERT_EQ(fenwold::ReportPairs(pairs, names, lower, report), Status::Ok);
  EXPECT_TRUE(report.fails);
  EXPECT_EQ(Texts(report.messages, MessageKind::Error),
            (std::vector<std::string>{"a is 1 in all 4 scored cases",
                                      "2 pairs cannot be estimated; a hint"}));

  EXPECT_EQ(fenwold::ReportPairs(pairs, {"a", "b"}, {}, report), Status::InvalidValue);
  EXPECT_TRUE(report.messages.empty());
}

// A matrix that is not positive definite gets the warning, or with
// smoothing the smoothed matrix and its line; NaN refuses smoothing only.
TEST(CheckMatrix, WarnsSmoothsOrRefuses) {
  const std::vector<std::string> names = {"x", "y", "z"};
  const std::vector<double> indefinite = {0.9, 0.9, -0.9};  // (x,y), (x,z), (y,z)

  std::vector<double> coefficient = indefinite;
  fenwold::MatrixCheck check;
  ASSERT_EQ(fenwold::CheckMatrix(names, coefficient, {}, check), Status::Ok);
  ASSERT_EQ(check.messages.size(), 1u);
  EXPECT_EQ(check.messages[0].kind, MessageKind::Warning);
  EXPECT_EQ(
      check.messages[0].text.rfind("the matrix is not positive definite (smallest eigenvalue ", 0),
      0u)
      << check.messages[0].text;
  EXPECT_EQ(coefficient, indefinite);

  fenwold::MatrixCheckOptions smooth;
  smooth.smooth = true;
  ASSERT_EQ(fenwold::CheckMatrix(names, coefficient, smooth, check), Status::Ok);
  EXPECT_TRUE(check.smoothed);
  EXPECT_FALSE(check.fails);
  std::vector<double> full = {1, 0.9, 0.9, 0.9, 1, -0.9, 0.9, -0.9, 1};
  fenwold::SmoothingReport report;
  ASSERT_EQ(fenwold::SmoothCorrelationMatrix(full.data(), 3, full.data(), report), Status::Ok);
  EXPECT_EQ(coefficient, (std::vector<double>{full[1], full[2], full[5]}));
  ASSERT_EQ(check.messages.size(), 1u);
  EXPECT_EQ(check.messages[0].text.rfind("smoothed: largest change ", 0), 0u);

  std::vector<double> missing = {0.5, kNaN, 0.2};
  smooth.smoothOption = "--smooth";
  ASSERT_EQ(fenwold::CheckMatrix(names, missing, smooth, check), Status::Ok);
  EXPECT_TRUE(check.fails);
  EXPECT_EQ(Texts(check.messages, MessageKind::Error),
            std::vector<std::string>{"--smooth needs a coefficient for every pair"});
  ASSERT_EQ(fenwold::CheckMatrix(names, missing, {}, check), Status::Ok);
  EXPECT_TRUE(check.messages.empty());  // nothing to check

  fenwold::MatrixCheckOptions quiet;
  quiet.quiet = true;
  coefficient = indefinite;
  ASSERT_EQ(fenwold::CheckMatrix(names, coefficient, quiet, check), Status::Ok);
  EXPECT_TRUE(check.messages.empty());

  EXPECT_EQ(fenwold::CheckMatrix({"x", "y"}, coefficient, {}, check), Status::InvalidValue);
}

TEST(StatusText, NamesEveryStatus) {
  const std::vector<std::pair<Status, std::string>> texts = {
      {Status::Ok, "ok"},
      {Status::InvalidOption, "invalid option"},
      {Status::InvalidValue, "invalid value"},
      {Status::TooManyCases, "more than 4294967295 cases"},
      {Status::TooManyItems, "too many items"},
      {Status::OutOfMemory, "out of memory"},
      {Status::Cancelled, "cancelled"},
      {Status::NotConverged, "did not converge"},
      {Status::TooManyCategories, "too many categories"}};
  for (const auto& [status, text] : texts) {
    EXPECT_EQ(fenwold::StatusText(status), text);
  }
}

}  // namespace
}  // namespace fenwold_test

// SPDX-License-Identifier: MIT
#include "engine/pair_report.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "engine/shortest_number.hpp"

namespace fenwold {
namespace {

// One-empty-cell warnings and at-a-limit warnings are counted apart, so each kind can show ten
// lines of its own before Finish gives its number.
constexpr std::size_t kWarnedPairs = 10;  // pairs with one empty cell (at a limit) shown
// Pairs explained by naming a constant item do not use up this allowance; only lines that show a
// table do.
constexpr std::size_t kFailedPairs = 20;  // pairs with no coefficient shown by their counts

// "(00=5 01=0 10=3 11=9)": a fourfold table by its cells' values; a larger
// one row by row, "(table 5 0 2/3 9 1)".
std::string Table(const TableView& t) {
  // The first digit of a label is the row (first item's category) and the second the column, so 01
  // is row 0, column 1.
  if (t.rows == 2 && t.columns == 2) {
    return "(00=" + std::to_string(t.cell(0, 0)) + " 01=" + std::to_string(t.cell(0, 1)) +
           " 10=" + std::to_string(t.cell(1, 0)) + " 11=" + std::to_string(t.cell(1, 1)) + ")";
  }
  std::string text = "(table";
  for (std::uint32_t r = 0; r < t.rows; ++r) {
    for (std::uint32_t c = 0; c < t.columns; ++c) {
      // A slash opens each row after the first and a space comes before every other cell, so no
      // separator trails at the end.
      text += c == 0 ? (r == 0 ? " " : "/") : " ";
      text += std::to_string(t.cell(r, c));
    }
  }
  return text + ")";
}

// "NAME has no scored case", "NAME is V in its only scored case" or "NAME
// is V in all N scored cases".
std::string ConstantItem(const std::string& name, const ReportedItem& item) {
  // This case has to come first: ReportedItemOf marks an item with no scored case as constant with
  // value 0, which would otherwise read "is 0 in all 0 scored cases".
  if (item.scored == 0) {
    return name + " has no scored case";
  }
  return name + " is " + std::to_string(item.value) +
         (item.scored == 1 ? " in its only scored case"
                           : " in all " + std::to_string(item.scored) + " scored cases");
}

// The report's counting and lines, pair by pair.
class Reporter {
 public:
  // Counts, results and options are kept by reference and must outlive the reporter. Pairs without
  // a coefficient go untold only when they are written as NA and the run is quiet; if they are
  // errors, quiet does not silence them.
  Reporter(const ContingencyTables& counts, const std::vector<EstimatedPair>& results,
           const ReportOptions& options)
      : counts_(counts),
        results_(results),
        options_(options),
        tellsFaults_(!options.writesNa || !options.quiet),
        faultKind_(options.writesNa ? MessageKind::Warning : MessageKind::Error) {}

  // Pair p, named `pair`; `constantItems` (may be empty) gives the lines of
  // the constant items a zero marginal comes from, and whether there are
  // any.
  void Visit(std::size_t p, const std::string& pair, const std::function<bool()>& constantItems) {
    // HasCoefficient is asked before the status, so a pair with a floating-point flag counts as
    // having no coefficient even if its status is OneEmptyCell or Limit, and gets no warning of
    // that kind.
    const EstimatedPair& result = results_[p];
    const PairStatus status = result.estimate.status;
    if (!HasCoefficient(result)) {
      ++report_.noCoefficient;
      const bool fault = result.flag != FloatingPointFlag::None;
      // The order of these tests matters because constantItems() adds messages as it runs: it may
      // be called only when faults are told and the cause is a zero marginal without a flag. On
      // return the pair has already been counted, so the closing total still includes it.
      if (!tellsFaults_ ||
          (!fault && status == PairStatus::ZeroMarginal && constantItems && constantItems())) {
        return;
      }
      if (shown_ < kFailedPairs) {
        ++shown_;
        // The flag takes precedence over the status, which may look normal for a pair whose
        // estimation raised a fault.
        const char* what = fault ? "floating-point fault" : PairStatusText(status);
        Add(faultKind_, pair + ": " + what + " " + Table(counts_.table(p)));
      }
    } else if (status == PairStatus::OneEmptyCell) {
      ++warned_;
      if (!options_.quiet && warned_ <= kWarnedPairs) {
        Add(MessageKind::Warning, pair + ": one empty cell " + Table(counts_.table(p)) +
                                      ", coefficient " + (result.estimate.r > 0 ? "+1" : "-1"));
      }
    } else if (status == PairStatus::Limit) {
      ++limits_;
      if (!options_.quiet && limits_ <= kWarnedPairs) {
        Add(MessageKind::Warning, pair + ": at a limit " + Table(counts_.table(p)) +
                                      ", coefficient " + (result.estimate.r > 0 ? "+1" : "-1"));
      }
    } else if (status == PairStatus::Corrected) {
      // Corrected pairs get no line of their own; Finish gives their number in one line.
      ++corrected_;
    }
  }

  void Add(MessageKind kind, std::string text) {
    report_.messages.push_back({kind, std::move(text)});
  }
  bool tellsFaults() const { return tellsFaults_; }
  MessageKind faultKind() const { return faultKind_; }

  // Call this once, after the last Visit: the totals depend on all the counters, and the number of
  // pairs without a coefficient must be the last line.
  PairReport Finish() {
    // Up to ten pairs have all been shown already, so a total would add nothing. With 12 such
    // pairs there are ten lines and then "12 pairs with one empty cell in all".
    if (!options_.quiet && warned_ > kWarnedPairs) {
      Add(MessageKind::Warning, std::to_string(warned_) + " pairs with one empty cell in all");
    }
    if (!options_.quiet && limits_ > kWarnedPairs) {
      Add(MessageKind::Warning, std::to_string(limits_) + " pairs at a limit in all");
    }
    if (!options_.quiet && corrected_ > 0) {
      Add(MessageKind::Warning,
          std::to_string(corrected_) +
              (corrected_ == 1 ? " pair had an empty cell; " : " pairs had an empty cell; ") +
              ShortestNumber(options_.correct) + " added to it");
    }
    const std::size_t failed = report_.noCoefficient;
    if (failed > 0 && tellsFaults_) {
      const std::string total = std::to_string(failed) +
                                (failed == 1 ? " pair cannot" : " pairs cannot") + " be estimated";
      if (options_.writesNa) {
        Add(MessageKind::Warning, total + "; written as NA");
      } else {
        Add(MessageKind::Error, total + (options_.naHint.empty() ? "" : "; " + options_.naHint));
      }
    }
    // Quiet has no part in this: a run that cannot write NA fails on a single pair without a
    // coefficient.
    report_.fails = failed > 0 && !options_.writesNa;
    if (report_.fails) {
      // The run fails: warnings about the matrix it will not write would
      // only bury the reason.
      std::vector<Message>& messages = report_.messages;
      // When the run fails, faultKind_ is Error, so the lines on constant items and failed pairs
      // survive, in their order.
      messages.erase(
          std::remove_if(messages.begin(), messages.end(),
                         [](const Message& m) { return m.kind == MessageKind::Warning; }),
          messages.end());
    }
    return report_;
  }

 private:
  const ContingencyTables& counts_;
  const std::vector<EstimatedPair>& results_;
  const ReportOptions& options_;
  const bool tellsFaults_;
  const MessageKind faultKind_;
  PairReport report_;
  std::size_t warned_ = 0;
  std::size_t limits_ = 0;
  std::size_t corrected_ = 0;
  std::size_t shown_ = 0;
};

}  // namespace

PairReport ReportPairs(const std::vector<std::string>& names,
                       const std::vector<ReportedItem>& items, const ContingencyTables& counts,
                       const std::vector<EstimatedPair>& results, const ReportOptions& options) {
  Reporter reporter(counts, results, options);
  const auto n = static_cast<std::uint32_t>(names.size());
  // An item constant over its scored cases can spoil its pairs with many others; this keeps its
  // line to one.
  std::vector<bool> named(n, false);
  const auto constant = [&items](std::uint32_t item) { return items[item].constant; };
  const auto nameItem = [&](std::uint32_t item) {
    if (!named[item]) {
      named[item] = true;
      reporter.Add(reporter.faultKind(), ConstantItem(names[item], items[item]));
    }
  };
  // p runs along with the pairs in PairIndex order, the order of the tables and results: for four
  // items (0,1), (0,2), (0,3), (1,2), (1,3), (2,3).
  std::size_t p = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = i + 1; j < n; ++j, ++p) {
      reporter.Visit(p, names[i] + " and " + names[j], [&]() {
        // Neither item is constant on its own, so the empty marginal arises only among the cases
        // scored in both; returning false has Visit show the pair with its table.
        if (!constant(i) && !constant(j)) {
          return false;
        }
        if (constant(i)) {
          nameItem(i);
        }
        if (constant(j)) {
          nameItem(j);
        }
        return true;
      });
    }
  }
  return reporter.Finish();
}

PairReport ReportTables(const std::vector<std::uint64_t>& lines, const ContingencyTables& counts,
                        const std::vector<EstimatedPair>& results, const ReportOptions& options) {
  Reporter reporter(counts, results, options);
  for (std::size_t p = 0; p < counts.size(); ++p) {
    // There are no items to name here, so the callback is empty; Visit tests for that, and a zero
    // marginal is shown with its table. `lines` needs an entry for each table.
    reporter.Visit(p, "line " + std::to_string(lines[p]), {});
  }
  return reporter.Finish();
}

}  // namespace fenwold

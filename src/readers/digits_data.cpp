// SPDX-License-Identifier: MIT
#include "readers/digits_data.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "readers/memory_source.hpp"

namespace fenwold {
namespace {

// Where the digits reader's cases go: the plane builder, through one row of
// values reused for every case (its digits' values turned into codes, or
// into missing scores, first).  Also keeps what the warnings about cases
// of different length and about values 2 to 9 need, and stops at a line of
// too many items or one whose matrix would not fit.
class PlaneDestination {
 public:
  PlaneDestination(CaseSink& builder, const std::function<void()>& progress,
                   const DigitsDataLimits& limits, const ValueRules& values)
      : builder_(builder), progress_(progress), limits_(limits) {
    if (values.ordinal) {
      coder_ = std::make_unique<ValueCoder>(values, ValueCoder::kDigitsTable);
    }
    for (std::uint8_t digit = 0; digit <= 9; ++digit) {
      if (values.IsMissing(digit)) {
        missingDigits_.push_back(digit);
      }
    }
  }

  bool BeginCase(bool /*first*/) {
    if (outOfMemory_ || tooManyItems_ || tooWide_ != 0) {
      return false;
    }
    if (cases_ == kMaximumCases) {
      tooManyCases_ = true;
      return false;
    }
    return true;
  }

  std::uint8_t* ItemRow(std::size_t capacity) {
    if (capacity > row_.size()) {
      row_.resize(std::max(capacity, 2 * row_.size()));
    }
    return row_.data();
  }

  bool AddItem(std::uint64_t item, std::uint8_t value) {
    if (item > limits_.maximumItems) {
      tooManyItems_ = true;
      return false;
    }
    // A line longer than every one before: at each power of two of its
    // items, whether their matrix can be held (so that a line too long for
    // it is refused before its row has grown to its length).
    if (item > longest_ && item >= DigitsDataLimits::kFirstItemsChecked &&
        (item & (item - 1)) == 0 && limits_.itemsFit) {
      if (!limits_.itemsFit(item)) {
        tooWide_ = item;
        tooWideAtLeast_ = true;
        return false;
      }
    }
    if (item > row_.size()) {
      row_.resize(std::max<std::size_t>(item, 2 * row_.size()));
    }
    row_[item - 1] = value;
    return true;
  }

  void EndCase(std::uint64_t items, std::uint64_t line) {
    if (tooWide_ != 0) {
      return;
    }
    if (tooManyItems_ || items > limits_.maximumItems) {
      tooManyItems_ = true;
      tooManyItemsLine_ = line;
      return;
    }
    if (items > longest_ && limits_.itemsFit && !limits_.itemsFit(items)) {
      tooWide_ = items;
      return;
    }
    const std::uint8_t* values = row_.data();
    if (coder_ != nullptr) {
      values = coder_->CodeRow(row_.data(), static_cast<std::uint32_t>(items));
    } else {
      // A pass over the row for each digit read as missing (one compare
      // and blend a vector).
      std::uint8_t* row = row_.data();
      for (const std::uint8_t digit : missingDigits_) {
        for (std::uint64_t k = 0; k < items; ++k) {
          row[k] = row[k] == digit ? kMissingValue : row[k];
        }
      }
      CountOrdinal(items);
    }
    if (!builder_.AddCase(values, static_cast<std::uint32_t>(items))) {
      outOfMemory_ = true;
      return;
    }
    if (cases_ == 0 || items > longest_) {
      // Every case before this one is shorter.
      firstShorterLine_ = cases_ == 0 ? 0 : firstLine_;
      shorter_ = cases_;
      longest_ = static_cast<std::uint32_t>(items);
    } else if (items < longest_) {
      if (shorter_ == 0) {
        firstShorterLine_ = line;
      }
      ++shorter_;
    }
    if (cases_ == 0) {
      firstLine_ = line;
    }
    ++cases_;
    if ((cases_ & 4095) == 0 && progress_) {
      progress_();
    }
  }

  bool outOfMemory() const { return outOfMemory_; }
  bool tooManyCases() const { return tooManyCases_; }
  bool tooManyItems() const { return tooManyItems_; }
  std::uint64_t tooManyItemsLine() const { return tooManyItemsLine_; }
  std::uint64_t tooWide() const { return tooWide_; }
  bool tooWideAtLeast() const { return tooWideAtLeast_; }
  // Per item, the cases holding a value 2 to 9.
  const std::vector<std::uint64_t>& ordinal() const { return ordinal_; }
  std::uint64_t shorter() const { return shorter_; }
  std::uint64_t firstShorterLine() const { return firstShorterLine_; }
  std::uint32_t longest() const { return longest_; }
  std::uint64_t cases() const { return cases_; }
  std::uint64_t firstLine() const { return firstLine_; }

 private:
  // Values 2 to 9 are missing for the analysis, but counted: ordinal
  // scores taken for 0/1 data must not pass in silence.
  void CountOrdinal(std::uint64_t items) {
    if (items > ordinal_.size()) {
      ordinal_.resize(items);
    }
    for (std::uint64_t k = 0; k < items; ++k) {
      ordinal_[k] += static_cast<unsigned>(row_[k] - 2u) <= 7u ? 1 : 0;
    }
  }

  CaseSink& builder_;
  const std::function<void()>& progress_;
  const DigitsDataLimits& limits_;
  std::unique_ptr<ValueCoder> coder_;        // ordinal: the digits' codes
  std::vector<std::uint8_t> missingDigits_;  // 0/1 scores: the digits read as missing
  std::vector<std::uint64_t> ordinal_;       // per item: cases with a value 2 to 9
  std::vector<std::uint8_t> row_ = std::vector<std::uint8_t>(64);
  std::uint64_t cases_ = 0;
  std::uint32_t longest_ = 0;
  std::uint64_t shorter_ = 0;
  std::uint64_t firstShorterLine_ = 0;
  std::uint64_t firstLine_ = 0;
  bool outOfMemory_ = false;
  bool tooManyCases_ = false;
  bool tooManyItems_ = false;
  std::uint64_t tooManyItemsLine_ = 0;
  std::uint64_t tooWide_ = 0;    // the items of the line whose matrix does not fit
  bool tooWideAtLeast_ = false;  // tooWide_: reached by a line not yet ended
};

template <class Source>
DigitsDataEnd ReadInto(Source& source, CaseSink& builder, const std::function<void()>& progress,
                       const DigitsDataLimits& limits, const ValueRules& values) {
  PlaneDestination destination(builder, progress, limits, values);
  DigitsDataEnd end;
  end.read = ReadDigits(source, destination, CommandLineDigitsRules(values.ordinal));
  end.outOfMemory = destination.outOfMemory();
  end.tooManyCases = destination.tooManyCases();
  end.shorter = destination.shorter();
  end.firstShorterLine = destination.firstShorterLine();
  end.longest = destination.longest();
  end.cases = destination.cases();
  end.firstCaseLine = destination.firstLine();
  end.tooManyItems = destination.tooManyItems();
  end.tooManyItemsLine = destination.tooManyItemsLine();
  end.tooWide = destination.tooWide();
  end.tooWideAtLeast = destination.tooWideAtLeast();
  end.ordinal = destination.ordinal();
  SummariseOrdinal(end);
  return end;
}

}  // namespace

std::uint64_t FirstItemsThatDoNotFit(std::uint64_t above, std::uint64_t upTo,
                                     const DigitsDataLimits& limits) {
  if (!limits.itemsFit) {
    return 0;
  }
  std::uint64_t items = DigitsDataLimits::kFirstItemsChecked;
  while (items <= above) {
    items *= 2;
  }
  for (; items <= upTo; items *= 2) {
    if (!limits.itemsFit(items)) {
      return items;
    }
  }
  return 0;
}

DigitsRules CommandLineDigitsRules(bool ordinal) {
  DigitsRules rules;
  rules.lineFeedEndsLine = true;
  rules.trailingBlanksIgnored = true;
  rules.firstCaseAtStart = false;
  rules.pointIsMissing = ordinal;
  return rules;
}

DigitsDataEnd ReadDigitsData(DataSource& source, CaseSink& builder,
                             const std::function<void()>& progress, const DigitsDataLimits& limits,
                             const ValueRules& values) {
  return ReadInto(source, builder, progress, limits, values);
}

DigitsDataEnd ReadDigitsBlock(const unsigned char* begin, const unsigned char* end,
                              bool readFailedAtEnd, CaseSink& builder,
                              const DigitsDataLimits& limits, const ValueRules& values) {
  MemorySource source(begin, end, readFailedAtEnd);
  return ReadInto(source, builder, {}, limits, values);
}

void SummariseOrdinal(DigitsDataEnd& end) {
  end.ordinalItems = 0;
  end.firstOrdinalItem = 0;
  end.firstOrdinalCount = 0;
  for (std::size_t k = 0; k < end.ordinal.size(); ++k) {
    if (end.ordinal[k] != 0) {
      if (end.ordinalItems == 0) {
        end.firstOrdinalItem = static_cast<std::uint32_t>(k + 1);
        end.firstOrdinalCount = end.ordinal[k];
      }
      ++end.ordinalItems;
    }
  }
}

}  // namespace fenwold

// SPDX-License-Identifier: MIT
// The streaming skeleton on its own, with a sink of the test's: every case
// of the data reaches exactly one worker's sink, whichever feed reads it
// (the calling thread's or the workers' positioned reads), the outcomes
// are folded in data order, and a feed that gives up starts the sinks and
// the fold anew; the cut at line ends; InDataOrder; the kept cases in the
// data's order whichever feed and workers read them.
//
// Sources: the data are generated here (one number a line), so every case
// is known.  Tolerance: none.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "stream/kept_cases.hpp"
#include "stream/stream_blocks.hpp"
#include "stream/stream_sinks.hpp"
#include "support/reader_input.hpp"

namespace fenwold_test {
namespace {

// Keeps the first value of every case it gets.
class KeepingSink final : public fenwold::CaseSink {
 public:
  bool AddCase(const std::uint8_t* values, std::uint32_t count) override {
    kept.push_back(count == 0 ? 0 : values[0]);
    return true;
  }
  std::vector<std::uint8_t> kept;
};

class KeepingSinks final : public fenwold::StreamSinks {
 public:
  bool Begin(unsigned workers) override {
    ++begun;
    sinks.clear();
    for (unsigned w = 0; w < workers; ++w) {
      sinks.push_back(std::make_unique<KeepingSink>());
    }
    return true;
  }
  fenwold::CaseSink& Worker(unsigned worker) override { return *sinks[worker]; }
  bool End() override {
    ended = true;
    return true;
  }
  std::vector<std::uint8_t> All() const {
    std::vector<std::uint8_t> all;
    for (const auto& sink : sinks) {
      all.insert(all.end(), sink->kept.begin(), sink->kept.end());
    }
    std::sort(all.begin(), all.end());
    return all;
  }
  std::vector<std::unique_ptr<KeepingSink>> sinks;
  int begun = 0;
  bool ended = false;
};

// A line "v" is a case of one value v (0 to 9); the fold records the
// blocks' first lines in the order it applies them.
struct LineFormat {
  struct Outcome {
    std::uint64_t index = 0;
    bool last = false;
  };
  std::mutex mutex;
  std::unique_ptr<fenwold::InDataOrder<Outcome>> order;
  std::vector<std::uint64_t> applied;

  fenwold::BlockFormat Blocks() {
    fenwold::BlockFormat blocks;
    blocks.begin = [this](std::atomic<bool>&, fenwold::StreamSinks&) {
      order = std::make_unique<fenwold::InDataOrder<Outcome>>();
      applied.clear();
      return true;
    };
    blocks.parse = [this](const fenwold::FeedBlock& block, fenwold::CaseSink& sink) {
      for (const unsigned char* at = block.begin; at < block.end; ++at) {
        if (*at >= '0' && *at <= '9') {
          const std::uint8_t value = static_cast<std::uint8_t>(*at - '0');
          sink.AddCase(&value, 1);
        }
      }
      const std::lock_guard<std::mutex> lock(mutex);
      order->Add(block.index, Outcome{block.index, block.last}, [this](const Outcome& o) {
        applied.push_back(o.index);
        return true;
      });
    };
    blocks.outOfMemory = [](std::uint64_t) { ADD_FAILURE() << "no memory fault expected"; };
    return blocks;
  }
};

std::string Lines(std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    text += std::to_string(k % 10) + "\n";
  }
  return text;
}

std::vector<std::uint8_t> Values(std::size_t count) {
  std::vector<std::uint8_t> values;
  for (std::size_t k = 0; k < count; ++k) {
    values.push_back(static_cast<std::uint8_t>(k % 10));
  }
  std::sort(values.begin(), values.end());
  return values;
}

struct FeedCase {
  const char* label;
  unsigned workers;
  unsigned fileFeedWorkers;  // 1: the workers read at positions
  bool giveUpOnce;           // the file feed's check fails the first block once
};

class StreamBlocksFeeds : public ::testing::TestWithParam<FeedCase> {};

TEST_P(StreamBlocksFeeds, EveryCaseReachesOneSinkAndTheFoldIsInDataOrder) {
  const FeedCase& c = GetParam();
  const std::size_t lines = 5000;
  const std::string bytes = Lines(lines);
  ReadThroughFile(bytes, [&c, lines](int descriptor) {
    fenwold::StreamSettings settings;
    settings.workers = c.workers;
    settings.fileFeedWorkers = c.fileFeedWorkers;
    settings.blockBytes = 256;
    LineFormat lineFormat;
    fenwold::StreamFormat format;
    format.cut = fenwold::LastLineEnd;
    int checks = 0;
    if (c.giveUpOnce) {
      format.endsAtRecordEnd = [&checks](const unsigned char*, const unsigned char*) {
        return ++checks > 1;
      };
    }
    KeepingSinks sinks;
    const fenwold::StreamedBlocks streamed = fenwold::StreamBlocks(descriptor, settings, format,
                                                                   lineFormat.Blocks(), sinks, {});
    EXPECT_EQ(streamed.fed.error, 0);
    EXPECT_FALSE(streamed.stopped);
    EXPECT_TRUE(streamed.sinksEnded);
    EXPECT_EQ(sinks.begun, c.giveUpOnce ? 2 : 1);
    EXPECT_EQ(sinks.All(), Values(lines));
    for (std::size_t k = 0; k < lineFormat.applied.size(); ++k) {
      EXPECT_EQ(lineFormat.applied[k], k);
    }
    EXPECT_GT(lineFormat.applied.size(), 10u);
    return 0;
  });
}

INSTANTIATE_TEST_SUITE_P(Feeds, StreamBlocksFeeds,
                         ::testing::Values(FeedCase{"CallingThreadOneWorker", 1, 1000, false},
                                           FeedCase{"CallingThreadFourWorkers", 4, 1000, false},
                                           FeedCase{"PositionedReadsFourWorkers", 4, 1, false},
                                           FeedCase{"PositionedReadsGivingUpOnce", 3, 1, true}),
                         [](const ::testing::TestParamInfo<FeedCase>& info) {
                           return std::string(info.param.label);
                         });

// Counting with as many sets of sums as workers, or with one shared by
// all (the memory holds one set only), gives the same tables.
TEST(CountingSinks, SharedSetsOfSumsGiveTheSameTables) {
  std::string bytes;
  for (int k = 0; k < 3000; ++k) {
    for (int item = 0; item < 9; ++item) {
      bytes += static_cast<char>('0' + (k * (item + 3) / 7 + item) % 2);
    }
    bytes += '\n';
  }
  const auto count = [&bytes](bool oneSetOnly, std::size_t& sets) {
    return ReadThroughFile(bytes, [oneSetOnly, &sets](int descriptor) {
      fenwold::StreamSettings settings;
      settings.workers = 4;
      settings.fileFeedWorkers = 1000;
      settings.blockBytes = 128;
      settings.tileBytes = 1;
      fenwold::CountingSinks sinks(settings.tileBytes,
                                   [oneSetOnly](std::uint32_t) { return !oneSetOnly; });
      LineFormat lineFormat;
      fenwold::BlockFormat blocks = lineFormat.Blocks();
      blocks.parse = [](const fenwold::FeedBlock& block, fenwold::CaseSink& sink) {
        std::vector<std::uint8_t> values;
        for (const unsigned char* at = block.begin; at < block.end; ++at) {
          if (*at == '\n') {
            EXPECT_TRUE(sink.AddCase(values.data(), static_cast<std::uint32_t>(values.size())));
            values.clear();
          } else {
            values.push_back(static_cast<std::uint8_t>(*at - '0'));
          }
        }
      };
      fenwold::StreamFormat format;
      format.cut = fenwold::LastLineEnd;
      const fenwold::StreamedBlocks streamed = fenwold::StreamBlocks(descriptor, settings, format,
                                                                     blocks, sinks, {});
      EXPECT_TRUE(streamed.sinksEnded);
      sets = sinks.sets();
      fenwold::PairTables tables;
      EXPECT_TRUE(sinks.Merge(tables));
      return tables.counts.allCells();
    });
  };
  std::size_t shared = 0;
  std::size_t own = 0;
  const std::vector<std::uint32_t> one = count(true, shared);
  const std::vector<std::uint32_t> many = count(false, own);
  EXPECT_EQ(shared, 1u);
  EXPECT_GE(own, 1u);
  ASSERT_EQ(one.size(), 4u * 36);
  EXPECT_EQ(one, many);
}

// The kept cases are the data's, in its order and padded to the widest
// case, whichever feed read them and however the blocks fell to the
// workers (a feed that gives up once included); the first record put in
// as the sinks begin comes first; every case also reaches the counting.
TEST(KeepingSinks, KeepTheCasesInTheDataOrder) {
  // Line k: 1 + (k^2 / 3 mod 5) digits of a hash of k, in no period; 5 at most.
  std::string bytes;
  std::vector<std::uint8_t> expected;
  const std::size_t lines = 4000;
  const std::uint32_t widest = 5;
  const auto width = [](std::size_t k) { return static_cast<std::uint32_t>(1 + (k * k / 3) % 5); };
  const auto digit = [](std::size_t k, std::uint32_t i) {
    return static_cast<std::uint8_t>(((k * 2654435761u) >> (i + 9)) & 1);
  };
  expected.insert(expected.end(), {1, 0, 1, 1, 0});  // the first record
  for (std::size_t k = 0; k < lines; ++k) {
    for (std::uint32_t i = 0; i < widest; ++i) {
      const std::uint8_t value = digit(k, i);
      if (i < width(k)) {
        bytes += static_cast<char>('0' + value);
      }
      expected.push_back(i < width(k) ? value : fenwold::kMissingValue);
    }
    bytes += '\n';
  }
  for (const FeedCase& c :
       {FeedCase{"CallingThread", 4, 1000, false}, FeedCase{"PositionedReads", 4, 1, false},
        FeedCase{"GivingUpOnce", 3, 1, true}}) {
    SCOPED_TRACE(c.label);
    ReadThroughFile(bytes, [&](int descriptor) {
      fenwold::StreamSettings settings;
      settings.workers = c.workers;
      settings.fileFeedWorkers = c.fileFeedWorkers;
      settings.blockBytes = 200;
      settings.tileBytes = 1;
      fenwold::CountingSinks counting(settings.tileBytes);
      fenwold::KeepingSinks sinks(counting);
      LineFormat lineFormat;
      fenwold::BlockFormat blocks = lineFormat.Blocks();
      blocks.begin = [](std::atomic<bool>&, fenwold::StreamSinks& begun) {
        const std::uint8_t first[] = {1, 0, 1, 1, 0};
        return begun.Worker(0).AddCase(first, 5);
      };
      blocks.parse = [](const fenwold::FeedBlock& block, fenwold::CaseSink& sink) {
        // A slow parse, so that the blocks spread over the workers.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::vector<std::uint8_t> values;
        for (const unsigned char* at = block.begin; at < block.end; ++at) {
          if (*at == '\n') {
            EXPECT_TRUE(sink.AddCase(values.data(), static_cast<std::uint32_t>(values.size())));
            values.clear();
          } else {
            values.push_back(static_cast<std::uint8_t>(*at - '0'));
          }
        }
      };
      fenwold::StreamFormat format;
      format.cut = fenwold::LastLineEnd;
      int checks = 0;
      if (c.giveUpOnce) {
        format.endsAtRecordEnd = [&checks](const unsigned char*, const unsigned char*) {
          return ++checks > 1;
        };
      }
      const fenwold::StreamedBlocks streamed = fenwold::StreamBlocks(descriptor, settings, format,
                                                                     blocks, sinks, {});
      EXPECT_TRUE(streamed.sinksEnded);
      EXPECT_EQ(sinks.items(), widest);
      EXPECT_EQ(sinks.cases(), lines + 1);
      EXPECT_TRUE(sinks.scores() == expected);
      fenwold::PairTables tables;
      EXPECT_TRUE(counting.Merge(tables));
      EXPECT_EQ(tables.cases, lines + 1);
      EXPECT_EQ(sinks.TakeScores(), expected);
      EXPECT_TRUE(sinks.scores().empty());
      return 0;
    });
  }
}

TEST(LastLineEnd, IsFoundAsTheReaderSeesIt) {
  struct Case {
    std::string bytes;
    std::size_t lastEnd;  // LastLineEnd, as an offset
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"a\nb", 2},
      {"a\r\nb\r", 3},  // the final CR may be followed by an LF
      {"a\r\r", 2},
      {"\n\r\n\r", 3},
      {std::string(15, 'x') + "\r\n" + std::string(15, 'y') + "\r", 17},
      {std::string(16, 'x') + "\r" + std::string(15, 'y') + "\n", 33},
      {std::string(63, 'x') + "\r\n" + std::string(63, 'y') + "\r" + std::string(70, 'z'), 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto* begin = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const auto* end = begin + c.bytes.size();
    EXPECT_EQ(static_cast<std::size_t>(fenwold::LastLineEnd(begin, end) - begin), c.lastEnd);
  }
}

// Outcomes that come out of order are applied in order, up to the last one
// or the first the apply refuses; later ones are dropped.
TEST(InDataOrder, AppliesInOrderUpToTheLastOrAFault) {
  struct Outcome {
    int value = 0;
    bool last = false;
  };
  for (const bool refuseTwo : {false, true}) {
    fenwold::InDataOrder<Outcome> order;
    std::vector<int> applied;
    const auto apply = [&](const Outcome& o) {
      applied.push_back(o.value);
      return !(refuseTwo && o.value == 2);
    };
    order.Add(2, {2, false}, apply);
    order.Add(4, {4, false}, apply);
    EXPECT_TRUE(applied.empty());
    order.Add(0, {0, false}, apply);
    order.Add(1, {1, false}, apply);
    order.Add(3, {3, true}, apply);
    order.Add(5, {5, false}, apply);
    EXPECT_EQ(applied, refuseTwo ? std::vector<int>({0, 1, 2}) : std::vector<int>({0, 1, 2, 3}));
  }
}

}  // namespace
}  // namespace fenwold_test

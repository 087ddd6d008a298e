// SPDX-License-Identifier: MIT
// FeedBlocks: a pool of reused buffers between the calling thread, which
// fills them, and the workers, which take the filled ones in order from a
// queue; a mutex and two condition variables keep the two lists.
#include "stream/block_feed.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system.hpp"

namespace fenwold {
namespace {

constexpr unsigned char kControlZ = 26;

// Tells the workers waiting on `wake` (under `mutex`) that no more work
// comes, and joins them.
void StopWorkers(std::mutex& mutex, bool& finished, std::condition_variable& wake,
                 std::vector<std::thread>& threads) {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  wake.notify_all();
  for (std::thread& thread : threads) {
    thread.join();
  }
  threads.clear();
}

struct Buffer {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
  FeedBlock block;

  void Reserve(std::size_t wanted, std::size_t keep) {
    if (wanted <= capacity) {
      return;
    }
    std::unique_ptr<unsigned char[]> grown(new unsigned char[wanted]);
    if (keep != 0) {
      std::memcpy(grown.get(), bytes.get(), keep);
    }
    bytes = std::move(grown);
    capacity = wanted;
  }
};

class Feed {
 public:
  Feed(int descriptor, const BlockFeedSettings& settings, const CutFunction& cut,
       const BlockWork& work, const std::atomic<bool>& stop)
      : descriptor_(descriptor),
        settings_(settings),
        cut_(cut),
        work_(work),
        stop_(stop),
        blockBytes_(settings.blockBytes < 16 ? 16 : settings.blockBytes),
        wanted_(settings.workers == 0 ? 1 : settings.workers) {}

  BlockFeedEnd Run(const std::function<void(std::uint64_t bytes)>& progress,
                   const FeedPrefix* prefix) {
    buffers_.resize(std::size_t{wanted_} + 2);
    for (Buffer& buffer : buffers_) {
      buffer.Reserve(blockBytes_, 0);
      free_.push_back(&buffer);
    }
    try {
      ReadAll(progress, prefix);
    } catch (...) {
      Finish();
      throw;
    }
    Finish();
    return end_;
  }

 private:
  // A worker more, when a block waits and none is idle: a small input
  // starts only the workers it keeps busy.  A thread the system refuses
  // leaves the work to the ones started (or, with none, to this thread).
  void StartWorkerIfNeeded() {
    if (refused_ || threads_.size() >= wanted_) {
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (idle_ != 0) {
        return;
      }
      ++idle_;  // the new worker, until it takes a block
    }
    try {
      const auto worker = static_cast<unsigned>(threads_.size());
      threads_.emplace_back([this, worker] { WorkerLoop(worker); });
    } catch (const std::exception&) {
      refused_ = true;
      const std::lock_guard<std::mutex> lock(mutex_);
      --idle_;
    }
  }

  void WorkerLoop(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      readyChanged_.wait(lock, [this] { return !ready_.empty() || finished_; });
      if (ready_.empty()) {
        return;
      }
      Buffer* buffer = ready_.front();
      ready_.pop_front();
      --idle_;
      lock.unlock();
      work_(worker, buffer->block);
      lock.lock();
      free_.push_back(buffer);
      ++idle_;
      freeChanged_.notify_one();
    }
  }

  void Release(Buffer* buffer) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(buffer);
    }
    freeChanged_.notify_one();
  }

  Buffer* Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    freeChanged_.wait(lock, [this] { return !free_.empty(); });
    Buffer* buffer = free_.back();
    free_.pop_back();
    return buffer;
  }

  void Hand(Buffer* buffer, bool last) {
    FeedBlock& block = buffer->block;
    block.index = blocks_++;
    block.begin = buffer->bytes.get();
    block.end = block.begin + buffer->size;
    block.last = last;
    block.readFailedAtEnd = last && (end_.error != 0 || recordRefused_);
    StartWorkerIfNeeded();
    if (threads_.empty()) {
      work_(0, block);
      Release(buffer);
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(buffer);
    }
    readyChanged_.notify_one();
  }

  // Reads into the buffer until it is full or the data end.
  void Fill(Buffer& buffer) {
    while (buffer.size < buffer.capacity && !ended_) {
      const ssize_t count = Os().Read(descriptor_, buffer.bytes.get() + buffer.size,
                                      buffer.capacity - buffer.size);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count <= 0) {
        if (count < 0) {
          end_.error = errno;
        }
        ended_ = true;
        break;
      }
      end_.bytes += static_cast<std::size_t>(count);
      std::size_t from = buffer.size;
      buffer.size += static_cast<std::size_t>(count);
      if (!started_) {
        if (buffer.size < 3) {
          continue;  // a byte order mark needs three bytes
        }
        Start(buffer);
        from = 0;
      }
      EndAtControlZ(buffer, from);
    }
    if (!started_ && ended_) {
      Start(buffer);
      EndAtControlZ(buffer, 0);
    }
  }

  // The first bytes: a byte order mark skipped.
  void Start(Buffer& buffer) {
    started_ = true;
    unsigned char* first = buffer.bytes.get();
    if (buffer.size >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0) {
      std::memmove(first, first + 3, buffer.size - 3);
      buffer.size -= 3;
    }
  }

  // A Ctrl-Z in the bytes from `from` on ends the data there.
  void EndAtControlZ(Buffer& buffer, std::size_t from) {
    if (!settings_.controlZEnds) {
      return;
    }
    const unsigned char* at = buffer.bytes.get() + from;
    if (const void* controlZ = std::memchr(at, kControlZ, buffer.size - from);
        controlZ != nullptr) {
      buffer.size = static_cast<std::size_t>(static_cast<const unsigned char*>(controlZ) -
                                             buffer.bytes.get());
      ended_ = true;
      end_.error = 0;  // a read failing beyond the end of the data does not count
    }
  }

  void ReadAll(const std::function<void(std::uint64_t bytes)>& progress, const FeedPrefix* prefix) {
    Buffer* current = Acquire();
    current->size = 0;
    if (prefix != nullptr) {
      const auto size = static_cast<std::size_t>(prefix->end - prefix->begin);
      current->Reserve(size + blockBytes_, 0);
      if (size != 0) {
        std::memcpy(current->bytes.get(), prefix->begin, size);
      }
      current->size = size;
      started_ = true;
      ended_ = prefix->ended;
      end_.error = prefix->error;
      end_.bytes = prefix->bytesRead;
    }
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) {
        Release(current);
        return;
      }
      Fill(*current);
      if (ended_) {
        Hand(current, true);
        return;
      }
      const unsigned char* begin = current->bytes.get();
      const unsigned char* at = cut_(begin, begin + current->size);
      if (at == nullptr) {
        // The record that fills the block is refused before its end: the
        // block goes out as the last, as if the read after it had failed,
        // and nothing more is read.
        recordRefused_ = true;
        Hand(current, true);
        return;
      }
      const auto cut = static_cast<std::size_t>(at - begin);
      if (cut == 0) {
        // One record fills the block: a larger one.
        current->Reserve(2 * current->capacity, current->size);
        continue;
      }
      Buffer* next = Acquire();
      const std::size_t rest = current->size - cut;
      next->size = 0;
      next->Reserve(rest + blockBytes_, 0);
      std::memcpy(next->bytes.get(), begin + cut, rest);
      next->size = rest;
      current->size = cut;
      Hand(current, false);
      current = next;
      if (progress) {
        progress(end_.bytes);
      }
    }
  }

  void Finish() { StopWorkers(mutex_, finished_, readyChanged_, threads_); }

  int descriptor_;
  const BlockFeedSettings& settings_;
  const CutFunction& cut_;
  const BlockWork& work_;
  const std::atomic<bool>& stop_;
  std::size_t blockBytes_;
  unsigned wanted_;

  std::vector<Buffer> buffers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable freeChanged_;
  std::condition_variable readyChanged_;
  std::vector<Buffer*> free_;
  std::deque<Buffer*> ready_;
  bool finished_ = false;
  unsigned idle_ = 0;     // workers started and not working on a block
  bool refused_ = false;  // the system refused a thread

  BlockFeedEnd end_;
  std::uint64_t blocks_ = 0;
  bool ended_ = false;
  bool started_ = false;
  bool recordRefused_ = false;  // the cut refused the last block's record
};

// Positioned reads of [offset, offset + size) into `into`, interrupted
// reads retried: the bytes read (fewer at the end of the file); `error` the
// errno of a failed read, else 0.
std::size_t ReadFully(int descriptor, unsigned char* into, std::size_t size, std::uint64_t offset,
                      int& error) {
  std::size_t done = 0;
  error = 0;
  while (done < size) {
    const ssize_t count = Os().ReadAt(descriptor, into + done, size - done,
                                      static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      error = errno;
      break;
    }
    if (count == 0) {
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  return done;
}

// FeedFileBlocks: the calling thread cuts the file into jobs (a range of
// offsets each) and queues them, at most two per worker ahead; each worker
// reads a job's range into its own buffer and works on it.  A job that
// ends the data (a failed or short read, a Ctrl-Z in the last block) ends
// the cutting; one that makes the cuts untrustworthy ends it with resync.
class FileFeed {
 public:
  FileFeed(int descriptor, const BlockFeedSettings& settings, const CutFunction& cut,
           const BlockCheck& check, const BlockWork& work, const std::atomic<bool>& stop)
      : descriptor_(descriptor),
        settings_(settings),
        cut_(cut),
        check_(check),
        work_(work),
        stop_(stop),
        blockBytes_(settings.blockBytes < 16 ? 16 : settings.blockBytes),
        wanted_(settings.workers == 0 ? 1 : settings.workers) {}

  FileFeedEnd Run(std::uint64_t begin, std::uint64_t end, bool byteOrderMark,
                  const std::function<void(std::uint64_t bytes)>& progress) {
    buffers_.resize(wanted_);
    try {
      StartWorkers((end - begin) / blockBytes_ + 1);
      Cut(begin, end, byteOrderMark, progress);
    } catch (...) {
      Finish();
      throw;
    }
    Finish();
    if (failure_ != nullptr) {
      std::rethrow_exception(failure_);
    }
    FileFeedEnd result;
    result.end.bytes = bytes_.load();
    result.end.error = error_;
    result.resync = resync_.load();
    return result;
  }

 private:
  struct Job {
    std::uint64_t index = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool last = false;  // the last block of the range
  };

  static constexpr std::size_t kCutWindow = std::size_t{64} * 1024;
  // The most nominal blocks a block grows to without a record end.
  static constexpr std::uint64_t kMostBlocksGrown = 16;

  bool Halted() const {
    return halted_.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed);
  }

  void StartWorkers(std::uint64_t blocks) {
    const auto count = static_cast<unsigned>(blocks < wanted_ ? blocks : wanted_);
    for (unsigned worker = 0; worker < count; ++worker) {
      try {
        threads_.emplace_back([this, worker] { WorkerLoop(worker); });
      } catch (const std::exception&) {
        break;  // the system refuses threads: the ones started do the work
      }
    }
  }

  void Cut(std::uint64_t offset, std::uint64_t end, bool byteOrderMark,
           const std::function<void(std::uint64_t bytes)>& progress) {
    if (byteOrderMark && end - offset >= 3) {
      unsigned char mark[3];
      int error = 0;
      if (ReadFully(descriptor_, mark, 3, offset, error) == 3 &&
          std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) {
        offset += 3;
      }
    }
    std::unique_ptr<unsigned char[]> window(new unsigned char[kCutWindow]);
    std::uint64_t index = 0;
    const std::uint64_t start = offset;
    while (offset < end && !Halted()) {
      Job job;
      job.index = index++;
      job.begin = offset;
      job.end = offset + blockBytes_;
      for (;;) {
        if (job.end >= end) {
          job.end = end;
          job.last = true;
          break;
        }
        // The record end nearest before the nominal end, from the 4 KiB
        // just before it, else from the 64 KiB before it.
        const std::uint64_t cutAt = CutBefore(offset, job.end, window.get());
        if (cutAt == kReadShort) {
          job.end = end;  // a failure or a shorter file: the worker meets it
          job.last = true;
          break;
        }
        if (cutAt != 0) {
          job.end = cutAt;
          break;
        }
        if (job.end - job.begin >= kMostBlocksGrown * blockBytes_) {
          // A record this long is judged as it is read, by the calling
          // thread's feed: given up, not read whole.
          GiveUp();
          return;
        }
        job.end += blockBytes_;  // no record end there: a longer block
      }
      offset = job.end;
      Queue(job);
      if (progress) {
        progress(offset - start);
      }
    }
  }

  static constexpr std::uint64_t kReadShort = ~std::uint64_t{0};

  // The offset after the last record end in the bytes before `nominalEnd`
  // (and after `blockBegin`): 0 when there is none, kReadShort when they
  // could not all be read.
  std::uint64_t CutBefore(std::uint64_t blockBegin, std::uint64_t nominalEnd,
                          unsigned char* window) const {
    for (const std::size_t most : {std::size_t{4096}, kCutWindow}) {
      const std::uint64_t span = nominalEnd - blockBegin < most ? nominalEnd - blockBegin : most;
      const std::uint64_t from = nominalEnd - span;
      int error = 0;
      if (ReadFully(descriptor_, window, span, from, error) < span) {
        return kReadShort;
      }
      const unsigned char* at = cut_(window, window + span);
      if (at != window) {
        return from + static_cast<std::uint64_t>(at - window);
      }
      if (span < most) {
        break;  // the whole block was looked at
      }
    }
    return 0;
  }

  void Queue(const Job& job) {
    if (threads_.empty()) {
      Do(0, job);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    roomChanged_.wait(lock, [this] { return jobs_.size() < 2 * threads_.size(); });
    jobs_.push_back(job);
    lock.unlock();
    jobsChanged_.notify_one();
  }

  void WorkerLoop(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      jobsChanged_.wait(lock, [this] { return !jobs_.empty() || finished_; });
      if (jobs_.empty()) {
        return;
      }
      const Job job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      roomChanged_.notify_one();
      try {
        Do(worker, job);
      } catch (...) {
        const std::lock_guard<std::mutex> failed(failureMutex_);
        if (failure_ == nullptr) {
          failure_ = std::current_exception();
        }
        halted_.store(true);
      }
      lock.lock();
    }
  }

  // One job: its bytes read (with the byte after it), then worked on.
  void Do(unsigned worker, const Job& job) {
    // (Not Halted(): the cutting stops at the block that ends the data,
    // while the blocks before it are still to be worked on.)
    if (resync_.load() || stop_.load(std::memory_order_relaxed) || job.index > lastIndex_.load()) {
      return;  // the data ended before it, or the feed gives up
    }
    Buffer& buffer = buffers_[worker];
    const auto size = static_cast<std::size_t>(job.end - job.begin);
    // One byte more: for the check, and after the last block to meet the
    // end of the file as a sequential read meets it (a read that fails
    // there is a failed read; bytes there, of a file that has grown since,
    // are left for the caller's check of the size).
    const std::size_t extra = 1;
    // At least a whole nominal block, so that the buffer is allocated once
    // (blocks cut a little short of it differ in size from one another).
    buffer.Reserve(size + extra > blockBytes_ + 1 ? size + extra : blockBytes_ + 1, 0);
    int error = 0;
    const std::size_t read = ReadFully(descriptor_, buffer.bytes.get(), size + extra, job.begin,
                                       error);
    bytes_ += read < size ? read : size;
    FeedBlock& block = buffer.block;
    block.index = job.index;
    block.begin = buffer.bytes.get();
    block.end = block.begin + (read < size ? read : size);
    block.last = job.last || read < size + extra;  // (a short read: the file has become shorter)
    block.readFailedAtEnd = read < size + extra && error != 0;
    if (settings_.controlZEnds) {
      if (const void* controlZ = std::memchr(block.begin, kControlZ,
                                             static_cast<std::size_t>(block.end - block.begin));
          controlZ != nullptr) {
        if (!job.last) {
          GiveUp();  // the blocks after it may have been worked on already
          return;
        }
        block.end = static_cast<const unsigned char*>(controlZ);
        block.readFailedAtEnd = false;  // a failure beyond the end of the data does not count
      }
    }
    if (!block.last && check_ && !check_(block.begin, block.end)) {
      GiveUp();
      return;
    }
    if (block.last) {
      EndAt(job.index, block.readFailedAtEnd ? error : 0);
    }
    work_(worker, block);
  }

  void GiveUp() {
    resync_.store(true);
    halted_.store(true);
  }

  // The data end with block `index`: no later block is needed.
  void EndAt(std::uint64_t index, int error) {
    const std::lock_guard<std::mutex> lock(failureMutex_);
    if (index < lastIndex_.load()) {
      lastIndex_.store(index);
      error_ = error;
    }
    halted_.store(true);
  }

  void Finish() { StopWorkers(mutex_, finished_, jobsChanged_, threads_); }

  int descriptor_;
  const BlockFeedSettings& settings_;
  const CutFunction& cut_;
  const BlockCheck& check_;
  const BlockWork& work_;
  const std::atomic<bool>& stop_;
  std::size_t blockBytes_;
  unsigned wanted_;

  std::vector<Buffer> buffers_;  // one per worker
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable jobsChanged_;
  std::condition_variable roomChanged_;
  std::deque<Job> jobs_;
  bool finished_ = false;

  std::atomic<bool> halted_{false};
  std::atomic<bool> resync_{false};
  std::atomic<std::uint64_t> lastIndex_{~std::uint64_t{0}};
  std::atomic<std::uint64_t> bytes_{0};
  std::mutex failureMutex_;
  int error_ = 0;  // of the read that ended the data
  std::exception_ptr failure_;
};

}  // namespace

bool RegularFileRange(int descriptor, std::size_t blockBytes, std::uint64_t& begin,
                      std::uint64_t& end) {
  struct stat status {};
  if (Os().FileStatus(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  const off_t position = Os().Position(descriptor);
  if (position < 0 || position >= status.st_size) {
    return false;
  }
  begin = static_cast<std::uint64_t>(position);
  end = static_cast<std::uint64_t>(status.st_size);
  return end - begin > 2 * std::uint64_t{blockBytes};
}

FileFeedEnd FeedFileBlocks(int descriptor, std::uint64_t begin, std::uint64_t end,
                           const BlockFeedSettings& settings, bool byteOrderMark,
                           const CutFunction& cut, const BlockCheck& check, const BlockWork& work,
                           const std::atomic<bool>& stop,
                           const std::function<void(std::uint64_t bytes)>& progress) {
  FileFeed feed(descriptor, settings, cut, check, work, stop);
  return feed.Run(begin, end, byteOrderMark, progress);
}

BlockFeedEnd FeedBlocks(int descriptor, const BlockFeedSettings& settings, const CutFunction& cut,
                        const BlockWork& work, const std::atomic<bool>& stop,
                        const std::function<void(std::uint64_t bytes)>& progress,
                        const FeedPrefix* prefix) {
  Feed feed(descriptor, settings, cut, work, stop);
  return feed.Run(progress, prefix);
}

}  // namespace fenwold

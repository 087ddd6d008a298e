// SPDX-License-Identifier: MIT
// fenwold._core: the Python module's compiled part, over the library's
// public calls (fenwold/tetrachoric.hpp) and nothing else of it.
//
// pairs(scores, exact, correct, threads): scores a C-contiguous uint8 array
// (cases x items) of 0, 1 and 9 (missing), checked and packed by
// fenwold/__init__.py; returns the per-pair arrays (counts int64).  The
// computation runs without the GIL on a thread of its own with the
// library's cancel flag; this thread takes the GIL every 50 ms to run
// Python's signal handlers (PyErr_CheckSignals), and when one raises
// (KeyboardInterrupt on Ctrl-C) it raises the flag, joins the thread and
// passes the exception on.  The library's out of memory, and a failed
// allocation here, are MemoryError; any other failure is RuntimeError.
//
// definiteness(matrix) and smooth(matrix, method): the library's check and
// smoothing ("nearest" or "eigen") of a symmetric float64 matrix, on this
// thread without the GIL, with a hook (PollHook) that takes the GIL about
// every tenth of a second to run Python's signal handlers; when one raises
// the call stops (Cancelled) and the exception is passed on.
//
// Memory running short must not end the process.  The C++ runtime's
// per-thread exception state lives in thread-local storage that the
// dynamic loader allocates on a thread's first use of it (the runtime was
// loaded with this module), and ends the process when that allocation
// fails; the first exception a thread throws uses it, and the library
// catches std::bad_alloc to report a refused allocation.  So each thread
// that may throw here takes that state before the computation asks for its
// memory: the importing thread at import, a calling thread at each call,
// and the worker as it starts, once it knows it can allocate at all.  A
// new thread may not (glibc gives it an arena of its own at its first
// allocation, which an address-space limit can refuse while the process's
// other threads still have memory); such a worker ends at once, touching
// nothing, and the calling thread computes instead, without interrupts.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "fenwold/tetrachoric.hpp"

namespace py = pybind11;

namespace {

constexpr std::uint8_t kMissingScore = 9;

void Raise(fenwold::Status status) {
  switch (status) {
    case fenwold::Status::OutOfMemory:
      throw std::bad_alloc();
    case fenwold::Status::InvalidOption:
      // (The library owns the rule; the message names its floor.)
      static_assert(fenwold::kSmallestCorrection == 1e-9, "the message names the floor");
      throw py::value_error(
          "correct must be 0 or lie in [1e-9, 1] (smaller corrections are refused), and be 0 "
          "with method='dialogue'");
    case fenwold::Status::InvalidValue:
      throw py::value_error("a score other than 0, 1 and missing");
    case fenwold::Status::TooManyCases:
      throw py::value_error("more than 4294967295 cases");
    case fenwold::Status::TooManyItems:
      throw py::value_error("too many items");
    default:
      throw std::runtime_error("the computation failed");
  }
}

// The calling thread's exception state, allocated now if not yet (see the
// file's opening).
void TakeExceptionState() {
  // (The call is declared const: the volatile store keeps it.)
  abi::__cxa_eh_globals* volatile state = abi::__cxa_get_globals();
  static_cast<void>(state);
}

// On a new thread: whether it can allocate; if so, its exception state is
// taken (see the file's opening).  malloc, not operator new: the C++
// runtime's no-throw new throws and catches inside.
bool TakeThreadsExceptionState() {
  // The size of the runtime's thread-local block (libstdc++'s: 32 bytes, its
  // TLS segment), freed at once: what it took is there for that block.
  constexpr std::size_t kProbe = 32;
  void* probe = std::malloc(kProbe);
  if (probe == nullptr) {
    return false;
  }
  std::free(probe);
  TakeExceptionState();
  return true;
}

template <typename Value>
py::array_t<Value> Array(std::size_t size) {
  return py::array_t<Value>(static_cast<py::ssize_t>(size));
}

py::dict Pairs(const py::array_t<std::uint8_t, py::array::c_style>& scores, bool exact,
               double correct, unsigned threads) {
  if (scores.ndim() != 2) {
    throw py::value_error("scores must be two-dimensional");
  }
  const auto cases = static_cast<std::size_t>(scores.shape(0));
  const auto items = static_cast<std::size_t>(scores.shape(1));
  fenwold::EstimateOptions options;
  options.method = exact ? fenwold::Method::Exact : fenwold::Method::Dialogue;
  options.correct = correct;
  options.threads = threads;
  std::atomic<bool> cancel{false};
  options.cancel = &cancel;

  TakeExceptionState();
  fenwold::TetrachoricPairs result;
  fenwold::Status status = fenwold::Status::Ok;
  const std::uint8_t* data = scores.data();
  bool interrupted = false;
  {
    const py::gil_scoped_release release;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool refused = false;  // the worker cannot allocate: computed here
    const auto work = [&]() {
      status = fenwold::ComputeTetrachoricPairs(data, cases, items, kMissingScore, options, result);
    };
    const auto workerRun = [&]() {
      const bool able = TakeThreadsExceptionState();
      if (able) {
        work();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      done = true;
      refused = !able;
      finished.notify_one();
    };
    std::thread worker;
    try {
      worker = std::thread(workerRun);
    } catch (const std::exception&) {
      // No thread to spare (refused, or no memory for one): compute here,
      // without interrupts.
      work();
    }
    if (worker.joinable()) {
      std::unique_lock<std::mutex> lock(mutex);
      while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
        lock.unlock();
        if (!interrupted) {
          const py::gil_scoped_acquire acquire;
          if (PyErr_CheckSignals() != 0) {
            interrupted = true;
            cancel.store(true);
          }
        }
        lock.lock();
      }
      lock.unlock();
      worker.join();
      if (refused) {
        work();
      }
    }
  }
  if (interrupted) {
    throw py::error_already_set();
  }
  if (status != fenwold::Status::Ok) {
    Raise(status);
  }
  const std::size_t total = result.table.size();
  // Signed 64-bit counts, as numpy's default integers: differences and
  // products of counts must not wrap.
  auto n = Array<std::int64_t>(total);
  auto n00 = Array<std::int64_t>(total);
  auto n01 = Array<std::int64_t>(total);
  auto n10 = Array<std::int64_t>(total);
  auto n11 = Array<std::int64_t>(total);
  auto r = Array<double>(total);
  auto se = Array<double>(total);
  auto threshold1 = Array<double>(total);
  auto threshold2 = Array<double>(total);
  auto code = Array<std::uint8_t>(total);
  auto nView = n.mutable_unchecked<1>();
  auto n00View = n00.mutable_unchecked<1>();
  auto n01View = n01.mutable_unchecked<1>();
  auto n10View = n10.mutable_unchecked<1>();
  auto n11View = n11.mutable_unchecked<1>();
  auto rView = r.mutable_unchecked<1>();
  auto seView = se.mutable_unchecked<1>();
  auto t1View = threshold1.mutable_unchecked<1>();
  auto t2View = threshold2.mutable_unchecked<1>();
  auto codeView = code.mutable_unchecked<1>();
  for (std::size_t p = 0; p < total; ++p) {
    const auto k = static_cast<py::ssize_t>(p);
    const fenwold::FourfoldTable& t = result.table[p];
    const fenwold::PairEstimate& e = result.estimate[p];
    nView(k) = static_cast<std::int64_t>(e.n);
    n00View(k) = t.n00;
    n01View(k) = t.n01;
    n10View(k) = t.n10;
    n11View(k) = t.n11;
    rView(k) = e.r;
    seView(k) = e.se;
    t1View(k) = e.threshold1;
    t2View(k) = e.threshold2;
    codeView(k) = static_cast<std::uint8_t>(e.status);
  }
  py::dict out;
  out["n"] = n;
  out["n00"] = n00;
  out["n01"] = n01;
  out["n10"] = n10;
  out["n11"] = n11;
  out["r"] = r;
  out["se"] = se;
  out["threshold1"] = threshold1;
  out["threshold2"] = threshold2;
  out["status"] = code;
  return out;
}

using Matrix = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::size_t SquareSize(const Matrix& matrix) {
  if (matrix.ndim() != 2 || matrix.shape(0) != matrix.shape(1)) {
    throw py::value_error("the matrix must be square");
  }
  return static_cast<std::size_t>(matrix.shape(0));
}

// The library's hook for Python's signals, called without the GIL: false
// (stop) once a handler has raised, which `interrupted` remembers (the
// exception stays set for the caller to pass on).
fenwold::PollHook SignalHook(bool& interrupted) {
  return [&interrupted](std::uint64_t /*done*/, std::uint64_t /*total*/) {
    if (!interrupted) {
      const py::gil_scoped_acquire acquire;
      interrupted = PyErr_CheckSignals() != 0;
    }
    return !interrupted;
  };
}

py::tuple Definiteness(const Matrix& matrix) {
  const std::size_t items = SquareSize(matrix);
  fenwold::DefinitenessReport report;
  bool interrupted = false;
  fenwold::Status status = fenwold::Status::Ok;
  {
    const fenwold::PollHook hook = SignalHook(interrupted);
    const py::gil_scoped_release release;
    status = fenwold::CheckDefiniteness(matrix.data(), items, report, hook);
  }
  if (interrupted) {
    throw py::error_already_set();
  }
  if (status != fenwold::Status::Ok) {
    Raise(status);
  }
  return py::make_tuple(report.positiveDefinite, report.smallestEigenvalue,
                        report.negativeEigenvalues);
}

py::tuple Smooth(const Matrix& matrix, const std::string& method) {
  const std::size_t items = SquareSize(matrix);
  if (method != "nearest" && method != "eigen") {
    throw py::value_error("method must be 'nearest' or 'eigen'");
  }
  Matrix smoothed({matrix.shape(0), matrix.shape(1)});
  fenwold::SmoothingReport report;
  fenwold::SmoothingOptions options;
  options.method = method == "eigen" ? fenwold::SmoothingMethod::Eigen
                                     : fenwold::SmoothingMethod::Nearest;
  bool interrupted = false;
  options.poll = SignalHook(interrupted);
  fenwold::Status status = fenwold::Status::Ok;
  {
    const double* in = matrix.data();
    double* out = smoothed.mutable_data();
    const py::gil_scoped_release release;
    status = fenwold::SmoothCorrelationMatrix(in, items, out, report, options);
  }
  if (interrupted) {
    throw py::error_already_set();
  }
  if (status != fenwold::Status::Ok && status != fenwold::Status::NotConverged) {
    Raise(status);
  }
  return py::make_tuple(smoothed, report.changed, report.largestChange, report.row, report.column,
                        status == fenwold::Status::Ok, report.iterations, report.raisedEigenvalues);
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  TakeExceptionState();
  module.doc() = "The compiled part of fenwold: the library's per-pair calls.";
  module.attr("MISSING") = kMissingScore;
  module.def("pairs", &Pairs, py::arg("scores"), py::arg("exact"), py::arg("correct"),
             py::arg("threads"));
  module.def("definiteness", &Definiteness, py::arg("matrix"));
  module.def("smooth", &Smooth, py::arg("matrix"), py::arg("method") = "nearest");
}

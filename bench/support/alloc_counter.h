// Counts heap allocations made through operator new, so a benchmark can show
// that a hot path allocates nothing per call. Single-threaded, like the engine.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace kestrel::bench {

// Allocations made since the program started.
std::uint64_t AllocationCount();

// Heap allocations per iteration, counted from construction to Report
// (construct it just before the timed loop).
class AllocsPerOp {
 public:
  AllocsPerOp() : start_(AllocationCount()) {}
  void Report(benchmark::State& state) const {
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(AllocationCount() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  std::uint64_t start_;
};

}  // namespace kestrel::bench

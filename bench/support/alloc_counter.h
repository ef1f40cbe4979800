// Counts heap allocations made through operator new, so a benchmark can show
// that a hot path allocates nothing per call. Single-threaded, like the engine.
#pragma once

#include <cstdint>

namespace kestrel::bench {

// Allocations made since the program started.
std::uint64_t AllocationCount();

}  // namespace kestrel::bench

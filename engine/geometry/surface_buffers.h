// The few OpenGL buffer-object calls a surface makes, kept out of surface.cpp
// so the vertex code builds and tests without any OpenGL header.
//
// Every function needs a current context (ContextAvailable says whether one
// can exist). Upload binds, fills, and leaves the buffer bound: a buffer
// refilled at the size it already has keeps its store (a skinned surface is
// refilled every frame, and a new store each time would have the driver
// allocate and free megabytes per frame, which the C allocator answers with
// a resident size that creeps up over a long run). Unbind puts buffer 0 back
// on both targets so client-memory arrays drawn afterwards are not read
// through a stale binding.
#pragma once

#include <cstddef>

namespace kestrel::surface_buffers {

bool ContextAvailable();
void Generate(unsigned* ids, int count);
void Delete(const unsigned* ids, int count);
// element_array: true for triangle indices, false for vertex data.
// same_size: the buffer already holds a store of exactly `bytes`.
void Upload(unsigned id, bool element_array, std::size_t bytes, const void* data, bool same_size);
void Unbind();

}  // namespace kestrel::surface_buffers

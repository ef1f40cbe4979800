// The few OpenGL buffer-object calls a surface makes, kept out of surface.cpp
// so the vertex code builds and tests without any OpenGL header.
//
// Every function needs a current context (ContextAvailable says whether one
// can exist). Upload binds, fills with static usage, and leaves the buffer
// bound; Unbind puts buffer 0 back on both targets so client-memory arrays
// drawn afterwards are not read through a stale binding.
#pragma once

#include <cstddef>

namespace kestrel::surface_buffers {

bool ContextAvailable();
void Generate(unsigned* ids, int count);
void Delete(const unsigned* ids, int count);
// element_array: true for triangle indices, false for vertex data.
void Upload(unsigned id, bool element_array, std::size_t bytes, const void* data);
void Unbind();

}  // namespace kestrel::surface_buffers

#include "surface_buffers.h"

// Core OpenGL 1.x plus the buffer-object prototypes. The driver library
// exports the ARB entry points directly; no loader state is needed here.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "../platform/display.h"

namespace kestrel::surface_buffers {

bool ContextAvailable() { return DisplayIsOpen(); }

void Generate(unsigned* ids, int count) { glGenBuffersARB(count, ids); }

void Delete(const unsigned* ids, int count) { glDeleteBuffersARB(count, ids); }

void Upload(unsigned id, bool element_array, std::size_t bytes, const void* data) {
  const GLenum target = element_array ? GL_ELEMENT_ARRAY_BUFFER_ARB : GL_ARRAY_BUFFER_ARB;
  glBindBufferARB(target, id);
  // A zero-sized store is valid; a null pointer with it uploads nothing.
  glBufferDataARB(target, static_cast<GLsizeiptrARB>(bytes), bytes ? data : nullptr, GL_STATIC_DRAW_ARB);
}

void Unbind() {
  glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

}  // namespace kestrel::surface_buffers

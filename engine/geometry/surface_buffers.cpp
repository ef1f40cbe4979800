#include "surface_buffers.h"

// Buffer objects are core since OpenGL 1.5; their entry points come through
// GLEW, loaded when the display opened (no display, no calls: see
// ContextAvailable).
#include "../platform/gl.h"

#include "../platform/display.h"
#include "render_state.h"

namespace kestrel::surface_buffers {

bool ContextAvailable() { return DisplayIsOpen(); }

void Generate(unsigned* ids, int count) { glGenBuffers(count, ids); }

void Delete(const unsigned* ids, int count) {
  glDeleteBuffers(count, ids);
  TRenderState::ForgetBuffers();
}

void Upload(unsigned id, bool element_array, std::size_t bytes, const void* data, bool same_size) {
  const GLenum target = element_array ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  TRenderState::ForgetBuffers();
  glBindBuffer(target, id);
  if (same_size && bytes > 0) {
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
    return;
  }
  // A zero-sized store is valid; a null pointer with it uploads nothing.
  glBufferData(target, static_cast<GLsizeiptr>(bytes), bytes ? data : nullptr, GL_STATIC_DRAW);
}

void Unbind() {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  TRenderState::ForgetBuffers();
}

}  // namespace kestrel::surface_buffers

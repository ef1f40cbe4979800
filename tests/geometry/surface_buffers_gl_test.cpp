// TSurface buffer objects against a real OpenGL context: sizes read back from
// the driver, contents after edits, and deletion.
#include "platform/gl.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry/surface.h"
#include "platform/display.h"
#include "support/gl_fixture.h"

namespace kestrel::test {
namespace {

class SurfaceBuffersTest : public GLTest {
 protected:
  static GLint BufferSize(GLenum target, GLuint id) {
    GLint size = -1;
    glBindBuffer(target, id);
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    glBindBuffer(target, 0);
    return size;
  }

  // Every buffer's size against the counts, from the bytes per vertex and per
  // triangle of each array (3, 2, 2, 3 and 4 floats, or 4 bytes of colour;
  // 3 unsigned shorts).
  static void ExpectSizes(const TSurface& s, int verts, int tris) {
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, s.vbo_id[0]), verts * 12) << "positions";
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, s.vbo_id[1]), verts * 8) << "coordinate set 0";
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, s.vbo_id[2]), verts * 8) << "coordinate set 1";
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, s.vbo_id[3]), verts * 12) << "normals";
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, s.vbo_id[4]), verts * (s.ColourBufferBytes() ? 4 : 16)) << "colours";
    EXPECT_EQ(BufferSize(GL_ELEMENT_ARRAY_BUFFER, s.vbo_id[5]), tris * 6) << "triangles";
  }

  template <class T>
  static std::vector<T> BufferContents(GLenum target, GLuint id, int count) {
    std::vector<T> out(static_cast<std::size_t>(count));
    glBindBuffer(target, id);
    glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(count * sizeof(T)), out.data());
    glBindBuffer(target, 0);
    return out;
  }

  static void Fill(TSurface& s, int verts) {
    for (int i = 0; i < verts; ++i) s.AddVertex(float(i), float(2 * i), float(3 * i), 0.5f, 0.25f);
    for (int i = 0; i + 2 < verts; ++i) s.AddTriangle(i, i + 1, i + 2);
  }
};

TEST_F(SurfaceBuffersTest, FirstUploadCreatesSixBuffersSizedToTheCounts) {
  TSurface s;
  Fill(s, 7);
  ASSERT_EQ(s.no_tris, 5);
  EXPECT_EQ(s.vbo_id[0], 0u);
  s.UpdateVBO();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(s.vbo_id[i], 0u) << "slot " << i;
    EXPECT_TRUE(glIsBuffer(s.vbo_id[i])) << "slot " << i;
  }
  EXPECT_EQ(s.vbo_id[6], 0u) << "the seventh slot is never used";
  EXPECT_EQ(s.reset_vbo, 0);
  // Sizes follow the counts, not the doubled capacity of the arrays.
  EXPECT_GT(s.vert_array_size, 7);
  ExpectSizes(s, 7, 5);

  const auto coords = BufferContents<float>(GL_ARRAY_BUFFER, s.vbo_id[0], 21);
  EXPECT_FLOAT_EQ(coords[3 * 4 + 2], -12.0f) << "stored z goes up as it is";
  const auto tris = BufferContents<std::uint16_t>(GL_ELEMENT_ARRAY_BUFFER, s.vbo_id[5], 3);
  EXPECT_EQ(tris, (std::vector<std::uint16_t>{2, 1, 0}));
}

TEST_F(SurfaceBuffersTest, EditsAfterUploadGoUpAtTheNextUpdate) {
  TSurface s;
  Fill(s, 4);
  s.UpdateVBO();
  const unsigned first_id = s.vbo_id[0];

  // White goes as bytes, half an alpha cannot: the colours go up as floats
  // then, and as bytes again once every alpha can.
  ASSERT_TRUE(s.ColourBufferBytes());
  s.VertexColor(1, 255, 0, 0, 0.5f);
  EXPECT_EQ(s.reset_vbo, 8);
  s.UpdateVBO();
  EXPECT_EQ(s.vbo_id[0], first_id) << "the same buffers are refilled";
  ASSERT_FALSE(s.ColourBufferBytes());
  ExpectSizes(s, 4, 2);
  const auto col = BufferContents<float>(GL_ARRAY_BUFFER, s.vbo_id[4], 8);
  EXPECT_FLOAT_EQ(col[4], 1.0f);
  EXPECT_FLOAT_EQ(col[5], 0.0f);
  EXPECT_FLOAT_EQ(col[7], 0.5f);
  s.VertexColor(1, 255, 0, 0, 136.0f / 255.0f);
  s.UpdateVBO();
  ASSERT_TRUE(s.ColourBufferBytes());
  ExpectSizes(s, 4, 2);
  const auto bytes = BufferContents<std::uint8_t>(GL_ARRAY_BUFFER, s.vbo_id[4], 16);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8),
            (std::vector<std::uint8_t>{255, 0, 0, 136}));

  s.VertexCoords(0, 9, 8, 7);
  s.VertexNormal(2, 0, 1, 0);
  s.VertexTexCoords(3, 0.125f, 0.75f, 0, 1);
  s.UpdateVBO();
  EXPECT_FLOAT_EQ(BufferContents<float>(GL_ARRAY_BUFFER, s.vbo_id[0], 3)[2], -7.0f);
  EXPECT_FLOAT_EQ(BufferContents<float>(GL_ARRAY_BUFFER, s.vbo_id[3], 9)[7], 1.0f);
  EXPECT_FLOAT_EQ(BufferContents<float>(GL_ARRAY_BUFFER, s.vbo_id[2], 8)[7], 0.75f);
}

TEST_F(SurfaceBuffersTest, GrowingAfterUploadRefillsEveryVertexBuffer) {
  TSurface s;
  Fill(s, 4);
  s.UpdateVBO();
  ExpectSizes(s, 4, 2);
  // AddVertex marks nothing and AddTriangle neither normals nor colours, yet
  // all of them must cover the new vertices before anything draws from them.
  const int v = s.AddVertex(5, 5, 5);
  s.VertexColor(v, 0, 255, 0);
  s.AddTriangle(2, 3, v);
  s.UpdateVBO();
  ExpectSizes(s, 5, 3);
  ASSERT_TRUE(s.ColourBufferBytes());
  EXPECT_EQ(BufferContents<std::uint8_t>(GL_ARRAY_BUFFER, s.vbo_id[4], 20)[17], 255);

  s.ClearSurface(1, 1);
  s.UpdateVBO();
  ExpectSizes(s, 0, 0);
}

TEST_F(SurfaceBuffersTest, FreeVBODeletesTheBuffersAndTheNextUploadStartsOver) {
  TSurface s;
  Fill(s, 3);
  s.UpdateVBO();
  std::vector<GLuint> old(s.vbo_id, s.vbo_id + 6);
  s.FreeVBO();
  for (GLuint id : old) EXPECT_FALSE(glIsBuffer(id)) << id;
  EXPECT_EQ(s.vbo_id[0], 0u);

  s.reset_vbo = 4;  // stale normals only, but new buffers need everything
  s.UpdateVBO();
  ASSERT_NE(s.vbo_id[0], 0u);
  ExpectSizes(s, 3, 1);
}

TEST_F(SurfaceBuffersTest, DestroyingASurfaceDeletesItsBuffers) {
  std::vector<GLuint> ids;
  {
    Ref<TSurface> s = MakeRef<TSurface>();
    Fill(*s, 3);
    s->UpdateVBO();
    ids.assign(s->vbo_id, s->vbo_id + 6);
  }
  for (GLuint id : ids) EXPECT_FALSE(glIsBuffer(id)) << id;
}

TEST_F(SurfaceBuffersTest, CopyUploadsIntoItsOwnBuffers) {
  TSurface s;
  Fill(s, 3);
  s.UpdateVBO();
  Ref<TSurface> c = s.Copy();
  EXPECT_EQ(c->vbo_id[0], 0u);
  c->UpdateVBO();
  for (int i = 0; i < 6; ++i) EXPECT_NE(c->vbo_id[i], s.vbo_id[i]);
  ExpectSizes(*c, 3, 1);
}

TEST_F(SurfaceBuffersTest, WithoutADisplayNothingTouchesOpenGL) {
  TSurface s;
  Fill(s, 3);
  s.UpdateVBO();
  ASSERT_NE(s.vbo_id[0], 0u);
  CloseDisplay();
  ASSERT_FALSE(DisplayIsOpen());
  // The buffers died with the context: freeing only forgets their names, and
  // an upload waits (flags kept) until a context exists again.
  s.FreeVBO();
  EXPECT_EQ(s.vbo_id[0], 0u);
  s.VertexCoords(0, 1, 1, 1);
  s.UpdateVBO();
  EXPECT_EQ(s.vbo_id[0], 0u);
  EXPECT_NE(s.reset_vbo, 0);
  {
    TSurface other;
    Fill(other, 3);
    other.vbo_id[0] = 5;  // names from a context that is gone
  }
  SetUp();  // the display again, for this test's last step
  s.UpdateVBO();
  EXPECT_NE(s.vbo_id[0], 0u);
  ExpectSizes(s, 3, 1);
}

}  // namespace
}  // namespace kestrel::test

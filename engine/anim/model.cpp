#include "model.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "../material/brush.h"
#include "../material/texture.h"
#include "../math/quaternion.h"
#include "../platform/files.h"
#include "../platform/stream.h"
#include "animation_keys.h"
#include "bone.h"
#include "gltf_model.h"

namespace kestrel {

namespace {

// The node end table has this many levels; a deeper file is refused.
constexpr int kMaxNodeLevels = 100;
// Key tracks take 44 bytes per bone per frame, whatever the file holds, so
// the frame count and the bones are bounded before anything is allocated.
constexpr std::int64_t kMaxFrames = 1000000;
constexpr std::int64_t kMaxTrackBytes = std::int64_t{512} << 20;
constexpr std::int64_t kTrackBytesPerFrame = 11 * 4;
// Surfaces index vertices with 16 bits.
constexpr int kMaxSurfaceVerts = 65536;
// Every surface starts as a copy of its vertex chunk before it is trimmed,
// so a file of many triangle chunks over one large vertex chunk costs that
// many copies. The copies a load may make are bounded (about 3.5 GB of
// copying at most); real models stay far below.
constexpr std::int64_t kMaxCopiedVerts = std::int64_t{1} << 26;

enum class Tag { kNone, kBB3D, kTEXS, kBRUS, kNODE, kANIM, kMESH, kVRTS, kTRIS, kBONE, kKEYS };

constexpr std::uint32_t Code(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

Tag TagOf(std::string_view t) {
  if (t.size() != 4) return Tag::kNone;
  const std::uint32_t c = static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(t[3])) << 24;
  switch (c) {
    case Code("TEXS"): return Tag::kTEXS;
    case Code("BRUS"): return Tag::kBRUS;
    case Code("NODE"): return Tag::kNODE;
    case Code("ANIM"): return Tag::kANIM;
    case Code("MESH"): return Tag::kMESH;
    case Code("VRTS"): return Tag::kVRTS;
    case Code("TRIS"): return Tag::kTRIS;
    case Code("BONE"): return Tag::kBONE;
    case Code("KEYS"): return Tag::kKEYS;
    default: return Tag::kNone;
  }
}

// Little-endian 32-bit load from a byte pointer (a plain load on this host).
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// TagOf for the bytes at p (left of them in the file). Every tag ends in an
// upper-case letter, and most records that are not tags (frame numbers,
// vertex numbers, small floats) have a fourth byte that is not one.
inline bool TagAt(const std::uint8_t* p, std::size_t left) {
  if (left < 4 || p[3] < 'A' || p[3] > 'Z') return false;
  return TagOf(std::string_view(reinterpret_cast<const char*>(p), 4)) != Tag::kNone;
}

// Where a key chunk's records go: the bone's tracks (frames -1: nowhere).
struct KeyTargets {
  int frames = -1;
  std::size_t slots = 0;  // entries every track has
  int* flags = nullptr;
  float* p[3] = {};
  float* s[3] = {};
  float* q[4] = {};
};

struct KeyWalk {
  std::size_t pos = 0;        // after the last record, or at a record cut short
  bool short_record = false;  // the record at pos runs past the end
};

// The records of a key chunk of kinds F (bit 0 position, 1 scale, 2
// rotation), from pos on: records run until the next four bytes spell a
// known tag or the file ends, except that the first is read while inside the
// chunk's length (the loader's MoreRecords rule). Keys outside the
// animation's frames are never reached by playback and are dropped
// (exporters write one past the last frame). Kept out of line and one
// function per kind, so the loop holds its pointers in registers.
template <int F>
[[gnu::noinline]] KeyWalk WalkKeys(const std::uint8_t* data, std::size_t size, std::size_t pos,
                                   std::int64_t chunk_end, const KeyTargets& t) {
  constexpr std::size_t kCount = (F & 1 ? 3 : 0) + (F & 2 ? 3 : 0) + (F & 4 ? 4 : 0);
  constexpr std::size_t kRecord = 4 + 4 * kCount;
  constexpr std::size_t kP = 0, kS = F & 1 ? 3 : 0, kQ = kS + (F & 2 ? 3 : 0);
  const KeyTargets k = t;
  for (bool first = true; pos < size; first = false) {
    if (TagAt(data + pos, size - pos) && !(first && static_cast<std::int64_t>(pos) < chunk_end)) break;
    if (size - pos < kRecord) return {pos, true};
    const auto frame = static_cast<std::int32_t>(LoadLE32(data + pos));
    float v[kCount > 0 ? kCount : 1];
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::uint32_t bits = LoadLE32(data + pos + 4 + 4 * i);
      std::memcpy(&v[i], &bits, 4);
    }
    pos += kRecord;
    if (frame < 0 || frame > k.frames || static_cast<std::size_t>(frame) >= k.slots) continue;
    const auto f = static_cast<std::size_t>(frame);
    // OR, so a repeated chunk of one kind cannot turn into another kind.
    k.flags[f] |= F;
    if constexpr ((F & 1) != 0) k.p[0][f] = v[kP], k.p[1][f] = v[kP + 1], k.p[2][f] = -v[kP + 2];
    if constexpr ((F & 2) != 0) k.s[0][f] = v[kS], k.s[1][f] = v[kS + 1], k.s[2][f] = v[kS + 2];
    if constexpr ((F & 4) != 0)
      k.q[0][f] = -v[kQ], k.q[1][f] = v[kQ + 1], k.q[2][f] = v[kQ + 2], k.q[3][f] = -v[kQ + 3];
  }
  return {pos, false};
}

class Loader {
 public:
  Loader(TStream& s, TEntity* parent) : s_(s), parent_arg_(parent) {}

  Ref<TMesh> Run() {
    while (!s_.Eof()) Step();
    if (pending_) Trim(pending_);
    auto* mesh = dynamic_cast<TMesh*>(root_);
    if (!mesh) {
      // A bone at the root or no node at all: nothing to hand back, so
      // nothing may stay behind in the world either.
      Rollback();
      return nullptr;
    }
    return Ref<TMesh>(mesh);
  }

  // Takes everything this load put into the world back out.
  void Rollback() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) (*it)->FreeEntity();
    for (const Ref<TTexture>& t : loaded_textures_) t->FreeTexture();
    root_ = last_ = parent_ent_ = nullptr;
    cur_mesh_ = nullptr;
    cur_bone_ = nullptr;
  }

 private:
  // --- Errors -------------------------------------------------------------
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("Invalid b3d file '" + s_.Name() + "': " + what + " (at offset " +
                             std::to_string(s_.Pos()) + ")");
  }

  // --- Tags and records -----------------------------------------------------
  Tag PeekTag() const { return TagOf(s_.PeekBytes(4)); }

  // Whether another record of the current chunk follows. Records run until
  // the next four bytes spell a known tag or the stream ends. The first
  // record is read even when it looks like a tag, as long as the chunk's own
  // length says it has a body; an empty chunk reads no record at all.
  bool MoreRecords(bool first) const {
    if (s_.Eof()) return false;
    if (PeekTag() == Tag::kNone) return true;
    return first && s_.Pos() < chunk_end_;
  }

  void Step() {
    const int old_level = level_;
    const Tag t = PeekTag();
    if (t != Tag::kNone) {
      prev_tag_ = cur_tag_;
      cur_tag_ = t;
      s_.Seek(s_.Pos() + 4);
      const std::int64_t length = s_.ReadInt();
      chunk_end_ = s_.Pos() + length;
      if (t == Tag::kNODE) {
        ++level_;
        while (level_ > 0 && s_.Pos() - node_end_[level_ - 1] >= 8) --level_;
        if (level_ >= kMaxNodeLevels) Fail("nodes nested deeper than " + std::to_string(kMaxNodeLevels) + " levels");
        node_end_[level_] = s_.Pos() + length;
      }
    } else {
      cur_tag_ = Tag::kNone;
    }

    if (level_ > old_level) {
      parent_ent_ = level_ == 0 ? nullptr : last_;
    } else if (level_ < old_level) {
      if (level_ == 0) {
        parent_ent_ = nullptr;
      } else {
        // The node's parent is the last child at each level from the root.
        // A level whose node made no entity ends the walk one level up.
        TEntity* e = root_;
        for (int i = 1; i < level_ && e && !e->child_list.IsEmpty(); ++i) e = e->child_list.Last();
        parent_ent_ = e;
      }
    }

    switch (cur_tag_) {
      case Tag::kTEXS: ReadTexs(); break;
      case Tag::kBRUS: ReadBrus(); break;
      case Tag::kNODE: ReadNode(); break;
      case Tag::kMESH: ReadMesh(); break;
      case Tag::kVRTS: ReadVrts(); break;
      case Tag::kTRIS: ReadTris(); break;
      case Tag::kANIM: ReadAnim(); break;
      case Tag::kBONE: ReadBone(); break;
      case Tag::kKEYS: ReadKeys(); break;
      default: s_.ReadByte(); break;  // unknown data, one byte at a time
    }
  }

  // --- Chunks -------------------------------------------------------------
  void ReadTexs() {
    for (bool first = true; MoreRecords(first); first = false) {
      const std::string file = s_.ReadCString();
      int flags = s_.ReadInt();
      const int blend = s_.ReadInt();
      const float x_pos = s_.ReadFloat(), y_pos = s_.ReadFloat();
      const float x_scale = s_.ReadFloat(), y_scale = s_.ReadFloat();
      const float rotation = s_.ReadFloat();
      int coords = 0;
      if (flags & 0x10000) {
        flags &= ~0x10000;
        coords = 1;
      }
      Ref<TTexture> tex = MakeRef<TTexture>();
      tex->blend = blend;
      tex->coords = coords;
      tex->u_pos = x_pos;
      tex->v_pos = y_pos;
      tex->u_scale = x_scale;
      tex->v_scale = y_scale;
      tex->angle = static_cast<float>(rotation * 57.29577951308232);
      Ref<TTexture> loaded = TTexture::LoadTexture(file, flags, tex);
      if (loaded) loaded_textures_.push_back(loaded);
      textures_.push_back(loaded);
    }
  }

  void ReadBrus() {
    const int n_texs = s_.ReadInt();
    for (bool first = true; MoreRecords(first); first = false) {
      Ref<TBrush> b = TBrush::CreateBrush(255, 255, 255);
      // A brush has eight layers; further ids are read and dropped.
      b->no_texs = n_texs < 0 ? 0 : (n_texs > TBrush::kMaxTextures ? TBrush::kMaxTextures : n_texs);
      b->name = s_.ReadCString();
      b->red = s_.ReadFloat();
      b->green = s_.ReadFloat();
      b->blue = s_.ReadFloat();
      b->alpha = s_.ReadFloat();
      b->shine = s_.ReadFloat();
      b->blend = s_.ReadInt();
      b->fx = s_.ReadInt();
      for (int i = 0; i < n_texs; ++i) {
        const int id = s_.ReadInt();
        if (i < TBrush::kMaxTextures) b->tex[i] = TextureAt(id);
      }
      brushes_.push_back(b);
    }
  }

  void ReadNode() {
    if (level_ == 0 && root_) Fail("a second root node");
    node_name_ = s_.ReadCString();
    const float x = s_.ReadFloat(), y = s_.ReadFloat(), z = s_.ReadFloat();
    node_sx_ = s_.ReadFloat();
    node_sy_ = s_.ReadFloat();
    node_sz_ = s_.ReadFloat();
    node_qw_ = s_.ReadFloat();
    node_qx_ = s_.ReadFloat();
    node_qy_ = s_.ReadFloat();
    node_qz_ = s_.ReadFloat();
    node_px_ = x;
    node_py_ = y;
    node_pz_ = -z;
    // The angles of the rotation the node's matrix gets, QuatToMat(-w, x, y, -z),
    // so that a transform command rebuilding the matrix from them keeps it.
    TQuaternion::QuatToEuler(-node_qw_, node_qx_, node_qy_, -node_qz_, node_pitch_, node_yaw_, node_roll_);
    const Tag next = PeekTag();
    if (next == Tag::kNODE || next == Tag::kANIM) PlaceMesh();
  }

  void ReadMesh() {
    mesh_brush_id_ = s_.ReadInt();
    cur_mesh_ = PlaceMesh();
    unsmoothed_.clear();
  }

  void ReadVrts() {
    scratch_ = MakeRef<TMesh>();
    staging_ = scratch_->CreateSurface(nullptr);
    vert_flags_ = s_.ReadInt();
    const int sets = s_.ReadInt();
    const int set_size = s_.ReadInt();
    // With no floats per set only the first two sets do anything.
    const int set_count = set_size > 0 ? sets : (sets < 2 ? sets : 2);
    TSurface* st = staging_;
    for (bool first = true; MoreRecords(first); first = false) {
      const float x = s_.ReadFloat(), y = s_.ReadFloat(), z = s_.ReadFloat();
      if (vert_flags_ & 1) {
        nx_ = s_.ReadFloat();
        ny_ = s_.ReadFloat();
        nz_ = s_.ReadFloat();
      }
      if (vert_flags_ & 2) {
        red_ = s_.ReadFloat() * 255.0f;
        green_ = s_.ReadFloat() * 255.0f;
        blue_ = s_.ReadFloat() * 255.0f;
        alpha_ = s_.ReadFloat();
      }
      const int i = st->AddVertex(x, y, z, 0, 0, 0);
      st->VertexColor(i, red_, green_, blue_, alpha_);
      st->VertexNormal(i, nx_, ny_, nz_);
      for (int set = 0; set < set_count; ++set) {
        for (int k = 0; k < set_size; ++k) {
          const float f = s_.ReadFloat();
          if (k < 3) uvw_[k] = f;
        }
        if (set < 2) st->VertexTexCoords(i, uvw_[0], uvw_[1], uvw_[2], set);
      }
    }
  }

  void ReadTris() {
    const int brush_id = s_.ReadInt();
    const bool new_surface = prev_tag_ != Tag::kTRIS || brush_id != tri_brush_id_;
    tri_brush_id_ = brush_id;
    if (!cur_mesh_) {
      // Triangles with no mesh to go to are read and dropped.
      for (bool first = true; MoreRecords(first); first = false) {
        s_.ReadInt();
        s_.ReadInt();
        s_.ReadInt();
      }
      return;
    }
    if (new_surface || !cur_surf_) {
      if (prev_tag_ == Tag::kTRIS && cur_surf_) Trim(cur_surf_);
      if (pending_) Trim(pending_);
      copied_verts_ += staging_ ? staging_->no_verts : 0;
      if (copied_verts_ > kMaxCopiedVerts)
        Fail("more than " + std::to_string(kMaxCopiedVerts) + " vertices copied into surfaces");
      cur_surf_ = cur_mesh_->CreateSurface(nullptr);
      unsmoothed_.push_back(cur_surf_);
      // The surface counts the vertex chunk's vertices (AddTriangle checks
      // against them) but gets their arrays only when it is trimmed, and then
      // only the range its triangles use.
      if (staging_) {
        cur_surf_->no_verts = staging_->no_verts;
        cur_surf_->vert_array_size = staging_->vert_array_size;
        pending_ = cur_surf_;
        pending_source_ = staging_;
      }
    }
    TSurface* surf = cur_surf_;
    const int no_verts = staging_ ? staging_->no_verts : 0;
    for (bool first = true; MoreRecords(first); first = false) {
      int v[3];
      for (int& i : v) {
        i = s_.ReadInt();
        if (i < 0 || i >= no_verts)
          Fail("triangle vertex " + std::to_string(i) + " outside the " + std::to_string(no_verts) +
               " vertices of its vertex chunk");
      }
      for (int i : v) {
        if (i < surf->vmin) surf->vmin = i;
        if (i > surf->vmax) surf->vmax = i;
      }
      if (surf->vmax - surf->vmin >= kMaxSurfaceVerts)
        Fail("a surface spanning more than " + std::to_string(kMaxSurfaceVerts) + " vertices");
      surf->AddTriangle(v[0], v[1], v[2]);
    }

    if (mesh_brush_id_ != -1)
      if (TBrush* b = BrushAt(mesh_brush_id_)) cur_mesh_->PaintEntity(b);
    if (brush_id != -1)
      if (TBrush* b = BrushAt(brush_id)) surf->PaintSurface(b);

    if (PeekTag() != Tag::kTRIS) FinishSurface(surf);
  }

  // The surface's last triangle chunk is read: trim it, and when its
  // vertices came without normals, smooth the mesh's normals. Trimming first
  // keeps every index within the surface's 16-bit range while the normals
  // are made; the normals of the vertices that stay are the same either way.
  // Smoothing a surface twice gives the same normals (they follow from the
  // positions and triangles alone), so only the mesh's surfaces not smoothed
  // yet are done: the result is the whole mesh's UpdateNormals, without a
  // cost that grows with the square of the surface count.
  void FinishSurface(TSurface* surf) {
    Trim(surf);
    if ((vert_flags_ & 1) || unsmoothed_.empty()) return;
    if (!smoother_) smoother_ = MakeRef<TMesh>();
    for (const Ref<TSurface>& u : unsmoothed_) smoother_->surf_list->AddLast(u);
    smoother_->UpdateNormals();
    smoother_->surf_list->Clear();
    unsmoothed_.clear();
  }

  // What copying the vertex chunk into the surface and TModel::TrimVerts
  // would leave, without copying the vertices the triangles do not use. A
  // surface that TrimVerts would leave whole gets the whole chunk.
  void Trim(TSurface* surf) {
    if (surf != pending_) {
      TModel::TrimVerts(surf);
      return;
    }
    const TSurface* src = pending_source_;
    pending_ = nullptr;
    pending_source_ = nullptr;
    const int vmin = surf->vmin, vmax = surf->vmax;
    if (surf->no_tris <= 0 || vmin < 0 || vmax < vmin || vmax >= surf->no_verts) {
      surf->vert_coords = src->vert_coords;
      surf->vert_col = src->vert_col;
      surf->vert_norm = src->vert_norm;
      surf->vert_tex_coords0 = src->vert_tex_coords0;
      surf->vert_tex_coords1 = src->vert_tex_coords1;
      return;
    }
    const std::size_t lo = static_cast<std::size_t>(vmin);
    const std::size_t n = static_cast<std::size_t>(vmax - vmin) + 1;
    auto take = [&](std::vector<float>& out, const std::vector<float>& in, std::size_t width) {
      out.assign(n * width, 0.0f);
      const std::size_t from = std::min(lo * width, in.size());
      const std::size_t to = std::min(from + n * width, in.size());
      std::copy(in.begin() + static_cast<std::ptrdiff_t>(from), in.begin() + static_cast<std::ptrdiff_t>(to),
                out.begin());
    };
    take(surf->vert_coords, src->vert_coords, 3);
    take(surf->vert_norm, src->vert_norm, 3);
    take(surf->vert_col, src->vert_col, 4);
    take(surf->vert_tex_coords0, src->vert_tex_coords0, 2);
    take(surf->vert_tex_coords1, src->vert_tex_coords1, 2);
    const std::size_t count = std::min(static_cast<std::size_t>(surf->no_tris) * 3, surf->tris.size());
    const auto base = static_cast<std::uint16_t>(vmin);
    for (std::size_t i = 0; i < count; ++i) surf->tris[i] = static_cast<std::uint16_t>(surf->tris[i] - base);
    surf->no_verts = static_cast<int>(n);
    surf->vert_array_size = static_cast<int>(n);
    surf->reset_vbo = TSurface::kResetAll;
  }

  void ReadAnim() {
    s_.ReadInt();  // flags
    const int frames = s_.ReadInt();
    s_.ReadFloat();  // fps
    if (frames < 0 || frames > kMaxFrames)
      Fail("animation frame count " + std::to_string(frames) + " outside 0.." + std::to_string(kMaxFrames));
    anim_frames_ = frames;
    if (!cur_mesh_) return;
    TMesh* m = cur_mesh_;
    m->anim = 1;
    m->anim_seqs_first[0] = 0;
    m->anim_seqs_last[0] = frames;
    // A second animation chunk for the mesh starts its skinning surfaces over.
    m->anim_surf_list.Clear();
    for (TSurface* s : *m->surf_list) {
      Ref<TSurface> a = MakeRef<TSurface>();
      a->no_verts = s->no_verts;
      a->vert_coords = s->vert_coords;
      const std::size_t n = static_cast<std::size_t>(s->no_verts < 0 ? 0 : s->no_verts) + 1;
      a->vert_bone1_no = MakeRef<TSharedArray<int>>(n);
      a->vert_bone2_no = MakeRef<TSharedArray<int>>(n);
      a->vert_bone3_no = MakeRef<TSharedArray<int>>(n);
      a->vert_bone4_no = MakeRef<TSharedArray<int>>(n);
      a->vert_weight1 = MakeRef<TSharedArray<float>>(n);
      a->vert_weight2 = MakeRef<TSharedArray<float>>(n);
      a->vert_weight3 = MakeRef<TSharedArray<float>>(n);
      a->vert_weight4 = MakeRef<TSharedArray<float>>(n);
      a->vmin = s->vmin;
      a->vmax = s->vmax;
      m->anim_surf_list.AddLast(a);
    }
  }

  void ReadBone() {
    track_bytes_ += (static_cast<std::int64_t>(anim_frames_) + 1) * kTrackBytesPerFrame;
    if (track_bytes_ > kMaxTrackBytes) Fail("key tracks larger than 512 MB");

    Ref<TBone> bone = MakeRef<TBone>();
    created_.push_back(bone);
    ++bone_count_;
    const int number = bone_count_;

    CollectInfluenceTargets();
    for (bool first = true; MoreRecords(first); first = false) {
      const int vid = s_.ReadInt();
      const float weight = s_.ReadFloat();
      AddInfluence(vid, number, weight);
    }

    TBone* b = bone;
    b->name = node_name_;
    b->px = node_px_, b->py = node_py_, b->pz = node_pz_;
    b->sx = node_sx_, b->sy = node_sy_, b->sz = node_sz_;
    b->rx = -node_pitch_, b->ry = node_yaw_, b->rz = node_roll_;
    b->qw = node_qw_, b->qx = node_qx_, b->qy = node_qy_, b->qz = node_qz_;
    b->n_px = node_px_, b->n_py = node_py_, b->n_pz = node_pz_;
    b->n_sx = node_sx_, b->n_sy = node_sy_, b->n_sz = node_sz_;
    b->n_rx = -node_pitch_, b->n_ry = node_yaw_, b->n_rz = node_roll_;
    b->n_qw = node_qw_, b->n_qx = node_qx_, b->n_qy = node_qy_, b->n_qz = node_qz_;
    b->keys = MakeRef<TAnimationKeys>(anim_frames_);

    if (!root_) root_ = b;
    Attach(b);

    TQuaternion::QuatToMat(-b->n_qw, b->n_qx, b->n_qy, -b->n_qz, b->mat);
    b->mat.grid[3][0] = b->n_px;
    b->mat.grid[3][1] = b->n_py;
    b->mat.grid[3][2] = b->n_pz;
    if (auto* pb = dynamic_cast<TBone*>(b->parent)) {
      TMatrix m(pb->mat);
      m.Multiply(b->mat);
      b->mat.Overwrite(m);
    }
    b->inv_mat = b->mat.Inverse();

    cur_bone_ = b;
    bone_number_ = number;
    bone_done_ = false;
    if (PeekTag() != Tag::kKEYS) CompleteBone();
  }

  // The skinning surfaces of the current mesh, as influences need them.
  struct InfluenceTarget {
    int vmin, vmax;
    std::size_t size;  // entries every one of the eight arrays has
    int* no[4];
    float* w[4];
  };

  void CollectInfluenceTargets() {
    targets_.clear();
    if (!cur_mesh_) return;
    for (TSurface* a : cur_mesh_->anim_surf_list) {
      if (!a->vert_bone1_no || !a->vert_bone2_no || !a->vert_bone3_no || !a->vert_bone4_no ||
          !a->vert_weight1 || !a->vert_weight2 || !a->vert_weight3 || !a->vert_weight4)
        continue;
      InfluenceTarget t{a->vmin, a->vmax,
                        std::min({a->vert_bone1_no->size(), a->vert_bone2_no->size(), a->vert_bone3_no->size(),
                                  a->vert_bone4_no->size(), a->vert_weight1->size(), a->vert_weight2->size(),
                                  a->vert_weight3->size(), a->vert_weight4->size()}),
                        {a->vert_bone1_no->data.data(), a->vert_bone2_no->data.data(),
                         a->vert_bone3_no->data.data(), a->vert_bone4_no->data.data()},
                        {a->vert_weight1->data.data(), a->vert_weight2->data.data(),
                         a->vert_weight3->data.data(), a->vert_weight4->data.data()}};
      targets_.push_back(t);
    }
  }

  // Slots stay ordered by falling weight and keep the four strongest
  // influences; an equal weight does not displace an earlier bone.
  void AddInfluence(int vid, int number, float weight) {
    for (const InfluenceTarget& t : targets_) {
      if (vid < t.vmin || vid > t.vmax) continue;
      const std::size_t i = static_cast<std::size_t>(vid - t.vmin);
      if (i >= t.size) continue;
      for (int k = 0; k < 4; ++k) {
        if (t.w[k][i] < weight) {
          for (int j = 3; j > k; --j) {
            t.no[j][i] = t.no[j - 1][i];
            t.w[j][i] = t.w[j - 1][i];
          }
          t.no[k][i] = number;
          t.w[k][i] = weight;
          break;
        }
      }
    }
  }

  void ReadKeys() {
    const int flags = s_.ReadInt();
    TAnimationKeys* k = cur_bone_ ? cur_bone_->keys.get() : nullptr;
    // Key chunks are most of a model's bytes: the records are walked in the
    // stream's buffer (WalkKeys) and the stream moved past them at the end.
    // A record that runs past the end is read through the stream, which
    // raises the error it always has.
    KeyTargets t{};
    t.frames = -1;  // no bone: every key is read and dropped
    if (k) {
      t.frames = k->frames;
      t.slots = std::min({k->ValidLength(TAnimationKeys::kPosition), k->ValidLength(TAnimationKeys::kScale),
                          k->ValidLength(TAnimationKeys::kRotation)});
      t.flags = k->flags.data();
      t.p[0] = k->px.data(), t.p[1] = k->py.data(), t.p[2] = k->pz.data();
      t.s[0] = k->sx.data(), t.s[1] = k->sy.data(), t.s[2] = k->sz.data();
      t.q[0] = k->qw.data(), t.q[1] = k->qx.data(), t.q[2] = k->qy.data(), t.q[3] = k->qz.data();
    }
    const std::uint8_t* data = s_.Data();
    const auto size = static_cast<std::size_t>(s_.Size());
    const auto from = static_cast<std::size_t>(s_.Pos());
    KeyWalk w{};
    switch (flags & 7) {
      case 0: w = WalkKeys<0>(data, size, from, chunk_end_, t); break;
      case 1: w = WalkKeys<1>(data, size, from, chunk_end_, t); break;
      case 2: w = WalkKeys<2>(data, size, from, chunk_end_, t); break;
      case 3: w = WalkKeys<3>(data, size, from, chunk_end_, t); break;
      case 4: w = WalkKeys<4>(data, size, from, chunk_end_, t); break;
      case 5: w = WalkKeys<5>(data, size, from, chunk_end_, t); break;
      case 6: w = WalkKeys<6>(data, size, from, chunk_end_, t); break;
      default: w = WalkKeys<7>(data, size, from, chunk_end_, t); break;
    }
    const std::size_t pos = w.pos;
    if (w.short_record) {
      float values[10];
      const std::size_t count = (flags & 1 ? 3 : 0) + (flags & 2 ? 3 : 0) + (flags & 4 ? 4 : 0);
      s_.Seek(static_cast<std::int64_t>(pos));
      s_.ReadInt();
      s_.ReadFloats(values, count);
    }
    s_.Seek(static_cast<std::int64_t>(pos));
    if (PeekTag() != Tag::kKEYS && cur_bone_) CompleteBone();
  }

  // Registers the bone and gives it its slot in the mesh's bone array. Once
  // per bone: key chunks after a node without a bone still name the last bone.
  void CompleteBone() {
    if (bone_done_) return;
    bone_done_ = true;
    cur_bone_->EntityListAdd(TEntity::entity_list);
    if (cur_mesh_) {
      const std::size_t n = static_cast<std::size_t>(bone_count_);
      if (cur_mesh_->bones.size() < n) cur_mesh_->bones.resize(n);
      cur_mesh_->bones[static_cast<std::size_t>(bone_number_) - 1] = cur_bone_;
    }
    last_ = cur_bone_;
  }

  // --- Helpers --------------------------------------------------------------
  TMesh* PlaceMesh() {
    Ref<TMesh> m = MakeRef<TMesh>();
    created_.push_back(m);
    m->name = node_name_;
    m->px = node_px_, m->py = node_py_, m->pz = node_pz_;
    m->sx = node_sx_, m->sy = node_sy_, m->sz = node_sz_;
    m->rx = -node_pitch_, m->ry = node_yaw_, m->rz = node_roll_;
    m->qw = node_qw_, m->qx = node_qx_, m->qy = node_qy_, m->qz = node_qz_;

    m->EntityListAdd(TEntity::entity_list);
    last_ = m;
    if (!root_) root_ = m;
    if (root_ == m) {
      m->AddParent(parent_arg_, "LoadAnimMesh");
    } else {
      Attach(m);
    }

    TQuaternion::QuatToMat(-node_qw_, node_qx_, node_qy_, -node_qz_, m->mat);
    m->mat.grid[3][0] = m->px;
    m->mat.grid[3][1] = m->py;
    m->mat.grid[3][2] = m->pz;
    m->mat.Scale(m->sx, m->sy, m->sz);
    if (m->parent) {
      TMatrix world(m->parent->mat);
      world.Multiply(m->mat);
      m->mat.Overwrite(world);
    }
    return m;
  }

  // Every entity but the root goes under the current parent node's entity.
  // Where that is missing (a second mesh or a bone in the root node itself,
  // a parent node that made no entity) it goes under the root, so that the
  // whole model hangs from the returned root and leaves with it.
  void Attach(TEntity* e) {
    if (e == root_) return;
    e->AddParent(parent_ent_ ? parent_ent_ : root_);
  }

  TTexture* TextureAt(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= textures_.size()) return nullptr;
    return textures_[static_cast<std::size_t>(id)];
  }

  TBrush* BrushAt(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= brushes_.size()) return nullptr;
    return brushes_[static_cast<std::size_t>(id)];
  }

  TStream& s_;
  TEntity* parent_arg_;

  std::vector<Ref<TTexture>> textures_;         // by file id; null where a load failed
  std::vector<Ref<TTexture>> loaded_textures_;  // what this load added to the cache
  std::vector<Ref<TBrush>> brushes_;
  std::vector<Ref<TEntity>> created_;  // every entity made, for rollback
  std::vector<InfluenceTarget> targets_;
  std::vector<Ref<TSurface>> unsmoothed_;  // surfaces of the current mesh not smoothed yet
  Ref<TMesh> smoother_;                    // unregistered; lends its UpdateNormals
  std::int64_t copied_verts_ = 0;

  std::int64_t node_end_[kMaxNodeLevels] = {};
  int level_ = -1;
  Tag prev_tag_ = Tag::kNone;
  Tag cur_tag_ = Tag::kBB3D;
  std::int64_t chunk_end_ = 0;

  std::string node_name_;
  float node_px_ = 0, node_py_ = 0, node_pz_ = 0;
  float node_sx_ = 0, node_sy_ = 0, node_sz_ = 0;
  float node_qw_ = 0, node_qx_ = 0, node_qy_ = 0, node_qz_ = 0;
  float node_pitch_ = 0, node_yaw_ = 0, node_roll_ = 0;

  TEntity* root_ = nullptr;
  TEntity* last_ = nullptr;
  TEntity* parent_ent_ = nullptr;
  TMesh* cur_mesh_ = nullptr;
  int mesh_brush_id_ = 0;
  Ref<TMesh> scratch_;
  TSurface* staging_ = nullptr;
  TSurface* cur_surf_ = nullptr;
  // The surface whose vertex arrays wait for Trim, and the chunk they come from.
  TSurface* pending_ = nullptr;
  Ref<TSurface> pending_source_;
  int tri_brush_id_ = 0;
  int vert_flags_ = 0;
  TBone* cur_bone_ = nullptr;
  int bone_number_ = 0;
  bool bone_done_ = true;
  int bone_count_ = 0;
  int anim_frames_ = 0;
  std::int64_t track_bytes_ = 0;

  float nx_ = 0, ny_ = 0, nz_ = 0;
  float red_ = 0, green_ = 0, blue_ = 0, alpha_ = 0;
  float uvw_[3] = {0, 0, 0};
};

}  // namespace

namespace {

// Messages name the file as the system saw it, so a user running from another
// folder sees which folder was meant.
std::string AbsolutePath(const std::string& file) {
  if (file.empty() || file[0] == '/') return file;
  std::string out = CurrentDir();
  if (out.empty()) return file;
  if (out.back() != '/') out += '/';
  return out + file;
}

}  // namespace

namespace {

bool EndsWithNoCase(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = name[name.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// What a file that is not B3D is instead, from its first bytes or, failing
// that, its name: the part of "Invalid b3d file" a user can act on.
std::string WhyNotB3D(std::string_view head, std::string_view name) {
  auto starts = [head](std::string_view sig) { return head.substr(0, sig.size()) == sig; };
  static constexpr const char* kModels = "Kestrel loads B3D (.b3d) and glTF (.gltf, .glb) models";
  if (head.empty()) return std::string("the file is empty; ") + kModels;
  struct Signature {
    std::string_view bytes;
    const char* what;
  };
  static constexpr Signature kImages[] = {
      {"\x89PNG", "a PNG image"}, {"\xFF\xD8\xFF", "a JPEG image"}, {"GIF8", "a GIF image"},
      {"BM", "a BMP image"},      {"RIFF", "a RIFF file (WAV sound or WebP image)"},
      {"OggS", "an Ogg file"},    {"fLaC", "a FLAC sound"},
  };
  for (const Signature& s : kImages) {
    if (starts(s.bytes)) return std::string("it is ") + s.what + ", not a model; " + kModels;
  }
  static constexpr const char* kOtherModels[] = {".3ds", ".obj", ".fbx", ".dae", ".x", ".ms3d", ".md2", ".md3", ".stl", ".ply", ".blend"};
  for (const char* ext : kOtherModels) {
    if (EndsWithNoCase(name, ext)) {
      return std::string("the ") + ext + " format is not one this engine reads; " + kModels;
    }
  }
  return "it does not start with the B3D tag \"BB3D\"; " + std::string(kModels);
}

// LoadAnimModel on a stream already opened over `file` (null: the file could
// not be opened, which raises "File not found").
Ref<TMesh> LoadOpened(std::unique_ptr<TStream> stream, const std::string& file, TEntity* parent) {
  // The format is the file's, whatever its name says: 16 bytes tell a glTF
  // container or JSON text from a B3D file.
  if (!stream) return TModel::LoadAnimB3D(file, parent);  // raises "File not found"
  const std::string_view head = stream->PeekBytes(16);
  if (TGltfModel::LooksLikeGltf(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(head.data()),
                                                              head.size()))) {
    // The bytes already read, as LoadAnimGltf(file) would read them.
    FileDirScope in_model_dir(file);
    return TGltfModel::LoadAnimGltf(std::span<const std::uint8_t>(stream->Data(), static_cast<std::size_t>(stream->Size())),
                                    file, "", parent);
  }
  // Named glTF but neither glTF nor B3D inside: the glTF loader says what
  // is wrong with it, in glTF's terms, rather than "Invalid b3d file".
  if (head.substr(0, 4) != "BB3D" && (EndsWithNoCase(file, ".gltf") || EndsWithNoCase(file, ".glb"))) {
    FileDirScope in_model_dir(file);
    return TGltfModel::LoadAnimGltf(std::span<const std::uint8_t>(stream->Data(), static_cast<std::size_t>(stream->Size())),
                                    file, "", parent);
  }
  // Texture names in the model are relative to the model's directory.
  FileDirScope in_model_dir(file);
  return TModel::LoadAnimB3D(*stream, parent);
}

}  // namespace

// --- Loading commands -----------------------------------------------------------

Ref<TMesh> TModel::LoadAnimMesh(const std::string& file, TEntity* parent) {
  std::string name = file;
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".3ds") == 0) {
    for (std::size_t at = name.find(".3ds"); at != std::string::npos; at = name.find(".3ds", at + 4))
      name.replace(at, 4, ".b3d");
  }
  // The file is opened once and read whole; only when that fails is it
  // asked what it is.
  const std::string path = AbsolutePath(name);
  std::unique_ptr<TStream> stream = TStream::OpenFile(path);
  if (!stream && FileType(name) != FILETYPE_FILE) {
    // The cube keeps a program running, but a program that shows the wrong
    // thing should say why.
    const char* what = FileType(name) == FILETYPE_DIR ? " is a folder, not a model file" : "";
    LogWarning("LoadAnimMesh: File not found: ", path + what + "; a cube stands in for the model");
    return TMesh::CreateCube(nullptr);
  }
  return LoadOpened(std::move(stream), name, parent);
}

Ref<TMesh> TModel::LoadAnimModel(const std::string& file, TEntity* parent) {
  return LoadOpened(TStream::OpenFile(AbsolutePath(file)), file, parent);
}



Ref<TMesh> TModel::LoadMesh(const std::string& file, TEntity* parent) {
  Ref<TMesh> e = LoadAnimMesh(file, nullptr);
  if (!e) return nullptr;
  e->HideEntity();
  Ref<TMesh> m = e->CollapseAnimMesh(nullptr);
  e->FreeEntity();

  // A freed parent is refused, and the mesh then stands at the root.
  m->AddParent(parent, "LoadMesh");
  m->EntityListAdd(TEntity::entity_list);
  if (!m->parent) {
    m->UpdateMat(1);
  } else {
    m->mat.Overwrite(m->parent->mat);
    m->UpdateMat(0);
  }
  return m;
}

// --- The loader -------------------------------------------------------------------

Ref<TMesh> TModel::LoadAnimB3D(const std::string& file, TEntity* parent) {
  // Opened by its absolute path, so the stream's name (in every message about
  // the file) stays right after the change of folder below.
  const std::string path = AbsolutePath(file);
  std::unique_ptr<TStream> stream = TStream::OpenFile(path);
  if (!stream) {
    throw std::runtime_error("File not found: " + path +
                             (FileType(path) == FILETYPE_DIR ? " is a folder, not a model file" : ""));
  }

  // Texture names in the model are relative to the model's directory.
  FileDirScope in_model_dir(file);
  return LoadAnimB3D(*stream, parent);
}

Ref<TMesh> TModel::LoadAnimB3D(TStream& stream, TEntity* parent) {
  if (stream.PeekBytes(4) != "BB3D") {
    throw std::runtime_error("Invalid b3d file: " + stream.Name() + ": " + WhyNotB3D(stream.PeekBytes(16), stream.Name()));
  }
  stream.ReadBytes(8);
  const int version = stream.ReadInt();
  if (version / 100 > 0) {
    throw std::runtime_error("Invalid b3d file version: " + stream.Name() + " is version " +
                             std::to_string(version) + "; this loader reads versions 0 to 99");
  }

  Loader loader(stream, parent);
  try {
    return loader.Run();
  } catch (...) {
    loader.Rollback();
    throw;
  }
}

int TModel::TrimVerts(TSurface* surf) {
  if (!surf || surf->no_tris <= 0) return 0;
  const int vmin = surf->vmin, vmax = surf->vmax;
  if (vmin < 0 || vmax < vmin || vmax >= surf->no_verts) return 0;
  const std::size_t lo = static_cast<std::size_t>(vmin);
  const std::size_t n = static_cast<std::size_t>(vmax - vmin) + 1;

  // Each array becomes exactly the used range, its spare capacity returned.
  auto cut = [&](std::vector<float>& a, std::size_t width) {
    const std::size_t from = std::min(lo * width, a.size());
    a.erase(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(from));
    a.resize(n * width, 0.0f);
    a.shrink_to_fit();
  };
  cut(surf->vert_coords, 3);
  cut(surf->vert_norm, 3);
  cut(surf->vert_col, 4);
  cut(surf->vert_tex_coords0, 2);
  cut(surf->vert_tex_coords1, 2);

  // Indices are 16-bit and may have wrapped; subtracting in 16 bits undoes it
  // for any surface spanning at most 65,536 vertices.
  const std::size_t count = std::min(static_cast<std::size_t>(surf->no_tris) * 3, surf->tris.size());
  const auto base = static_cast<std::uint16_t>(vmin);
  for (std::size_t i = 0; i < count; ++i) surf->tris[i] = static_cast<std::uint16_t>(surf->tris[i] - base);

  surf->no_verts = static_cast<int>(n);
  surf->vert_array_size = static_cast<int>(n);
  surf->reset_vbo = TSurface::kResetAll;
  return 0;
}

std::string TModel::b3dReadString(TStream& stream) { return stream.ReadCString(); }

std::string TModel::ReadTag(TStream& stream) { return std::string(stream.PeekBytes(4)); }

int TModel::NewTag(std::string_view tag) { return TagOf(tag) != Tag::kNone ? 1 : 0; }

}  // namespace kestrel

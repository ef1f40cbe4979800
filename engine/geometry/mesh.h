// TMesh: the entity that carries geometry.
//
// Does: keeps an ordered list of surfaces, a cached bounding box with the cull
// radius derived from it, the per-copy skinning surfaces and bones, and the
// collision-tree handle; creates meshes and the primitive shapes; copies,
// merges and collapses meshes; edits their geometry in place (flip, paint,
// fit, scale, rotate, position, transform, smooth normals). Does not: draw
// (Update, the renderer, lives in mesh_render.cpp), load files (the model
// loader builds meshes through these calls) or build the collision tree (the
// collision code does, lazily, when `reset_col_tree` asks for it).
//
// Ownership: surfaces are shared. CopyEntity gives the copy the same surface
// list and the same collision tree, so every copy draws the same geometry,
// has the same tree, and an edit through one copy shows in all of them (the
// bounding boxes of all copies are invalidated together). Each copy has its
// own brush, skinning surfaces, bones and sprite matrix. CopyMesh and AddMesh
// copy geometry instead. Brushes given to CreateSurface are copied.
//
// Conventions: positions and normals in surfaces are stored with z negated
// (see TSurface); operations that go through the vertex accessors work in
// command-set coordinates, the ones that touch the arrays say so.
//
// Failure: GetSurface and FindSurface return null when nothing matches; the
// primitive builders return null outside their segment ranges. Nothing else
// reports failure.
//
// Cost: CopyEntity is constant time for a static mesh (nothing is copied but
// the entity record); a skinned mesh copies its animated positions. Edits are
// linear in the vertex count. UpdateNormals groups vertices by position with
// an ordered map: O(n log n) per surface. GetBounds is a linear scan, and only
// runs after a change.
#pragma once

#include <vector>

#include "../core/list.h"
#include "../core/object.h"
#include "../entity/entity.h"
#include "../material/brush.h"
#include "../math/matrix.h"
#include "surface.h"

namespace kestrel {

class TBone;
class TColTree;

// The surface list of a mesh, shared by the mesh and all its copies. It also
// counts geometry changes, so a change made through one copy invalidates the
// bounding box cached by every other copy.
class TSurfaceList : public TObject, public TList<TSurface> {
 public:
  unsigned geometry_serial = 0;
};

class TMesh : public TEntity {
 public:
  // Cached bounding box in command-set coordinates; valid after GetBounds.
  float min_x = 0, min_y = 0, min_z = 0;
  float max_x = 0, max_y = 0, max_z = 0;
  // Shared with copies; drawn in this order.
  Ref<TSurfaceList> surf_list;
  // This mesh's own skinning surfaces, one per entry of surf_list, same order.
  TList<TSurface> anim_surf_list;
  int no_bones = 0;  // kept at 0; bones.size() is the bone count
  // The mesh's bones in depth-first pre-order of its descendants.
  std::vector<Ref<TBone>> bones;
  // Posing options of this mesh (TAnimation::kScaleKeys and the other bits),
  // or -1 to follow the world-wide TAnimation::anim_flags. Copies keep it.
  int anim_flags = -1;
  // The posing state of a glTF model's root (the anim layer's TGltfPose),
  // null for every other mesh. Copies share it until their first pose
  // gives them their own.
  Ref<TObject> gltf_pose;
  // Matrix drawn with instead of `mat` when the mesh is a sprite.
  TMatrix mat_sp;
  // Set once by the kind's constructor: the render pass tells sprites apart
  // by it instead of a cast per mesh and frame.
  bool is_sprite = false;
  // Shared with copies. Set `reset_col_tree` (through MarkColTree) after any
  // change of geometry the tree must see.
  Ref<TColTree> col_tree;
  int reset_bounds = 1;  // 1: the cached box must be recomputed

  TMesh();
  ~TMesh() override;

  // --- Creation ---------------------------------------------------------------
  // An empty mesh, registered and attached like every created entity.
  static Ref<TMesh> CreateMesh(TEntity* parent = nullptr);
  // Primitives fitting the box -1..+1 (radius 1, height 2). Fronts face out.
  static Ref<TMesh> CreateCube(TEntity* parent = nullptr);
  // segments 2 to 100, else null. One surface up to 90 segments; above that
  // the vertices outgrow 16-bit indices and the bands continue in a second.
  static Ref<TMesh> CreateSphere(int segments = 8, TEntity* parent = nullptr);
  // segments 3 to 100, else null; solid 1 adds a second surface with the caps.
  static Ref<TMesh> CreateCylinder(int segments = 8, int solid = 1, TEntity* parent = nullptr);
  // segments 3 to 100, else null; solid 1 adds a second surface with the base.
  static Ref<TMesh> CreateCone(int segments = 8, int solid = 1, TEntity* parent = nullptr);

  // --- Entity slots -----------------------------------------------------------
  // A copy sharing surfaces and collision tree; children copied under it.
  Ref<TEntity> CopyEntity(TEntity* new_parent = nullptr) override;
  // Draws every surface with the camera's matrices loaded (mesh_render.cpp).
  int Update() override;
  // Inside a camera pass, Update gathers small surfaces that are drawn alike
  // into one draw (mesh_batch.h) instead of drawing each at once; this draws
  // what is gathered. The pass calls it before it ends, and Update itself
  // before anything it draws alone, so the drawing order holds.
  static void DrawBatch();
  // The entity free, then the skinning surfaces and bones are dropped. The
  // shared surfaces stay: copies may still draw them.
  int FreeEntity() override;
  // The entity brush and every surface brush get the blend.
  int EntityBlend(int blend) override;

  // --- Geometry ---------------------------------------------------------------
  // A new mesh holding copies of this mesh's geometry.
  Ref<TMesh> CopyMesh(TEntity* parent = nullptr);
  // Appends this mesh's geometry to target, merging surfaces whose brushes
  // compare equal (CompareBrushes). A mesh added to itself doubles its geometry.
  int AddMesh(TMesh* target);
  // Reverses every triangle and negates every normal.
  int FlipMesh();
  // Paints every surface's own brush (not its tex_frame).
  int PaintMesh(TBrush* paint_brush);
  // Moves and scales the geometry into the box; uniform 1 keeps proportions and
  // centres it. A flat axis goes to the low side of the box.
  int FitMesh(float x, float y, float z, float width, float height, float depth, int uniform = 0);
  int ScaleMesh(float sx, float sy, float sz);
  int RotateMesh(float pitch, float yaw, float roll);
  int PositionMesh(float px, float py, float pz);
  // Positions (with translation) and normals (without) times the matrix, on
  // the stored arrays.
  int TransformMesh(const TMatrix& m);
  // Smooth normals per surface: vertices at the same position (within 1e-6 on
  // each axis) share the normalised sum of their triangles' face normals.
  int UpdateNormals();
  // Appends a new surface; a non-null brush is copied into the surface and
  // also replaces the mesh's own brush (by another copy).
  TSurface* CreateSurface(TBrush* surf_brush = nullptr);

  // --- Queries ----------------------------------------------------------------
  float MeshWidth();
  float MeshHeight();
  float MeshDepth();
  int CountSurfaces() const;
  // 1-based; null outside 1..CountSurfaces().
  TSurface* GetSurface(int index) const;
  // First surface whose brush compares equal to the given one, else null.
  TSurface* FindSurface(TBrush* find_brush) const;
  int CountVertices() const;
  int CountTriangles() const;
  // Refreshes the cached box (and `cull_radius` unless fixed) after a change.
  int GetBounds();
  // 1 when the mesh must be drawn blended (mesh_render.cpp); sets every
  // surface's `alpha_enable`.
  int Alpha();

  // --- Collapsing a loaded hierarchy ------------------------------------------
  // Appends the bones under `ent` to `bone_list`, depth first, pre-order.
  static int CopyBonesList(TEntity* ent, std::vector<Ref<TBone>>& bone_list, int& count);
  // Bakes this mesh and its descendant meshes, each in the space of its global
  // matrix, into target (a plain unregistered mesh when null). The sources'
  // arrays are transformed in place.
  Ref<TMesh> CollapseAnimMesh(TMesh* target = nullptr);
  static Ref<TMesh> CollapseChildren(TEntity* ent, TMesh* target);

  // --- Invalidation -----------------------------------------------------------
  // The bounding box of this mesh and of every copy must be recomputed.
  void MarkBounds();
  // The shared collision tree must be rebuilt before its next use.
  void MarkColTree();

 protected:
  // A mesh of another kind (sprites), with its own empty surface list and
  // collision tree.
  explicit TMesh(const char* kind);
  struct NoGeometry {};
  // A mesh whose surface list and collision tree the caller supplies (copies).
  explicit TMesh(NoGeometry);
  // The mesh part of CopyEntity, for kinds deriving from TMesh: everything
  // but creating the object; children and bones included.
  void CopyMeshInto(TMesh* copy, TEntity* new_parent);

 private:
  unsigned bounds_serial_ = 0;  // geometry_serial the cached box was made at
};

}  // namespace kestrel

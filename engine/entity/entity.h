// TEntity: the scene-graph node every placeable thing derives from.
//
// An entity keeps its local transform (position, rotation, scale), its global
// transform cached in `mat`, its parent and children, and its own brush. The
// command set is left-handed (z forward, positive pitch looks down); the fields
// hold OpenGL's right-handed frame: `pz` is -z and `rx` is -pitch. Every
// transform command converts on the way in and out and recomputes `mat` for
// the entity and its whole subtree at once; there is no lazy refresh.
//
// Ownership: `entity_list` holds every live entity, a parent holds its
// children in `child_list`, and the kind lists (cameras, lights, collision
// types, picks) hold theirs. FreeEntity takes an entity and its subtree out of
// every one of them; the memory goes when the last Ref goes, so a handle kept
// by the application or by another entity's impact never dangles. `parent`
// is borrowed: a parent cannot leave the world before its children do, and a
// freed entity never becomes a parent again (creating, copying or re-parenting
// under it is refused with a LogError; the entity goes to the root or stays).
//
// Depth: every walk over a subtree (transform refresh, copy, free, find,
// count, destruction) keeps its own stack on the heap instead of recursing,
// so a chain of a million levels costs time, not the call stack.
//
// Numbers: transform commands refuse a non-finite argument, and a global
// placement that cannot be reached (a parent scaled to 0 on an axis), with a
// LogError; the entity keeps its previous values, so no NaN is ever stored.
//
// Cost: a transform change rebuilds one matrix per entity in the subtree and
// allocates nothing (the walk's stack keeps its capacity between calls).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "../collision/collision_impact.h"
#include "../core/list.h"
#include "../core/object.h"
#include "../material/brush.h"
#include "../math/matrix.h"

namespace kestrel {

class TMesh;

class TEntity : public TObject {
 public:
  // Every live entity of every kind, largest `order` first (see EntityListAdd).
  static TList<TEntity> entity_list;
  // Results of the last TFormPoint, TFormVector or TFormNormal.
  static float tformed_x, tformed_y, tformed_z;

  TList<TEntity> child_list;
  TEntity* parent = nullptr;
  TMatrix mat;
  float px = 0, py = 0, pz = 0;  // pz holds -z
  float sx = 1, sy = 1, sz = 1;
  float rx = 0, ry = 0, rz = 0;  // rx holds -pitch
  float qw = 0, qx = 0, qy = 0, qz = 0;
  std::string name;
  // The kind: "Pivot", "Camera", "Light", "Mesh", "Sprite", "Bone". Set by the
  // kind's constructor, so creators, the loader and copies never set it.
  std::string class_name;
  // Written only by HideEntity and ShowEntity: Hidden() remembers answers
  // until one of them (or a change of parent) runs.
  int hide = 0;
  int order = 0;
  float alpha_order = 0;
  int auto_fade = 0;
  float fade_near = 0, fade_far = 0;
  float fade_alpha = 0;
  Ref<TBrush> brush;
  float cull_radius = 0;  // negative: fixed by MeshCullRadius
  float radius_x = 1, radius_y = 1;
  float box_x = -1, box_y = -1, box_z = -1, box_w = 2, box_h = 2, box_d = 2;
  int collision_type = 0;
  int no_collisions = 0;
  std::vector<TCollisionImpact> collision;
  int pick_mode = 0;
  int obscurer = 0;
  int anim = 0;
  int anim_render = 0;
  int anim_mode = 0;
  float anim_time = 0;
  float anim_speed = 0;
  int anim_seq = 0;
  int anim_trans = 0;
  int anim_dir = 1;
  std::vector<int> anim_seqs_first = std::vector<int>(1, 0);
  std::vector<int> anim_seqs_last = std::vector<int>(1, 0);
  int no_seqs = 0;
  int anim_update = 0;
  float old_x = 0, old_y = 0, old_z = 0;
  TList<TEntity>::Link* link = nullptr;  // this entity's link in entity_list
  // Channels playing from this entity (EmitSound). The sound folder sits above
  // this one and installs stop_sounds, which FreeEntity calls while the count
  // is not 0, so a freed entity falls silent at once. Never copied.
  int sound_channels = 0;
  static void (*stop_sounds)(TEntity* ent);

  ~TEntity() override;

  // --- Kind-specific operations -------------------------------------------
  // A copy of this entity and its subtree under `new_parent` (null: the world).
  // Every kind goes through CopyBaseInto, which decides what of this record
  // the copy takes over.
  virtual Ref<TEntity> CopyEntity(TEntity* new_parent = nullptr) = 0;
  // Per-frame work of the kind (drawing, placing a light, posing a bone).
  virtual int Update() = 0;
  // Takes the entity and its subtree out of the world. This is the common
  // clean-up; every kind's override calls it first, then leaves its kind list.
  // The object stays valid while handles to it remain, but must not be used
  // again.
  virtual int FreeEntity();

  // --- Transforms (command-set convention; global = 1 acts in world space) ---
  int PositionEntity(float x, float y, float z, int global = 0);
  int MoveEntity(float x, float y, float z);
  int TranslateEntity(float x, float y, float z, int global = 0);
  int ScaleEntity(float x, float y, float z, int global = 0);
  int RotateEntity(float pitch, float yaw, float roll, int global = 0);
  // The global flag makes no difference: the increment is always local.
  int TurnEntity(float pitch, float yaw, float roll, int global = 0);
  int PointEntity(TEntity* target, float roll = 0);
  int EntityParent(TEntity* new_parent, int global = 0);
  TEntity* GetParent() const { return parent; }
  // True once FreeEntity has taken the entity out of the world.
  bool Freed() const { return freed_; }

  float EntityX(int global = 0) const;
  float EntityY(int global = 0) const;
  float EntityZ(int global = 0) const;
  float EntityPitch(int global = 0) const;
  float EntityYaw(int global = 0) const;
  float EntityRoll(int global = 0) const;
  float EntityScaleX(int global = 0) const;
  float EntityScaleY(int global = 0) const;
  float EntityScaleZ(int global = 0) const;

  // --- Appearance, names and visibility --------------------------------------
  int EntityColor(float red, float green, float blue);
  int EntityAlpha(float alpha);
  int EntityShininess(float shine);
  int EntityFX(int fx);
  // Layer 0 to 7; a null texture empties the layer. One frame serves all layers.
  int EntityTexture(TTexture* texture, int frame = 0, int index = 0);
  // Meshes also set the blend of every surface brush they have.
  virtual int EntityBlend(int blend);
  int EntityAutoFade(float near_dist, float far_dist);
  int PaintEntity(TBrush* brush);
  // Cameras move in the camera list at once; other kinds are ordered per frame.
  virtual int EntityOrder(int order);
  int ShowEntity();
  int HideEntity();
  // 1 when this entity or any ancestor is hidden. Answers are remembered per
  // entity until the next hide, show or change of parent anywhere, so a pass
  // asking for every entity of a deep chain walks each level once.
  int Hidden() const;
  int NameEntity(const std::string& name);
  std::string EntityName() const { return name; }
  std::string EntityClass() const { return class_name; }
  int MeshCullRadius(float radius);
  float DeltaYaw(TEntity* target) const;
  float DeltaPitch(TEntity* target) const;

  // --- Point transforms and child queries ------------------------------------
  // Results go to tformed_x/y/z, valid until the next call. Null means the world.
  static int TFormPoint(float x, float y, float z, TEntity* src, TEntity* dest);
  static int TFormVector(float x, float y, float z, TEntity* src, TEntity* dest);
  static int TFormNormal(float x, float y, float z, TEntity* src, TEntity* dest);
  static float TFormedX() { return tformed_x; }
  static float TFormedY() { return tformed_y; }
  static float TFormedZ() { return tformed_z; }
  float GetMatElement(int row, int column) const;
  float EntityDistance(const TEntity* other) const;
  float EntityDistanceSquared(const TEntity* other) const;
  int CountChildren() const { return child_list.Count(); }
  // 1-based; null outside 1..CountChildren().
  TEntity* GetChild(int n) const;
  // First descendant with exactly this name, depth first.
  TEntity* FindChild(const std::string& name) const;
  static int CountAllChildren(const TEntity* ent, int no_children = 0);
  // Descendant with this depth-first pre-order index (from 1); `root` null is this entity.
  TEntity* GetChildFromAll(int child_no, int& no_children, TEntity* root = nullptr);
  // Calls visit(e, user) for every descendant, depth first in pre-order (a
  // parent before its children, children in order), with no recursion, so
  // a hierarchy of any depth is safe. visit must not change the hierarchy.
  void VisitBelow(void (*visit)(TEntity* e, void* user), void* user);
  template <class F>
  void ForEachBelow(F&& f) {
    VisitBelow([](TEntity* e, void* user) { (*static_cast<std::remove_reference_t<F>*>(user))(e); }, &f);
  }

  // --- Animation (defined in engine/anim/entity_animation.cpp) ----------------
  // Sequence 0 is the whole animation; sequences outside 0..no_seqs are refused
  // (nothing changes, ExtractAnimSeq returns 0). Entities that are not animated
  // meshes keep the state but never pose. A speed or time that is not finite
  // is refused with a LogError and the animation stays as it was.
  // mode 0 stop, 1 loop, 2 ping-pong, 3 one-shot; trans > 0 blends into the
  // sequence over trans - 1 updates.
  int Animate(int mode = 1, float speed = 1, int seq = 0, int trans = 0);
  // Poses at once at `time` frames from the sequence start (wrapped into it)
  // and leaves the entity posed by hand (mode -1, not advanced by UpdateWorld).
  int SetAnimTime(float time, int seq = 0);
  // A new sequence of frames first..last counted from the start of `seq`;
  // returns its number. A reversed or negative range, or one ending past frame
  // 2^24 (where a float time can no longer tell frames apart), is refused with
  // a LogError and returns 0.
  int ExtractAnimSeq(int first_frame, int last_frame, int seq = 0);
  // Appends the key frames of another file of the same skeleton as a new
  // sequence; returns its number, or 0 when nothing was added. Throws like
  // LoadAnimMesh for a file that exists but cannot be read as a model.
  int LoadAnimSeq(const std::string& file);
  int AnimSeq() const;
  int AnimLength() const;
  float AnimTime() const;
  int Animating() const;

  // --- Collisions (defined in engine/collision/entity_collision.cpp) ----------
  // The collision type (1..99, 0 none) puts the entity in that type's list and
  // makes it a source and destination of the rules naming the type. Types
  // outside 0..99 are refused: a LogError, nothing changes. The old position
  // becomes the current one, so the next pass sweeps only later motion.
  // recursive exactly 1 applies the same type to the whole subtree.
  int EntityType(int type, int recursive = 0);
  int GetEntityType() const { return collision_type; }
  // Ellipsoid radii; ry 0 means ry = rx.
  int EntityRadius(float rx, float ry = 0);
  // Minimum corner and extents of the box, in the entity's own space.
  int EntityBox(float x, float y, float z, float w, float h, float d);
  // Forgets the impacts and the motion made so far.
  int ResetEntity();
  int CountCollisions() const { return no_collisions; }
  // Impact i of the last pass, i from 1; 0 / null outside 1..CountCollisions().
  float CollisionX(int i) const;
  float CollisionY(int i) const;
  float CollisionZ(int i) const;
  float CollisionNX(int i) const;
  float CollisionNY(int i) const;
  float CollisionNZ(int i) const;
  float CollisionTime(int i) const;
  TEntity* CollisionEntity(int i) const;
  TSurface* CollisionSurface(int i) const;
  int CollisionTriangle(int i) const;
  // An entity of `type` this one hit in the last pass, else one of `type` that
  // hit this one; null when neither.
  TEntity* EntityCollided(int type) const;
  // This entity as a mesh (a collision tree's owner), or null. A kind never
  // changes, so the cast is made once: the pass asks for every candidate.
  TMesh* CollisionMesh();

  // --- Picking (the picks themselves are TPick's) -----------------------------
  // Mode 0 not pickable, 1 the sphere of radius_x, 2 the mesh's triangles
  // (meshes only), 3 the box; other values keep the entity in the pick list
  // but are never hit. Becoming pickable appends the entity to
  // TPick::pick_list, mode 0 takes it out, and a change between two non-zero
  // modes keeps its place. `obscurer` is stored and copied, nothing reads it.
  int EntityPickMode(int mode, int obscurer = 0);

  // --- Internals shared by the kinds ----------------------------------------
  int UpdateMat(int load_identity = 0);
  // Hangs this entity under `parent_ent` (null: the root). A parent that has
  // been freed is refused with a LogError naming `command`, and the entity
  // stays at the root; returns 0 then, 1 otherwise.
  int AddParent(TEntity* parent_ent, std::string_view command = "LoadMesh/LoadAnimMesh");
  static int UpdateChildren(TEntity* ent);
  // Inserts in `order` order (largest first; equal positives newest first,
  // equal zero or negatives oldest first) and records the new link in `link`,
  // whatever the list: a kind that adds itself to its own list keeps its
  // entity_list link itself (FreeEntity checks which list a link belongs to).
  int EntityListAdd(TList<TEntity>& list);
  // Recomputes `mat` from the parent and refreshes the subtree.
  void RefreshMatrix();

 protected:
  // `kind` becomes class_name; each kind passes its own.
  explicit TEntity(const char* kind);
  // Registration every creator performs: parent, entity_list, first matrix.
  // A refused parent is reported as "Create<kind>" unless `command` is given.
  void AttachNew(TEntity* parent_ent, std::string_view command = {});
  // The first global matrix: identity-based without a parent, else on the parent's.
  void FirstMatrix();

  // How much of this record a kind's copy takes over. Each scope includes the
  // ones above it, and each kind names one in its CopyEntity.
  enum class CopyScope {
    kPlacement,   // transform, name, order (bones)
    kShape,       // + cull radius, collision shape and type, pick mode (pivots, cameras, lights)
    kAppearance,  // + brush (a copy of it) and distance fade (sprites)
    kAnimation,   // + animation state and sequences (meshes)
  };
  // The common copy steps into a new object of the same kind (which has its
  // class_name from its constructor): attach and register it, copy the fields
  // of `scope`, give it its first matrix. The kind then copies its own fields
  // and calls CopyChildren. This is the one place that copies TEntity fields:
  // a field added to the record is added here, in the scope it belongs to.
  void CopyBaseInto(TEntity* copy, TEntity* new_parent, CopyScope scope);
  // Copies the children in order under `copy`, leaving out entities made by
  // the copy in progress (a copy placed inside its own source tree). The
  // outermost call runs the whole copy, depth first, from a stack of its own;
  // calls made by the kinds' CopyEntity inside it only queue their children.
  // The copies are made in the same order as a recursive copy would make them.
  void CopyChildren(TEntity* copy);

 private:
  // Takes this one entity out of the registries and off its parent.
  void LeaveWorld();

  signed char is_mesh_ = -1;       // CollisionMesh's answer: -1 not yet known
  bool freeing_children_ = false;  // FreeEntity is walking child_list
  bool freed_ = false;             // FreeEntity has run
  bool release_queued_ = false;    // waiting in the destructors' release queue
  mutable bool hidden_memo_ = false;         // Hidden()'s answer ...
  mutable std::uint64_t hidden_serial_ = 0;  // ... valid while this equals hierarchy_serial_
  unsigned copy_stamp_ = 0;        // serial of the copy operation that made this entity
  TEntity* release_next_ = nullptr;  // next in the destructors' release queue
  static unsigned copy_serial_;    // serial of the copy operation in progress
  static bool copy_walking_;       // an outermost CopyChildren is running
  // Moves on at every hide, show and change of parent, which forgets every
  // remembered Hidden() answer at once.
  static std::uint64_t hierarchy_serial_;
};

}  // namespace kestrel

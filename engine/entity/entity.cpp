#include "entity.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "../anim/bone.h"
#include "../collision/collision_pair.h"
#include "../collision/pick.h"
#include "../core/debug_log.h"
#include "../geometry/mesh.h"
#include "../material/texture.h"
#include "../math/degrees.h"

namespace kestrel {

constinit TList<TEntity> TEntity::entity_list;
float TEntity::tformed_x = 0;
float TEntity::tformed_y = 0;
float TEntity::tformed_z = 0;
void (*TEntity::stop_sounds)(TEntity*) = nullptr;
unsigned TEntity::copy_serial_ = 0;
bool TEntity::copy_walking_ = false;
std::uint64_t TEntity::hierarchy_serial_ = 1;  // fresh entities hold 0: nothing remembered

namespace {
// Scratch for the routines that compose a throwaway transform. One each, reused,
// so no transform command allocates.
TMatrix& ScratchMatrix() {
  static TMatrix m;
  return m;
}
TMatrix& TFormPointScratch() {
  static TMatrix m;
  return m;
}
TMatrix& TFormVectorScratch() {
  static TMatrix m;
  return m;
}

inline float SnapSmall(float v) { return (v >= -0.0001f && v <= 0.0001f) ? 0.0f : v; }

// The stack of a walk over a subtree. A walk pushes above the height it found
// and returns the stack to that height, so walks may nest; the capacity stays,
// so only a tree deeper or wider than any before makes a walk allocate. Never
// destroyed: entities are still released while the program exits.
template <class T>
std::vector<T>& WalkStack() {
  static std::vector<T>* stack = [] {
    auto* s = new std::vector<T>();
    s->reserve(64);
    return s;
  }();
  return *stack;
}

// Returns a walk's stack to the height it found, also when the walk throws.
template <class T>
class WalkScope {
 public:
  WalkScope() : stack_(WalkStack<T>()), base_(stack_.size()) {}
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;
  ~WalkScope() {
    while (stack_.size() > base_) stack_.pop_back();
  }
  std::vector<T>& stack() { return stack_; }
  bool Empty() const { return stack_.size() == base_; }

 private:
  std::vector<T>& stack_;
  std::size_t base_;
};

bool Finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

std::string Numbers(float x, float y, float z) {
  return std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z);
}

// A scale that can be divided by, with a finite result.
bool Invertible(float s) { return s != 0.0f && std::isfinite(s) && std::isfinite(1.0f / s); }

// Destructors hand their children to this queue instead of releasing them
// in place: a child released there could be the last reference, and its own
// destructor would release the next level, one stack frame per level.
TEntity* release_head = nullptr;
bool releasing = false;

using Link = TList<TEntity>::Link;

// One step of a depth-first, pre-order walk below some entity: `l` is the
// link to visit now, and the stack holds the next siblings still due.
inline Link* NextInWalk(Link* l, std::vector<Link*>& pending, std::size_t base) {
  Link* next = l->NextLink();
  if (Link* first = l->Value()->child_list.FirstLink()) {
    if (next) pending.push_back(next);
    return first;
  }
  if (next) return next;
  if (pending.size() == base) return nullptr;
  Link* back = pending.back();
  pending.pop_back();
  return back;
}
}  // namespace

TEntity::TEntity(const char* kind) : class_name(kind), brush(MakeRef<TBrush>()) {}

TEntity::~TEntity() {
  if (child_list.IsEmpty()) return;
  for (TEntity* c : child_list) {
    if (c->parent == this) c->parent = nullptr;
    if (c->release_queued_) continue;
    c->Retain();
    c->release_queued_ = true;
    c->release_next_ = release_head;
    release_head = c;
  }
  child_list.Clear();
  if (releasing) return;  // an outer destructor is draining the queue
  releasing = true;
  while (release_head) {
    TEntity* c = release_head;
    release_head = c->release_next_;
    c->release_next_ = nullptr;
    c->release_queued_ = false;
    c->Release();
  }
  releasing = false;
}

// --- Matrix upkeep ----------------------------------------------------------

int TEntity::UpdateMat(int load_identity) {
  if (load_identity == 1) mat.LoadIdentity();
  mat.Translate(px, py, pz);
  mat.Rotate(rx, ry, rz);
  mat.Scale(sx, sy, sz);
  return 0;
}

void TEntity::RefreshMatrix() {
  if (!parent) {
    UpdateMat(1);
  } else {
    mat.Overwrite(parent->mat);
    UpdateMat(0);
  }
  if (!child_list.IsEmpty()) UpdateChildren(this);
}

int TEntity::UpdateChildren(TEntity* ent) {
  // A child's matrix needs only its parent's, so any order that reaches the
  // parent first gives the same matrices; the stack holds parents whose
  // children are still due.
  WalkScope<TEntity*> walk;
  std::vector<TEntity*>& stack = walk.stack();
  for (TEntity* p = ent;;) {
    for (TEntity* c : p->child_list) {
      c->mat.Overwrite(p->mat);
      c->UpdateMat(0);
      if (!c->child_list.IsEmpty()) stack.push_back(c);
    }
    if (walk.Empty()) break;
    p = stack.back();
    stack.pop_back();
  }
  return 0;
}

int TEntity::AddParent(TEntity* parent_ent, std::string_view command) {
  ++hierarchy_serial_;
  parent = nullptr;
  if (!parent_ent) return 1;
  if (parent_ent->freed_) {
    // The freed parent's memory goes with its last handle; a child hung under
    // it would keep a dangling parent pointer.
    LogError(command, ": the parent entity has been freed; the entity goes to the root");
    return 0;
  }
  parent = parent_ent;
  mat.Overwrite(parent->mat);
  parent->child_list.AddLast(this);
  return 1;
}

int TEntity::EntityListAdd(TList<TEntity>& list) {
  using Link = TList<TEntity>::Link;
  Link* l = nullptr;
  if (order > 0) {
    Link* at = list.FirstLink();
    while (at && !(at->Value()->order <= order || at->Value()->order <= 0)) at = at->NextLink();
    l = list.InsertBefore(at, this);
  } else {
    Link* at = list.LastLink();
    while (at && !(at->Value()->order >= order || at->Value()->order >= 0)) at = at->PrevLink();
    l = list.InsertAfter(at, this);
  }
  link = l;
  return 0;
}

void TEntity::FirstMatrix() {
  if (!parent) {
    UpdateMat(1);
  } else {
    mat.Overwrite(parent->mat);
    UpdateMat(0);
  }
}

void TEntity::AttachNew(TEntity* parent_ent, std::string_view command) {
  if (parent_ent && parent_ent->freed_ && command.empty()) {
    const std::string create = "Create" + class_name;
    AddParent(parent_ent, create);
  } else {
    AddParent(parent_ent, command);
  }
  EntityListAdd(entity_list);
  FirstMatrix();
}

// --- Copy and free ----------------------------------------------------------

void TEntity::CopyBaseInto(TEntity* copy, TEntity* new_parent, CopyScope scope) {
  // Never copied, whatever the scope: child_list (CopyChildren fills it),
  // parent and link (new ones here), mat (built from the copied transform),
  // hide (a copy of a hidden entity is visible), the per-render alpha_order
  // and fade_alpha, and the impacts of the last collision pass; a typed copy's
  // old position is its own first place. class_name comes with the copy's
  // constructor.
  copy->AddParent(new_parent, "CopyEntity");
  copy->EntityListAdd(entity_list);

  copy->px = px, copy->py = py, copy->pz = pz;
  copy->sx = sx, copy->sy = sy, copy->sz = sz;
  copy->rx = rx, copy->ry = ry, copy->rz = rz;
  copy->qw = qw, copy->qx = qx, copy->qy = qy, copy->qz = qz;
  copy->name = name;
  copy->order = order;

  if (scope >= CopyScope::kShape) {
    if (collision_type != 0) {
      TCollisionPair::AddToTypeList(copy, collision_type);
      copy->collision_type = collision_type;
    }
    if (pick_mode != 0) TPick::pick_list.AddLast(copy);
    copy->cull_radius = cull_radius;
    copy->radius_x = radius_x;
    copy->radius_y = radius_y;
    copy->box_x = box_x, copy->box_y = box_y, copy->box_z = box_z;
    copy->box_w = box_w, copy->box_h = box_h, copy->box_d = box_d;
    copy->pick_mode = pick_mode;
    copy->obscurer = obscurer;
  }

  if (scope >= CopyScope::kAppearance) {
    if (brush) copy->brush = brush->Copy();
    copy->auto_fade = auto_fade;
    copy->fade_near = fade_near;
    copy->fade_far = fade_far;
  }

  if (scope >= CopyScope::kAnimation) {
    copy->anim = anim;
    copy->anim_render = anim_render;
    copy->anim_mode = anim_mode;
    copy->anim_time = anim_time;
    copy->anim_speed = anim_speed;
    copy->anim_seq = anim_seq;
    copy->anim_trans = anim_trans;
    copy->anim_dir = anim_dir;
    copy->anim_seqs_first = anim_seqs_first;
    copy->anim_seqs_last = anim_seqs_last;
    copy->no_seqs = no_seqs;
    copy->anim_update = anim_update;
  }

  copy->FirstMatrix();
  // A typed copy starts its collision history where it stands: left at the
  // origin, its first pass would sweep it from there across the world.
  if (copy->collision_type != 0) {
    copy->old_x = copy->EntityX(1);
    copy->old_y = copy->EntityY(1);
    copy->old_z = copy->EntityZ(1);
  }
}

void TEntity::CopyChildren(TEntity* copy) {
  // A copy placed under its own source (or under one of its descendants) is
  // appended to a child list this walk will reach. Entities made by the copy
  // in progress are skipped, so the result is the tree as it was before the
  // copy began, instead of a copy that copies itself without end.
  // The copy is stamped here, before any source list is read, rather than at
  // creation, so a kind whose copy registers itself instead of calling
  // CopyBaseInto is covered too.
  struct Frame {
    Ref<TEntity> source;
    Ref<TEntity> copy;
    Link* next;  // the source's next child to copy; source lists only grow during a copy
  };
  const bool outermost = !copy_walking_;
  if (outermost) ++copy_serial_;  // a new top-level copy
  copy->copy_stamp_ = copy_serial_;
  if (child_list.IsEmpty()) return;
  if (!outermost) {
    // The outermost call's loop below copies these children when it comes
    // back to this frame, which is before it returns to any sibling: the
    // order of a recursive copy.
    WalkStack<Frame>().push_back(Frame{this, copy, child_list.FirstLink()});
    return;
  }

  WalkScope<Frame> walk;
  std::vector<Frame>& stack = walk.stack();
  struct WalkFlag {
    WalkFlag() { copy_walking_ = true; }
    ~WalkFlag() { copy_walking_ = false; }
  } flag;
  stack.push_back(Frame{this, copy, child_list.FirstLink()});
  const std::size_t top = stack.size();
  while (!walk.Empty()) {
    Frame& f = stack.back();
    Link* l = f.next;
    if (!l) {
      Ref<TEntity> done = std::move(f.copy);
      stack.pop_back();
      // A mesh lists its bones after its children are copied; a mesh copied
      // inside this walk listed them before its children existed. The
      // outermost copy's caller lists its own afterwards.
      if (stack.size() >= top) {
        if (auto* mesh = dynamic_cast<TMesh*>(done.get())) {
          mesh->bones.clear();
          int count = 0;
          TMesh::CopyBonesList(mesh, mesh->bones, count);
        }
      }
      continue;
    }
    f.next = l->NextLink();
    TEntity* c = l->Value();
    TEntity* into = f.copy;  // `f` may move when the copy below pushes a frame
    if (c->copy_stamp_ != copy_serial_) c->CopyEntity(into);
  }
}

void TEntity::LeaveWorld() {
  ++hierarchy_serial_;
  freed_ = true;
  // `link` is normally this entity's entry in entity_list, but EntityListAdd
  // on a kind list (cameras) records that list's link instead; a link that is
  // not entity_list's own is never unlinked from it.
  if (entity_list.Owns(link)) {
    entity_list.RemoveLink(link);
  } else {
    entity_list.Remove(this);
  }
  link = nullptr;
  if (collision_type != 0) TCollisionPair::RemoveFromTypeList(this, collision_type);
  if (pick_mode != 0) TPick::pick_list.Remove(this);
  // The last pick must not name (or keep alive) an entity that left the world.
  TPick::ForgetEntity(this);

  if (parent) {
    // A parent that is freeing its children drops them all at once when its
    // walk ends; searching its list once per child made freeing a wide
    // subtree quadratic (10,000 children: about half a second).
    if (!parent->freeing_children_) parent->child_list.RemoveAll(this);
    parent = nullptr;
  }

  if (sound_channels != 0 && stop_sounds) stop_sounds(this);

  // Impacts may refer to entities that refer back; dropping them breaks such cycles.
  collision.clear();
  no_collisions = 0;
}

int TEntity::FreeEntity() {
  Ref<TEntity> keep(this);  // the registries may hold the last references

  // Freed by an ancestor's walk: that walk frees this entity's children too.
  const bool in_walk = parent && parent->freeing_children_;
  LeaveWorld();
  if (in_walk || child_list.IsEmpty()) return 0;

  // Level by level from a stack of parents still to empty, each child's own
  // FreeEntity (its kind's clean-up) called as it is reached.
  WalkScope<Ref<TEntity>> walk;
  std::vector<Ref<TEntity>>& stack = walk.stack();
  stack.emplace_back(this);
  while (!walk.Empty()) {
    Ref<TEntity> e = std::move(stack.back());
    stack.pop_back();
    e->freeing_children_ = true;
    for (TEntity* c : e->child_list) {
      c->FreeEntity();
      if (!c->child_list.IsEmpty()) stack.emplace_back(c);
    }
    e->freeing_children_ = false;
    e->child_list.Clear();
  }
  return 0;
}

// --- Picking ------------------------------------------------------------------

int TEntity::EntityPickMode(int mode, int obscurer_flag) {
  if (pick_mode == 0 && mode != 0) TPick::pick_list.AddLast(this);
  if (pick_mode != 0 && mode == 0) TPick::pick_list.Remove(this);
  pick_mode = mode;
  obscurer = obscurer_flag;
  return 0;
}

// --- Transform commands -----------------------------------------------------

int TEntity::PositionEntity(float x, float y, float z, int global) {
  if (!Finite3(x, y, z)) {
    LogError("PositionEntity: position ", Numbers(x, y, z) + " is not finite; the entity stays where it was");
    return 0;
  }
  float nx = x, ny = y, nz = -z;
  if (global == 1 && parent) {
    nx = x - parent->EntityX(1);
    ny = y - parent->EntityY(1);
    nz = -(z - parent->EntityZ(1));
    TMatrix& m = ScratchMatrix();
    m.LoadIdentity();
    m.Scale(1.0f / parent->EntityScaleX(1), 1.0f / parent->EntityScaleY(1), 1.0f / parent->EntityScaleZ(1));
    m.RotateRoll(-parent->EntityRoll(1));
    m.RotatePitch(parent->EntityPitch(1));
    m.RotateYaw(-parent->EntityYaw(1));
    m.Translate(nx, ny, nz);
    nx = m.grid[3][0];
    ny = m.grid[3][1];
    nz = m.grid[3][2];
    if (!Finite3(nx, ny, nz)) {
      // A parent scaled to 0 on an axis maps every local position onto a
      // plane (or a point): most global positions cannot be reached.
      LogError("PositionEntity: global position ",
               Numbers(x, y, z) + " cannot be reached under the parent (scale 0 on an axis, or too large); "
                                  "the entity stays where it was");
      return 0;
    }
  }
  px = nx;
  py = ny;
  pz = nz;
  RefreshMatrix();
  return 0;
}

int TEntity::MoveEntity(float x, float y, float z) {
  if (!Finite3(x, y, z)) {
    LogError("MoveEntity: step ", Numbers(x, y, z) + " is not finite; the entity stays where it was");
    return 0;
  }
  TMatrix& m = ScratchMatrix();
  m.LoadIdentity();
  m.RotateYaw(ry);
  m.RotatePitch(rx);
  m.RotateRoll(rz);
  m.Translate(x, y, -z);
  const float nx = px + m.grid[3][0], ny = py + m.grid[3][1], nz = pz + m.grid[3][2];
  if (!Finite3(nx, ny, nz)) {
    LogError("MoveEntity: the step ", Numbers(x, y, z) + " leaves the float range; the entity stays where it was");
    return 0;
  }
  px = nx;
  py = ny;
  pz = nz;
  RefreshMatrix();
  return 0;
}

int TEntity::TranslateEntity(float x, float y, float z, int global) {
  if (!Finite3(x, y, z)) {
    LogError("TranslateEntity: step ", Numbers(x, y, z) + " is not finite; the entity stays where it was");
    return 0;
  }
  float ox = x, oy = y, oz = -z;
  if (global == 1 && parent) {
    TMatrix& m = ScratchMatrix();
    m.LoadIdentity();
    m.RotateRoll(-parent->EntityRoll(1));
    m.RotatePitch(parent->EntityPitch(1));
    m.RotateYaw(-parent->EntityYaw(1));
    m.Translate(x, y, -z);
    ox = m.grid[3][0];
    oy = m.grid[3][1];
    oz = m.grid[3][2];
  }
  const float nx = px + ox, ny = py + oy, nz = pz + oz;
  if (!Finite3(nx, ny, nz)) {
    LogError("TranslateEntity: the step ", Numbers(x, y, z) + " leaves the float range; the entity stays where it was");
    return 0;
  }
  px = nx;
  py = ny;
  pz = nz;
  RefreshMatrix();
  return 0;
}

int TEntity::ScaleEntity(float x, float y, float z, int global) {
  if (!Finite3(x, y, z)) {
    LogError("ScaleEntity: scale ", Numbers(x, y, z) + " is not finite; the entity keeps its scale");
    return 0;
  }
  float nx = x, ny = y, nz = z;
  if (global == 1) {
    for (TEntity* e = parent; e; e = e->parent) {
      nx /= e->sx;
      ny /= e->sy;
      nz /= e->sz;
    }
    if (!Finite3(nx, ny, nz)) {
      LogError("ScaleEntity: global scale ",
               Numbers(x, y, z) + " cannot be reached under the parent (scale 0 on an axis, or too large); "
                                  "the entity keeps its scale");
      return 0;
    }
  }
  sx = nx;
  sy = ny;
  sz = nz;
  RefreshMatrix();
  return 0;
}

int TEntity::RotateEntity(float pitch, float yaw, float roll, int global) {
  if (!Finite3(pitch, yaw, roll)) {
    LogError("RotateEntity: angles ", Numbers(pitch, yaw, roll) + " are not finite; the entity keeps its rotation");
    return 0;
  }
  rx = -pitch;
  ry = yaw;
  rz = roll;
  if (global == 1 && parent) {
    rx += parent->EntityPitch(1);
    ry -= parent->EntityYaw(1);
    rz -= parent->EntityRoll(1);
  }
  RefreshMatrix();
  return 0;
}

int TEntity::TurnEntity(float pitch, float yaw, float roll, int) {
  const float nx = rx - pitch, ny = ry + yaw, nz = rz + roll;
  if (!Finite3(nx, ny, nz)) {
    LogError("TurnEntity: angles ", Numbers(pitch, yaw, roll) + " are not finite (or turn past the float range); "
                                    "the entity keeps its rotation");
    return 0;
  }
  rx = nx;
  ry = ny;
  rz = nz;
  RefreshMatrix();
  return 0;
}

int TEntity::PointEntity(TEntity* target, float roll) {
  if (!target) {
    LogError("PointEntity: the target is null; the entity keeps its rotation");
    return 0;
  }
  if (!std::isfinite(roll)) {
    LogError("PointEntity: roll ", std::to_string(roll) + " is not finite; the entity keeps its rotation");
    return 0;
  }
  float dx = EntityX(1) - target->EntityX(1);
  float dy = EntityY(1) - target->EntityY(1);
  float dz = EntityZ(1) - target->EntityZ(1);
  float pitch = ATan2Deg(dy, std::sqrt(dx * dx + dz * dz));
  float yaw = ATan2Deg(dx, -dz);
  return RotateEntity(pitch, yaw, roll, 1);
}

int TEntity::EntityParent(TEntity* new_parent, int global) {
  if (freed_) {
    LogError("EntityParent: the entity has been freed; it cannot join the world again");
    return 0;
  }
  if (new_parent && new_parent->freed_) {
    LogError("EntityParent: the new parent has been freed; the entity stays where it was");
    return 0;
  }
  // Re-parenting under a descendant (or oneself) would make a loop the
  // transform walk never leaves; such a call is refused.
  for (TEntity* e = new_parent; e; e = e->parent)
    if (e == this) return 0;
  if (new_parent && global == 1 &&
      !(Invertible(new_parent->EntityScaleX(1)) && Invertible(new_parent->EntityScaleY(1)) &&
        Invertible(new_parent->EntityScaleZ(1)))) {
    // Keeping the global place means dividing by the parent's scale.
    LogError("EntityParent: the new parent is scaled to 0 on an axis (or too far); the entity cannot keep its "
             "global place under it and stays where it was");
    return 0;
  }

  ++hierarchy_serial_;  // the parent changes: remembered Hidden() answers go
  float gx = EntityX(1), gy = EntityY(1), gz = EntityZ(1);
  float gpitch = EntityPitch(1), gyaw = EntityYaw(1), groll = EntityRoll(1);
  float gsx = EntityScaleX(1), gsy = EntityScaleY(1), gsz = EntityScaleZ(1);

  Ref<TEntity> keep(this);
  if (parent) {
    parent->child_list.RemoveAll(this);
    parent = nullptr;
  }

  px = gx;
  py = gy;
  pz = -gz;
  rx = -gpitch;
  ry = gyaw;
  rz = groll;
  sx = gsx;
  sy = gsy;
  sz = gsz;

  if (!new_parent) {
    UpdateMat(1);
  } else {
    AddParent(new_parent);
    if (global == 1) {
      PositionEntity(gx, gy, gz, 1);
      RotateEntity(gpitch, gyaw, groll, 1);
      ScaleEntity(gsx, gsy, gsz, 1);
    } else {
      UpdateMat(0);
    }
  }
  UpdateChildren(this);
  return 0;
}

// --- Transform queries ------------------------------------------------------

float TEntity::EntityX(int global) const { return global ? mat.grid[3][0] : px; }
float TEntity::EntityY(int global) const { return global ? mat.grid[3][1] : py; }
float TEntity::EntityZ(int global) const { return -(global ? mat.grid[3][2] : pz); }

float TEntity::EntityPitch(int global) const {
  if (!global) return -rx;
  const auto& m = mat.grid;
  float r = ATan2Deg(m[2][1], std::sqrt(m[2][0] * m[2][0] + m[2][2] * m[2][2]));
  return SnapSmall(r);
}

float TEntity::EntityYaw(int global) const {
  if (!global) return ry;
  return ATan2Deg(SnapSmall(mat.grid[2][0]), SnapSmall(mat.grid[2][2]));
}

float TEntity::EntityRoll(int global) const {
  if (!global) return rz;
  return ATan2Deg(SnapSmall(mat.grid[0][1]), SnapSmall(mat.grid[1][1]));
}

float TEntity::EntityScaleX(int global) const {
  float s = sx;
  if (global == 1)
    for (const TEntity* e = parent; e; e = e->parent) s *= e->sx;
  return s;
}

float TEntity::EntityScaleY(int global) const {
  float s = sy;
  if (global == 1)
    for (const TEntity* e = parent; e; e = e->parent) s *= e->sy;
  return s;
}

float TEntity::EntityScaleZ(int global) const {
  float s = sz;
  if (global == 1)
    for (const TEntity* e = parent; e; e = e->parent) s *= e->sz;
  return s;
}

// --- Appearance, names and visibility ---------------------------------------

int TEntity::EntityColor(float red, float green, float blue) {
  brush->red = red / 255.0f;
  brush->green = green / 255.0f;
  brush->blue = blue / 255.0f;
  return 0;
}

int TEntity::EntityAlpha(float alpha) {
  brush->alpha = alpha;
  return 0;
}

int TEntity::EntityShininess(float shine) {
  brush->shine = shine;
  return 0;
}

int TEntity::EntityFX(int fx) {
  brush->fx = fx;
  return 0;
}

int TEntity::EntityTexture(TTexture* texture, int frame, int index) {
  // Only layers 0 to 7 exist; anything else would write outside the brush.
  if (index < 0 || index >= TBrush::kMaxTextures) return 0;
  brush->tex[index] = texture;
  if (brush->no_texs < index + 1) brush->no_texs = index + 1;
  if (frame < 0) frame = 0;
  if (texture && frame > texture->no_frames - 1) frame = texture->no_frames - 1;
  brush->tex_frame = frame;
  return 0;
}

int TEntity::EntityBlend(int blend) {
  brush->blend = blend;
  return 0;
}

int TEntity::EntityAutoFade(float near_dist, float far_dist) {
  auto_fade = 1;
  fade_near = near_dist;
  fade_far = far_dist;
  return 0;
}

int TEntity::PaintEntity(TBrush* b) {
  if (b) brush->PaintFrom(*b);
  return 0;
}

int TEntity::EntityOrder(int new_order) {
  order = new_order;
  return 0;
}

int TEntity::ShowEntity() {
  hide = 0;
  ++hierarchy_serial_;
  return 0;
}

int TEntity::HideEntity() {
  hide = 1;
  ++hierarchy_serial_;
  return 0;
}

int TEntity::Hidden() const {
  const std::uint64_t serial = hierarchy_serial_;
  if (hidden_serial_ == serial) return hidden_memo_ ? 1 : 0;
  // Up to the first ancestor that knows or is hidden itself, then the answer
  // is written on the way there, so the next entity below stops sooner.
  bool hidden = false;
  const TEntity* end = nullptr;  // first entity not written
  for (const TEntity* e = this; e; e = e->parent) {
    if (e->hidden_serial_ == serial) {
      hidden = e->hidden_memo_;
      end = e;
      break;
    }
    if (e->hide == 1) {
      hidden = true;
      end = e->parent;
      break;
    }
  }
  for (const TEntity* e = this; e != end; e = e->parent) {
    e->hidden_serial_ = serial;
    e->hidden_memo_ = hidden;
  }
  return hidden ? 1 : 0;
}

int TEntity::NameEntity(const std::string& new_name) {
  name = new_name;
  return 0;
}

int TEntity::MeshCullRadius(float radius) {
  cull_radius = -radius;
  return 0;
}

float TEntity::DeltaYaw(TEntity* target) const {
  float dx = target->EntityX(1) - EntityX(1);
  float dz = target->EntityZ(1) - EntityZ(1);
  return -ATan2Deg(dx, dz);
}

float TEntity::DeltaPitch(TEntity* target) const {
  float dx = target->EntityX(1) - EntityX(1);
  float dy = target->EntityY(1) - EntityY(1);
  float dz = target->EntityZ(1) - EntityZ(1);
  return -ATan2Deg(dy, std::sqrt(dx * dx + dz * dz));
}

// --- Point transforms -------------------------------------------------------

namespace {
// Carries (x, y, z) from src's space to the world, then into dest's space.
// Points take translation along; directions (point false) do not. The dest
// chain is undone element by element, scale included, so a point sent into an
// entity and back comes out unchanged.
void TForm(float x, float y, float z, const TEntity* src, const TEntity* dest, bool point, TMatrix& m) {
  if (src) {
    m.Overwrite(src->mat);
    if (!point) {
      m.grid[3][0] = m.grid[3][1] = m.grid[3][2] = 0.0f;
      m.grid[3][3] = 1.0f;
      m.grid[0][3] = m.grid[1][3] = m.grid[2][3] = 0.0f;
    }
    m.Translate(x, y, -z);
    x = m.grid[3][0];
    y = m.grid[3][1];
    z = -m.grid[3][2];
  }
  if (dest) {
    m.LoadIdentity();
    for (const TEntity* e = dest; e; e = e->parent) {
      m.Scale(1.0f / e->sx, 1.0f / e->sy, 1.0f / e->sz);
      m.RotateRoll(-e->rz);
      m.RotatePitch(-e->rx);
      m.RotateYaw(-e->ry);
      if (point) m.Translate(-e->px, -e->py, -e->pz);
    }
    m.Translate(x, y, -z);
    x = m.grid[3][0];
    y = m.grid[3][1];
    z = -m.grid[3][2];
  }
  TEntity::tformed_x = x;
  TEntity::tformed_y = y;
  TEntity::tformed_z = z;
}
}  // namespace

int TEntity::TFormPoint(float x, float y, float z, TEntity* src, TEntity* dest) {
  TForm(x, y, z, src, dest, true, TFormPointScratch());
  return 0;
}

int TEntity::TFormVector(float x, float y, float z, TEntity* src, TEntity* dest) {
  TForm(x, y, z, src, dest, false, TFormVectorScratch());
  return 0;
}

int TEntity::TFormNormal(float x, float y, float z, TEntity* src, TEntity* dest) {
  TFormVector(x, y, z, src, dest);
  float len = std::sqrt(tformed_x * tformed_x + tformed_y * tformed_y + tformed_z * tformed_z);
  tformed_x /= len;
  tformed_y /= len;
  tformed_z /= len;
  return 0;
}

float TEntity::GetMatElement(int row, int column) const {
  // Out-of-range indices read nothing: a plain array would read past itself.
  if (row < 0 || row > 3 || column < 0 || column > 3) return 0.0f;
  return mat.grid[row][column];
}

float TEntity::EntityDistanceSquared(const TEntity* other) const {
  float dx = other->mat.grid[3][0] - mat.grid[3][0];
  float dy = other->mat.grid[3][1] - mat.grid[3][1];
  float dz = mat.grid[3][2] - other->mat.grid[3][2];
  return dx * dx + dy * dy + dz * dz;
}

float TEntity::EntityDistance(const TEntity* other) const { return std::sqrt(EntityDistanceSquared(other)); }

// --- Child queries ----------------------------------------------------------

TEntity* TEntity::GetChild(int n) const {
  if (n < 1) return nullptr;
  return child_list.ValueAtIndex(n - 1);
}

TEntity* TEntity::FindChild(const std::string& child_name) const {
  WalkScope<Link*> walk;
  std::vector<Link*>& pending = walk.stack();
  const std::size_t base = pending.size();
  for (Link* l = child_list.FirstLink(); l; l = NextInWalk(l, pending, base))
    if (l->Value()->name == child_name) return l->Value();
  return nullptr;
}

int TEntity::CountAllChildren(const TEntity* ent, int no_children) {
  WalkScope<Link*> walk;
  std::vector<Link*>& pending = walk.stack();
  const std::size_t base = pending.size();
  for (Link* l = ent->child_list.FirstLink(); l; l = NextInWalk(l, pending, base)) ++no_children;
  return no_children;
}

void TEntity::VisitBelow(void (*visit)(TEntity* e, void* user), void* user) {
  WalkScope<Link*> walk;
  std::vector<Link*>& pending = walk.stack();
  const std::size_t base = pending.size();
  for (Link* l = child_list.FirstLink(); l; l = NextInWalk(l, pending, base)) visit(l->Value(), user);
}

TEntity* TEntity::GetChildFromAll(int child_no, int& no_children, TEntity* root) {
  if (!root) root = this;
  WalkScope<Link*> walk;
  std::vector<Link*>& pending = walk.stack();
  const std::size_t base = pending.size();
  for (Link* l = root->child_list.FirstLink(); l; l = NextInWalk(l, pending, base))
    if (++no_children == child_no) return l->Value();
  return nullptr;
}

}  // namespace kestrel

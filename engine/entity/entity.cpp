#include "entity.h"

#include <cmath>

#include "../collision/collision_pair.h"
#include "../collision/pick.h"
#include "../core/debug_log.h"
#include "../material/texture.h"
#include "../math/degrees.h"

namespace kestrel {

constinit TList<TEntity> TEntity::entity_list;
float TEntity::tformed_x = 0;
float TEntity::tformed_y = 0;
float TEntity::tformed_z = 0;
unsigned TEntity::copy_serial_ = 0;
int TEntity::copy_depth_ = 0;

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
}  // namespace

TEntity::TEntity(const char* kind) : class_name(kind), brush(MakeRef<TBrush>()) {}

TEntity::~TEntity() = default;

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
  for (TEntity* c : ent->child_list) {
    c->mat.Overwrite(ent->mat);
    c->UpdateMat(0);
    if (!c->child_list.IsEmpty()) UpdateChildren(c);
  }
  return 0;
}

int TEntity::AddParent(TEntity* parent_ent) {
  parent = parent_ent;
  if (parent) {
    mat.Overwrite(parent->mat);
    parent->child_list.AddLast(this);
  }
  return 0;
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

void TEntity::AttachNew(TEntity* parent_ent) {
  AddParent(parent_ent);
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
  copy->AddParent(new_parent);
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
  if (copy_depth_ == 0) ++copy_serial_;  // a new top-level copy
  copy->copy_stamp_ = copy_serial_;
  struct DepthGuard {
    DepthGuard() { ++copy_depth_; }
    ~DepthGuard() { --copy_depth_; }
  } guard;
  for (TEntity* c : child_list)
    if (c->copy_stamp_ != copy_serial_) c->CopyEntity(copy);
}

int TEntity::FreeEntity() {
  Ref<TEntity> keep(this);  // the registries may hold the last references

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

  // Impacts may refer to entities that refer back; dropping them breaks such cycles.
  collision.clear();
  no_collisions = 0;

  freeing_children_ = true;
  for (TEntity* c : child_list) c->FreeEntity();
  freeing_children_ = false;
  child_list.Clear();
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
  px = x;
  py = y;
  pz = -z;
  if (global == 1 && parent) {
    px = x - parent->EntityX(1);
    py = y - parent->EntityY(1);
    pz = -(z - parent->EntityZ(1));
    TMatrix& m = ScratchMatrix();
    m.LoadIdentity();
    m.Scale(1.0f / parent->EntityScaleX(1), 1.0f / parent->EntityScaleY(1), 1.0f / parent->EntityScaleZ(1));
    m.RotateRoll(-parent->EntityRoll(1));
    m.RotatePitch(parent->EntityPitch(1));
    m.RotateYaw(-parent->EntityYaw(1));
    m.Translate(px, py, pz);
    px = m.grid[3][0];
    py = m.grid[3][1];
    pz = m.grid[3][2];
  }
  RefreshMatrix();
  return 0;
}

int TEntity::MoveEntity(float x, float y, float z) {
  TMatrix& m = ScratchMatrix();
  m.LoadIdentity();
  m.RotateYaw(ry);
  m.RotatePitch(rx);
  m.RotateRoll(rz);
  m.Translate(x, y, -z);
  px += m.grid[3][0];
  py += m.grid[3][1];
  pz += m.grid[3][2];
  RefreshMatrix();
  return 0;
}

int TEntity::TranslateEntity(float x, float y, float z, int global) {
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
  px += ox;
  py += oy;
  pz += oz;
  RefreshMatrix();
  return 0;
}

int TEntity::ScaleEntity(float x, float y, float z, int global) {
  sx = x;
  sy = y;
  sz = z;
  if (global == 1) {
    for (TEntity* e = parent; e; e = e->parent) {
      sx /= e->sx;
      sy /= e->sy;
      sz /= e->sz;
    }
  }
  RefreshMatrix();
  return 0;
}

int TEntity::RotateEntity(float pitch, float yaw, float roll, int global) {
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
  rx -= pitch;
  ry += yaw;
  rz += roll;
  RefreshMatrix();
  return 0;
}

int TEntity::PointEntity(TEntity* target, float roll) {
  float dx = EntityX(1) - target->EntityX(1);
  float dy = EntityY(1) - target->EntityY(1);
  float dz = EntityZ(1) - target->EntityZ(1);
  float pitch = ATan2Deg(dy, std::sqrt(dx * dx + dz * dz));
  float yaw = ATan2Deg(dx, -dz);
  return RotateEntity(pitch, yaw, roll, 1);
}

int TEntity::EntityParent(TEntity* new_parent, int global) {
  // Re-parenting under a descendant (or oneself) would make a loop the
  // transform walk never leaves; such a call is refused.
  for (TEntity* e = new_parent; e; e = e->parent)
    if (e == this) return 0;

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
  return 0;
}

int TEntity::HideEntity() {
  hide = 1;
  return 0;
}

int TEntity::Hidden() const {
  for (const TEntity* e = this; e; e = e->parent)
    if (e->hide == 1) return 1;
  return 0;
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
  for (TEntity* c : child_list) {
    if (c->name == child_name) return c;
    if (TEntity* found = c->FindChild(child_name)) return found;
  }
  return nullptr;
}

int TEntity::CountAllChildren(const TEntity* ent, int no_children) {
  for (TEntity* c : ent->child_list) no_children = CountAllChildren(c, no_children + 1);
  return no_children;
}

TEntity* TEntity::GetChildFromAll(int child_no, int& no_children, TEntity* root) {
  if (!root) root = this;
  for (TEntity* c : root->child_list) {
    ++no_children;
    if (no_children == child_no) return c;
    if (TEntity* found = GetChildFromAll(child_no, no_children, c)) return found;
  }
  return nullptr;
}

}  // namespace kestrel

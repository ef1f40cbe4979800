#include "pick.h"

#include "../core/debug_log.h"
#include "../entity/camera.h"
#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "../geometry/surface.h"
#include "../world/global.h"
#include "kernel/sweep.h"
#include "mesh_col_tree.h"

namespace kestrel {

constinit TList<TEntity> TPick::pick_list;
float TPick::picked_x = 0, TPick::picked_y = 0, TPick::picked_z = 0;
float TPick::picked_nx = 0, TPick::picked_ny = 0, TPick::picked_nz = 0;
float TPick::picked_time = 0;
constinit Ref<TEntity> TPick::picked_ent;
constinit Ref<TSurface> TPick::picked_surf;
int TPick::picked_tri = 0;
constinit Ref<TEntity> TPick::surf_owner_;

namespace {

// The pick's sweep state carries only each candidate's target radius and box
// into the kernel, and receives the result; one serves every pick.
SweepState& PickState() {
  static SweepState state = SweepBegin({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
  return state;
}

// The product and inverse below are written out term by term in the order GLU
// evaluates them, so CameraPick gets the very bits gluUnProject would give
// without this file needing OpenGL.

// r = a x b for column-major 4x4 matrices as OpenGL stores them (a applied first).
void MultiplyMatrices(const double a[16], const double b[16], double r[16]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                     a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
}

// Cofactors over the determinant. False for a singular matrix.
bool InvertMatrix(const double m[16], double out[16]) {
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0) return false;
  det = 1.0 / det;
  for (int i = 0; i < 16; ++i) out[i] = inv[i] * det;
  return true;
}

// out = in through m (column-major, column vector on the right).
void TransformVector(const double m[16], const double in[4], double out[4]) {
  for (int i = 0; i < 4; ++i)
    out[i] = in[0] * m[0 * 4 + i] + in[1] * m[1 * 4 + i] + in[2] * m[2 * 4 + i] + in[3] * m[3 * 4 + i];
}

// The polygon-mode candidate's tree, built if missing or stale; null for
// anything that is not a mesh.
const ColTreeData* PolygonTree(TEntity* e) {
  auto* mesh = dynamic_cast<TMesh*>(e);
  if (!mesh || !mesh->col_tree) return nullptr;
  return MeshColTree(mesh);
}

}  // namespace

bool TPick::UnProject(double win_x, double win_y, double win_z, const double model[16],
                      const double proj[16], const int viewport[4], double out[3]) {
  double final_matrix[16];
  MultiplyMatrices(model, proj, final_matrix);
  if (!InvertMatrix(final_matrix, final_matrix)) return false;
  // An empty viewport would divide by zero below; GLU divides anyway and
  // hands back infinities, which would then sweep through the whole scene.
  if (viewport[2] == 0 || viewport[3] == 0) return false;

  double in[4] = {win_x, win_y, win_z, 1.0};
  in[0] = (in[0] - viewport[0]) / viewport[2];
  in[1] = (in[1] - viewport[1]) / viewport[3];
  in[0] = in[0] * 2 - 1;
  in[1] = in[1] * 2 - 1;
  in[2] = in[2] * 2 - 1;

  double o[4];
  TransformVector(final_matrix, in, o);
  if (o[3] == 0.0) return false;
  out[0] = o[0] / o[3];
  out[1] = o[1] / o[3];
  out[2] = o[2] / o[3];
  return true;
}

TEntity* TPick::CameraPick(TCamera* camera, float x, float y) {
  if (!camera) {
    LogError("CameraPick: camera is null");
    return nullptr;
  }
  const double sy = static_cast<double>(TGlobal::height) - y;
  double near_point[3], far_point[3];
  if (!UnProject(x, sy, 0.0, camera->mod_mat, camera->proj_mat, camera->viewport, near_point) ||
      !UnProject(x, sy, 1.0, camera->mod_mat, camera->proj_mat, camera->viewport, far_point)) {
    LogError("CameraPick: the camera has not been rendered, so it has no matrices to pick through");
    picked_ent = nullptr;
    picked_time = 1.0f;
    return nullptr;
  }
  // OpenGL's frame back to the command set's: z negated.
  return Pick(static_cast<float>(near_point[0]), static_cast<float>(near_point[1]),
              static_cast<float>(-near_point[2]), static_cast<float>(far_point[0]),
              static_cast<float>(far_point[1]), static_cast<float>(-far_point[2]), 0.0f);
}

TEntity* TPick::EntityPick(TEntity* entity, float range) {
  if (!entity) {
    LogError("EntityPick: entity is null");
    return nullptr;
  }
  // The entity's global matrix applied directly rather than through
  // TFormPoint, which would overwrite the application's TFormedX/Y/Z.
  const RowTransform tf = TransformForKernel(entity->mat);
  const Float3 start = tf.Apply({0, 0, 0});
  const Float3 end = tf.Apply({0, 0, range});
  return Pick(start.x, start.y, start.z, end.x, end.y, end.z, 0.0f);
}

TEntity* TPick::LinePick(float x, float y, float z, float dx, float dy, float dz, float radius) {
  return Pick(x, y, z, x + dx, y + dy, z + dz, radius);
}

int TPick::EntityVisible(TEntity* src, TEntity* dest) {
  if (!src || !dest) {
    LogError(!src ? "EntityVisible: source entity is null" : "EntityVisible: destination entity is null");
    return 0;
  }
  const float x = picked_x, y = picked_y, z = picked_z;
  const float nx = picked_nx, ny = picked_ny, nz = picked_nz;
  const float time = picked_time;
  const int tri = picked_tri;
  // Moved out and back, so saving and restoring costs no reference counting.
  Ref<TEntity> ent = std::move(picked_ent);
  Ref<TSurface> surf = std::move(picked_surf);
  Ref<TEntity> owner = std::move(surf_owner_);

  TEntity* hit = Pick(src->EntityX(1), src->EntityY(1), src->EntityZ(1), dest->EntityX(1),
                      dest->EntityY(1), dest->EntityZ(1), 0.0f);
  const int visible = (hit == nullptr || hit == dest) ? 1 : 0;

  picked_x = x, picked_y = y, picked_z = z;
  picked_nx = nx, picked_ny = ny, picked_nz = nz;
  picked_time = time;
  picked_tri = tri;
  picked_ent = std::move(ent);
  picked_surf = std::move(surf);
  surf_owner_ = std::move(owner);
  return visible;
}

TEntity* TPick::Pick(float x0, float y0, float z0, float x1, float y1, float z1, float radius) {
  picked_ent = nullptr;
  picked_time = 1.0f;

  SweepState& state = PickState();
  const Segment segment{{x0, y0, z0}, {x1 - x0, y1 - y0, z1 - z0}};
  SweepHit hit;
  TEntity* best = nullptr;
  int best_mode = 0;

  for (TEntity* e : pick_list) {
    const int mode = e->pick_mode;
    if (mode == 0 || e->Hidden() == 1) continue;
    const RowTransform transform = TransformForKernel(e->mat);
    const ColTreeData* tree = nullptr;
    if (mode == kMethodPolygon) {
      // Only polygon mode reads the tree, so sphere- and box-mode meshes never
      // pay for building one.
      tree = PolygonTree(e);
      if (!tree) continue;
    } else {
      SweepSetTarget(state, e->radius_x, {e->box_x, e->box_y, e->box_z},
                     {e->box_x + e->box_w, e->box_y + e->box_h, e->box_z + e->box_d});
    }
    if (PickTest(state, segment, radius, hit, transform, tree, mode)) {
      best = e;
      best_mode = mode;
    }
  }

  if (!best) return nullptr;

  const SweepResult& r = state.result;
  picked_ent = best;
  picked_x = r.impact.x, picked_y = r.impact.y, picked_z = r.impact.z;
  picked_nx = r.normal.x, picked_ny = r.normal.y, picked_nz = r.normal.z;
  picked_time = r.time;
  // The hit's surface and triangle are written only by tree triangles, so
  // after a sphere or box hit they still name an earlier candidate's triangle.
  auto* mesh = best_mode == kMethodPolygon ? dynamic_cast<TMesh*>(best) : nullptr;
  if (mesh) {
    picked_surf = mesh->GetSurface(r.surface_number);
    surf_owner_ = best;
    picked_tri = r.triangle_index;
  } else {
    picked_surf = nullptr;
    surf_owner_ = nullptr;
    picked_tri = 0;
  }
  return best;
}

void TPick::ForgetEntity(TEntity* entity) {
  if (picked_ent.get() == entity) picked_ent = nullptr;
  if (surf_owner_.get() == entity) {
    picked_surf = nullptr;
    surf_owner_ = nullptr;
  }
}

void TPick::ClearPicks() {
  pick_list.Clear();
  picked_ent = nullptr;
  picked_surf = nullptr;
  surf_owner_ = nullptr;
}

}  // namespace kestrel

// The swept-sphere collision kernel: when does a moving sphere first touch a
// sphere, an oriented box or a mesh triangle, and how is the mover then
// stopped or slid.
//
// An ellipsoid with radii (rx, ry, rx) is swept as a sphere of radius rx after
// every y has been multiplied by rx / ry ("ellipsoid space"); SweepBegin sets
// that up and SweepRespond / SweepFinish undo it for the points they report.
// The kernel knows nothing of entities: callers hand it points, radii and a
// RowTransform per candidate (TransformForKernel turns an entity's global
// matrix into one).
//
// Nothing in the engine sweeps yet: only the tests and the collision benchmark
// call these functions.
//
// State: nothing is global. A SweepState belongs to its caller (one per moving
// entity, or one per pick) and carries its own SweepResult; a SweepHit is the
// best contact of one sweep step, shared by every candidate tested in that
// step, so the earliest contact wins and an equal time goes to the candidate
// tested later. A test returns true only when it improved the hit.
//
// Failures: none reported. Degenerate input (zero-length motion, motion
// parallel to an edge, a triangle seen edge-on or from behind) gives no
// contact. Cost: a few dozen float operations per candidate, early rejections
// first; nothing here allocates.
#pragma once

#include "kernel_math.h"

namespace kestrel {

class TMatrix;
class ColTreeData;

// Collision methods and responses as the collision rules number them.
enum : int {
  kMethodSphere = 1,
  kMethodPolygon = 2,
  kMethodBox = 3,
  kResponseStop = 1,
  kResponseSlide = 2,
  kResponseSlideNoSlopes = 3,
};

// The best contact found so far in one sweep step (or one pick).
struct SweepHit {
  float time = 1.0f;
  Float3 normal;            // unit, from the touched geometry towards the centre
  int surface_number = 0;   // 1-based; written only when a tree triangle is accepted
  int triangle_index = 0;   // 0-based within that surface
};

// What the last operations reported. Each operation writes only its own fields,
// so a field keeps the value of the last operation that wrote it.
struct SweepResult {
  Float3 impact;          // SweepRespond (world space), PickTest
  Float3 normal;          // SweepTest, PickTest (ellipsoid space, unconverted)
  float time = 0;         // SweepTest, PickTest
  int surface_number = 0; // SweepTest, PickTest
  int triangle_index = 0; // SweepTest, PickTest
  Float3 final_position;  // SweepFinish (world space)
};

struct SweepPlane {
  Float3 normal;
  float offset = 0;  // a point p is in front when normal.p + offset >= 0
};

// One mover's motion. Points are in ellipsoid space unless noted.
struct SweepState {
  Float3 dest;
  Float3 src;
  Float3 radii;            // as given to SweepBegin
  Float3 start;            // the source given to SweepBegin, unscaled
  RowTransform y_transform;
  float radius = 0;
  float inv_y_scale = 1;
  float y_scale = 1;
  int plane_count = 0;
  SweepPlane planes[2];
  Segment segment;         // the current sweep step
  Float3 dir;              // the whole motion, fixed at SweepBegin
  float td = 0;            // remaining length budget
  float td_xz = 0;         // remaining horizontal budget
  int hits = 0;            // responses made so far
  float target_radius = 1.0f;
  Float3 target_box_min{1, 1, 1};
  Float3 target_box_max{1, 1, 1};
  SweepResult result;
};

// Starts a sweep of an ellipsoid with the given radii from src to dest (world space).
SweepState SweepBegin(Float3 dest, Float3 src, Float3 radii);
// The destination's sphere radius (method 1) and box in its own frame (method 3).
void SweepSetTarget(SweepState& state, float radius, Float3 box_min, Float3 box_max);
// Tests the state's current step against one candidate; transform places the
// candidate in world space; tree is the mesh tree for method 2 (may be null).
bool SweepTest(SweepState& state, SweepHit& hit, const RowTransform& transform,
               const ColTreeData* tree, int method);
// A pick: the given segment and radius, no ellipsoid scaling; the state only
// supplies the target radius and box, and receives the result.
bool PickTest(SweepState& state, const Segment& segment, float radius, SweepHit& hit,
              const RowTransform& transform, const ColTreeData* tree, int method);
// Moves the sweep after the contact in hit; true: sweep again along state.segment.
bool SweepRespond(SweepState& state, const SweepHit& hit, int response);
// True when the mover must be put at state.result.final_position.
bool SweepFinish(SweepState& state);

// An entity's global matrix (internal frame, z negated) as a transform into
// command-level coordinates.
RowTransform TransformForKernel(const TMatrix& mat);

// The primitive tests. Each compares against hit.time and returns true only
// when it replaced the hit.
bool AcceptHit(SweepHit& hit, const Segment& seg, float t, Float3 n);
bool HitSphere(SweepHit& hit, const Segment& seg, float r, Float3 centre, float target_radius);
// Solid on the side (p1 - p0) x (p2 - p0) points to. Radius 0 tests the face only.
bool HitTriangle(SweepHit& hit, const Segment& seg, float r, Float3 p0, Float3 p1, Float3 p2);
// The edge a -> b and its start vertex a; n is the face normal, m the edge
// plane's inward normal (m, normalize(b - a), n form an orthonormal frame).
bool HitEdge(SweepHit& hit, const Segment& seg, float r, Float3 a, Float3 b, Float3 n, Float3 m);
// An axis-aligned box, solid from outside.
bool HitBox(SweepHit& hit, const Segment& seg, float r, Float3 box_min, Float3 box_max);

}  // namespace kestrel

/*
 * Writes a debug-log line whenever a contact record is made, by default or by copy, and when one
 * is destroyed; assignment makes no new record, so it logs nothing.
 */
#include "collision_impact.h"

#include "../core/debug_log.h"
#include "../entity/entity.h"
#include "../geometry/surface.h"

namespace kestrel {

TCollisionImpact::TCollisionImpact() { LogDebug("New TCollisionImpact"); }
TCollisionImpact::TCollisionImpact(const TCollisionImpact& o)
    : x(o.x), y(o.y), z(o.z), nx(o.nx), ny(o.ny), nz(o.nz), time(o.time), ent(o.ent), surf(o.surf), tri(o.tri) {
  LogDebug("New TCollisionImpact");
}
TCollisionImpact& TCollisionImpact::operator=(const TCollisionImpact& o) = default;
TCollisionImpact::~TCollisionImpact() { LogDebug("Del TCollisionImpact"); }

}  // namespace kestrel

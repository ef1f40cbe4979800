// TCollisionImpact: one contact recorded for a moving entity.
//
// No collision pass records impacts yet; the record and its ownership are
// settled ahead of it.
//
// Held by value in the entity's `collision` array; the references keep the
// entity and surface that were hit alive, so reading an impact after the
// application freed them is safe. FreeEntity empties the array, which also
// breaks any cycle of two entities that recorded each other.
#pragma once

#include "../core/object.h"

namespace kestrel {

class TEntity;
class TSurface;

struct TCollisionImpact {
  float x = 0, y = 0, z = 0;     // contact point, command-level world coordinates
  float nx = 0, ny = 0, nz = 0;  // from the surface towards the moving entity
  float time = 0;
  Ref<TEntity> ent;
  Ref<TSurface> surf;
  int tri = 0;

  TCollisionImpact();
  TCollisionImpact(const TCollisionImpact&);
  TCollisionImpact& operator=(const TCollisionImpact&);
  ~TCollisionImpact();
};

}  // namespace kestrel

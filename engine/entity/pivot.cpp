/*
 * Creates and copies pivots, which hold nothing beyond TEntity's own state, so base class helpers
 * do all the attaching and copying.
 */
#include "pivot.h"

#include "../core/debug_log.h"

namespace kestrel {

TPivot::TPivot() : TEntity("Pivot") { LogDebug("New TPivot"); }
TPivot::~TPivot() { LogDebug("Del TPivot"); }

Ref<TPivot> TPivot::CreatePivot(TEntity* parent) {
  Ref<TPivot> piv = MakeRef<TPivot>();
  piv->AttachNew(parent);
  return piv;
}

Ref<TEntity> TPivot::CopyEntity(TEntity* new_parent) {
  Ref<TPivot> copy = MakeRef<TPivot>();
  CopyBaseInto(copy, new_parent, CopyScope::kShape);
  // The copy gets its own duplicates of the children, not shared ones.
  CopyChildren(copy);
  return copy;
}

}  // namespace kestrel

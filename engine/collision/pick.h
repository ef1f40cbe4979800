// TPick: the registry of pickable entities.
//
// `pick_list` holds every entity whose pick mode is not 0, in the order they
// became pickable; picks are meant to test only those. Picking itself does
// not exist yet: no command sets a pick mode or casts a pick, and there are
// no pick results. CopyEntity and FreeEntity keep the list in step with the
// entities that have a pick mode.
#pragma once

#include "../core/list.h"

namespace kestrel {

class TEntity;

class TPick {
 public:
  static TList<TEntity> pick_list;
};

}  // namespace kestrel

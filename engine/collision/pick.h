// TPick: ray picks from the screen, from an entity or along a line.
//
// `pick_list` holds every entity whose pick mode is not 0, in the order they
// became pickable; only those are ever tested.
#pragma once

#include "../core/list.h"

namespace kestrel {

class TEntity;

class TPick {
 public:
  static TList<TEntity> pick_list;
};

}  // namespace kestrel

// TPivot: an invisible transform node to parent other entities to.
#pragma once

#include "entity.h"

namespace kestrel {

class TPivot : public TEntity {
 public:
  TPivot();
  ~TPivot() override;

  static Ref<TPivot> CreatePivot(TEntity* parent = nullptr);

  Ref<TEntity> CopyEntity(TEntity* new_parent = nullptr) override;
  int Update() override { return 0; }  // a pivot is never drawn
  int FreeEntity() override { return TEntity::FreeEntity(); }
};

}  // namespace kestrel

// TCollisionPair: a collision rule, and the per-type registries of entities.
//
// No command makes rules or sets a collision type yet, and no collision pass
// reads them; CopyEntity and FreeEntity keep the type lists in step with the
// entities that have a type.
//
// `type_lists[t]` holds the entities whose collision type is t (1 to 99), in
// the order they joined; entry 0 is never used. Lists are made on first use.
// An entity is in the list of its type exactly once and in no other.
#pragma once

#include <memory>

#include "../core/list.h"
#include "../core/object.h"

namespace kestrel {

class TEntity;

class TCollisionPair : public TObject {
 public:
  static constexpr int kTypeCount = 100;
  static TList<TCollisionPair> pair_list;
  static std::unique_ptr<TList<TEntity>> type_lists[kTypeCount];

  int src_type = 0;
  int des_type = 0;
  int col_method = 0;
  int response = 0;

  TCollisionPair();
  ~TCollisionPair() override;

  // Appends the entity to the list of `type` (made on first use); ignores type 0
  // and types outside 1..99.
  static void AddToTypeList(TEntity* ent, int type);
  static void RemoveFromTypeList(TEntity* ent, int type);
};

}  // namespace kestrel

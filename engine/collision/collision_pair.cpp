#include "collision_pair.h"

#include "../core/debug_log.h"
#include "../entity/entity.h"

namespace kestrel {

constinit TList<TCollisionPair> TCollisionPair::pair_list;
constinit std::unique_ptr<TList<TEntity>> TCollisionPair::type_lists[TCollisionPair::kTypeCount];

TCollisionPair::TCollisionPair() { LogDebug("New TCollisionPair"); }
TCollisionPair::~TCollisionPair() { LogDebug("Del TCollisionPair"); }

void TCollisionPair::AddToTypeList(TEntity* ent, int type) {
  if (type <= 0 || type >= kTypeCount) return;
  if (!type_lists[type]) type_lists[type] = std::make_unique<TList<TEntity>>();
  type_lists[type]->AddLast(ent);
}

void TCollisionPair::RemoveFromTypeList(TEntity* ent, int type) {
  if (type <= 0 || type >= kTypeCount || !type_lists[type]) return;
  type_lists[type]->Remove(ent);
}

}  // namespace kestrel

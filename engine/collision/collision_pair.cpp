/*
 * Keeps the collision rules and the per-type entity lists as static data that the collision pass
 * reads. Collisions states the rules, while SetType moves entities between the lists through
 * AddToTypeList and RemoveFromTypeList.
 */
#include "collision_pair.h"

#include <string>

#include "../core/debug_log.h"
#include "../entity/entity.h"

namespace kestrel {

constinit TList<TCollisionPair> TCollisionPair::pair_list;
constinit std::unique_ptr<TList<TEntity>> TCollisionPair::type_lists[TCollisionPair::kTypeCount];

TCollisionPair::TCollisionPair() { LogDebug("New TCollisionPair"); }
TCollisionPair::~TCollisionPair() { LogDebug("Del TCollisionPair"); }

int TCollisionPair::Collisions(int src_type, int des_type, int method, int response) {
  if (!ValidType(src_type) || !ValidType(des_type)) {
    if (DebugLogActive(LogLevel::kError)) {
      // The source type is checked first, so Collisions(120, 200, ...) reports 120.
      const int bad = ValidType(src_type) ? des_type : src_type;
      LogError("Collisions: collision type ", std::to_string(bad) + " is outside 0..99");
    }
    return 0;
  }
  Ref<TCollisionPair> rule = MakeRef<TCollisionPair>();
  rule->src_type = src_type;
  rule->des_type = des_type;
  rule->col_method = method;
  rule->response = response;
  // A match on both types is updated and ends the call, leaving the new rule object unlisted.
  // Order matters: (1, 2) and (2, 1) are separate rules.
  for (TCollisionPair* p : pair_list) {
    if (p->src_type == src_type && p->des_type == des_type) {
      p->col_method = method;
      p->response = response;
      return 0;
    }
  }
  pair_list.AddLast(rule);
  return 0;
}

int TCollisionPair::ClearCollisions() {
  pair_list.Clear();
  return 0;
}

// Does not look for an entity already listed; SetType calls it only when the type changes.
void TCollisionPair::AddToTypeList(TEntity* ent, int type) {
  if (type <= 0 || type >= kTypeCount) return;
  if (!type_lists[type]) type_lists[type] = std::make_unique<TList<TEntity>>();
  type_lists[type]->AddLast(ent);
  // Room for the most impacts a pass records, so passes never allocate.
  ent->collision.reserve(kMaxImpacts);
}

void TCollisionPair::RemoveFromTypeList(TEntity* ent, int type) {
  if (type <= 0 || type >= kTypeCount || !type_lists[type]) return;
  type_lists[type]->Remove(ent);
}

}  // namespace kestrel

// TCollisionPair: a collision rule, the rule list and the per-type registries
// of entities.
//
// A rule says: entities of `src_type` moving in the collision pass collide
// with entities of `des_type` by `col_method` and respond by `response`.
// `pair_list` keeps the rules in the order they were first stated; restating a
// rule for the same two types updates it in place, so it keeps its place (the
// place decides which destination wins a tie in the pass). The pass itself is
// UpdateCollisions (collision_pass.h).
//
// `type_lists[t]` holds the entities whose collision type is t (1 to 99), in
// the order they joined; entry 0 is never used. Lists are made on first use
// and live on, possibly empty. An entity is in the list of its type exactly
// once and in no other; EntityType, CopyEntity and FreeEntity keep it so.
//
// Failure: types outside 0..99 are refused with an error in the debug log and
// change nothing, so no type ever indexes past the 100 entries.
// Cost: Collisions walks the rule list once; nothing else here allocates
// except a type list's first use, and a list link and room for 10 impacts
// per entity joining it.
#pragma once

#include <memory>

#include "../core/list.h"
#include "../core/object.h"

namespace kestrel {

class TEntity;

class TCollisionPair : public TObject {
 public:
  static constexpr int kTypeCount = 100;
  // A pass records at most this many impacts per entity (the kernel's limit).
  static constexpr int kMaxImpacts = 10;
  static TList<TCollisionPair> pair_list;
  static std::unique_ptr<TList<TEntity>> type_lists[kTypeCount];

  int src_type = 0;
  int des_type = 0;
  // 1 ellipsoid against sphere, 2 against polygons, 3 against box; any other
  // value never detects a contact.
  int col_method = 0;
  // 1 stop, 2 slide, 3 slide without sliding down slopes; any other value
  // slides with no length limit.
  int response = 0;

  TCollisionPair();
  ~TCollisionPair() override;

  // Entities of src_type collide with entities of des_type. A rule already
  // stated for the same two types takes the new method and response and keeps
  // its place; otherwise the rule is appended. Types outside 0..99 are refused
  // (LogError, no change). Returns 0.
  static int Collisions(int src_type, int des_type, int method, int response);
  // Removes every rule, so a level can state its own set from scratch. The
  // type lists and the impacts already recorded stay. Returns 0.
  static int ClearCollisions();

  // True for 0..99, the types the registry has room for.
  static bool ValidType(int type) { return type >= 0 && type < kTypeCount; }
  // Appends the entity to the list of `type` (made on first use); ignores type 0
  // and types outside 1..99.
  static void AddToTypeList(TEntity* ent, int type);
  static void RemoveFromTypeList(TEntity* ent, int type);
};

}  // namespace kestrel

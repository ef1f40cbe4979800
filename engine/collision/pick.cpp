#include "pick.h"

#include "../entity/entity.h"

namespace kestrel {

constinit TList<TEntity> TPick::pick_list;

}  // namespace kestrel

// TGlobal::ClearWorld: empties the world in one call.
#include "../collision/pick.h"
#include "../entity/entity.h"
#include "../material/texture.h"
#include "global.h"

namespace kestrel {

int TGlobal::ClearWorld(int entities, int brushes, int textures) {
  // Brushes are owned by the entities and surfaces painted with them (each
  // holds its own copy), so they go with those; there is no brush registry
  // to clear.
  (void)brushes;

  if (entities != 0) {
    // From the front: a child freed with its parent has left the list, and
    // the walk, which only marks removed links, skips it.
    for (TEntity* e : TEntity::entity_list) {
      Ref<TEntity> keep(e);  // the list may hold the last reference
      e->FreeEntity();
    }
    // Collision rules stay: they are settings, not part of the scene, and the
    // type lists are already empty because every entity left its own.
    TPick::ClearPicks();
  }

  if (textures != 0) {
    for (TTexture* t : TTexture::tex_list) t->FreeTexture();
  }
  return 0;
}

}  // namespace kestrel

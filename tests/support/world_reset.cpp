#include "support/world_reset.h"

#include "debug/hardware_info.h"
#include "entity/entity.h"
#include "entity/light.h"
#include "material/texture.h"
#include "world/global.h"

namespace kestrel::test {

void ResetWorld() {
  while (TEntity* e = TEntity::entity_list.First()) {
    // entity_list may hold the last reference, and not every kind's free
    // keeps itself alive to its end.
    Ref<TEntity> keep(e);
    e->FreeEntity();
  }
  while (TTexture* t = TTexture::tex_list.First()) t->FreeTexture();
  TTexture::ClearTextureFilters();

  TGlobal::anti_alias = 0;
  TGlobal::aa_samples = 0;
  TGlobal::aa_pass = 0;
  for (auto& row : TGlobal::jitter) row[0] = row[1] = 0;
  TGlobal::ambient_red = TGlobal::ambient_green = TGlobal::ambient_blue = 0.5f;
  TGlobal::vbo_enabled = THardwareInfo::vbo_support;
  TLight::light_no = 0;
}

}  // namespace kestrel::test

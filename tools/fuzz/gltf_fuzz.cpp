// libFuzzer target for the glTF loader: any bytes either load into a model
// that can be posed, copied, collapsed and freed, or raise a runtime error
// that leaves the registries as they were. Anything else (a crash, an abort
// or exception out of the parser, a sanitizer report, an entity left behind)
// is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "anim/animation.h"
#include "anim/gltf_model.h"
#include "entity/entity.h"
#include "geometry/mesh.h"
#include "material/texture.h"

using namespace kestrel;

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "gltf_fuzz: %s\n", what);
  std::abort();
}

void FreeNewTextures(int before) {
  std::vector<Ref<TTexture>> extra;
  int i = 0;
  for (TTexture* t : TTexture::tex_list)
    if (i++ >= before) extra.push_back(t);
  for (TTexture* t : extra) t->FreeTexture();
}

// Poses and copies every animated mesh of the tree, then bakes it.
void Exercise(TEntity* e) {
  if (auto* m = dynamic_cast<TMesh*>(e); m && m->anim) {
    const int last = m->anim_seqs_last.empty() ? 0 : m->anim_seqs_last[0];
    for (float f : {0.0f, 0.5f, static_cast<float>(last) / 2, static_cast<float>(last), -3.0f, 1e9f})
      TAnimation::AnimateMesh(m, f, 0, last);
    TAnimation::AnimateMesh2(m, 0.5f, 0, last);
    for (int s = 0; s <= m->no_seqs; ++s) m->SetAnimTime(1.5f, s);
    m->Animate(1, 1.5f, m->no_seqs, 3);
    for (int i = 0; i < 4; ++i) TAnimation::UpdateAnimations(1);
    Ref<TEntity> copy = m->CopyEntity(nullptr);
    if (auto* cm = dynamic_cast<TMesh*>(copy.get())) TAnimation::AnimateMesh(cm, 1, 0, last);
    copy->FreeEntity();
  }
  for (TEntity* c : e->child_list) Exercise(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int entities = TEntity::entity_list.Count();
  const int textures = TTexture::tex_list.Count();
  Ref<TMesh> m;
  try {
    // No base folder: external buffers and images resolve against the
    // fuzzer's empty working directory.
    m = TGltfModel::LoadAnimGltf(std::span<const std::uint8_t>(data, size), "fuzz", "", nullptr);
  } catch (const std::runtime_error&) {
    if (TEntity::entity_list.Count() != entities) Finding("entities left behind after an error");
    if (TTexture::tex_list.Count() != textures) Finding("textures left behind after an error");
    return 0;
  }
  if (m) {
    Exercise(m);
    Ref<TMesh> baked = m->CollapseAnimMesh(nullptr);
    baked->GetBounds();
    m->FreeEntity();
  }
  if (TEntity::entity_list.Count() != entities) Finding("entities outside the returned tree");
  FreeNewTextures(textures);
  return 0;
}

// libFuzzer target for the model loader: any bytes either load into a model
// that can be posed, copied, collapsed and freed, or raise a runtime error
// that leaves the registries as they were. Anything else (a crash, a
// sanitizer report, an entity left behind) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "anim/animation.h"
#include "anim/model.h"
#include "entity/entity.h"
#include "geometry/mesh.h"
#include "material/texture.h"
#include "platform/stream.h"

using namespace kestrel;

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "b3d_fuzz: %s\n", what);
  std::abort();
}

void FreeNewTextures(int before) {
  std::vector<Ref<TTexture>> extra;
  int i = 0;
  for (TTexture* t : TTexture::tex_list)
    if (i++ >= before) extra.push_back(t);
  for (TTexture* t : extra) t->FreeTexture();
}

void Exercise(TMesh* m) {
  if (m->anim) {
    const int last = m->anim_seqs_last.empty() ? 0 : m->anim_seqs_last[0];
    // A key search walks frame by frame; bones without keys in a long
    // animation make every pose cost frames x bones. One pose covers that
    // code; the fuzzer's time is better spent elsewhere.
    if (static_cast<double>(last + 1) * static_cast<double>(m->bones.size() + 1) > 2e6) {
      TAnimation::AnimateMesh(m, static_cast<float>(last) / 2, 0, last);
      return;
    }
    for (float f : {0.0f, 0.5f, 1.0f, static_cast<float>(last) / 2, static_cast<float>(last), -3.0f, 1e9f})
      TAnimation::AnimateMesh(m, f, 0, last);
    TAnimation::AnimateMesh2(m, 0.5f, 0, last);
    TAnimation::NormaliseWeights(m);
    const int seq = m->ExtractAnimSeq(1, last, 0);
    m->SetAnimTime(2.5f, seq);
    m->Animate(2, 1.5f, seq, 3);
    for (int i = 0; i < 5; ++i) TAnimation::UpdateAnimations(1);
    Ref<TEntity> copy = m->CopyEntity(nullptr);
    if (auto* cm = dynamic_cast<TMesh*>(copy.get())) TAnimation::AnimateMesh(cm, 1, 0, last);
    copy->FreeEntity();
  }
  Ref<TMesh> baked = m->CollapseAnimMesh(nullptr);
  baked->GetBounds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int entities = TEntity::entity_list.Count();
  const int textures = TTexture::tex_list.Count();
  auto stream = TStream::FromBytes(std::span<const std::uint8_t>(data, size), "fuzz");
  Ref<TMesh> m;
  try {
    m = TModel::LoadAnimB3D(*stream, nullptr);
  } catch (const std::runtime_error&) {
    if (TEntity::entity_list.Count() != entities) Finding("entities left behind after an error");
    if (TTexture::tex_list.Count() != textures) Finding("textures left behind after an error");
    return 0;
  }
  if (!m) {
    if (TEntity::entity_list.Count() != entities) Finding("entities left behind by a null result");
  } else {
    Exercise(m);
    m->FreeEntity();
    if (TEntity::entity_list.Count() != entities) Finding("entities outside the returned tree");
  }
  FreeNewTextures(textures);
  return 0;
}

// Kestrel's model loading and posing beside two peers', on the same files, in one run.
//
// Models: character.b3d from the real models folder (KESTREL_MODELS_DIR,
// skipped with a message when it is not there) and the medium character the
// B3D writer makes (b3d_writer/medium_model.h: 840 vertices, 1,008
// triangles, 28 bones, five textures named by absolute paths), written to a
// temporary folder.
//   load  Kestrel's LoadAnimMesh (textures decoded, no display: nothing
//         uploaded) against Assimp 5's ReadFile with flags 0 (no
//         post-processing, textures not read) and Irrlicht 1.8's getMesh on
//         its null driver (textures read); each load is taken out of the
//         engine again, untimed, so the next one reads the file afresh.
//   pose  one pose and skin of positions at a fractional frame: Kestrel's
//         AnimateMesh against Irrlicht's animateMesh + skinMesh (which skins
//         normals too; it has no positions-only switch). Assimp does not pose.
// Rounds alternate the engines so they see the same machine load, and are
// timed in the thread's CPU time; the program prints each engine's median
// per load or pose, and the ratio of Kestrel's median to the best peer's.
//
// Not part of the default build or of CI: configure with
// -DKESTREL_BUILD_PEERS=ON where Irrlicht's and Assimp's development files
// are installed (scripts/setup --peers).
//
// Usage: model_peer [rounds] [loads per round] [poses per round]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/animation.h"
#include "anim/model.h"
#include "b3d_writer/medium_model.h"
#include "core/debug_log.h"
#include "geometry/mesh.h"
#include "geometry/surface.h"
#include "material/texture.h"
#include "peers/assimp_model.h"
#include "peers/irrlicht_model.h"

namespace {

using namespace kestrel;

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// --- Kestrel ------------------------------------------------------------------

std::size_t KestrelTextures() {
  std::size_t n = 0;
  for (TTexture* t : TTexture::tex_list) (void)t, ++n;
  return n;
}

// One load, timed; the model and the textures it added leave untimed.
double KestrelLoad(const std::string& file, std::size_t& vertices) {
  const std::size_t keep = KestrelTextures();
  const double t0 = ThreadSeconds();
  Ref<TMesh> m = TModel::LoadAnimMesh(file);
  const double t = ThreadSeconds() - t0;
  vertices = 0;
  for (TSurface* s : *m->surf_list) vertices += static_cast<std::size_t>(s->no_verts);
  m->FreeEntity();
  std::vector<Ref<TTexture>> added;
  std::size_t i = 0;
  for (TTexture* tex : TTexture::tex_list)
    if (i++ >= keep) added.emplace_back(tex);
  for (const Ref<TTexture>& tex : added) tex->FreeTexture();
  return t;
}

double KestrelPositionSum(const TMesh* m) {
  double sum = 0;
  for (const TSurface* a : m->anim_surf_list)
    for (int v = 0; v < a->no_verts; ++v)
      sum += a->vert_coords[3 * static_cast<std::size_t>(v)] + a->vert_coords[3 * static_cast<std::size_t>(v) + 1];
  return sum;
}

// --- Rows ---------------------------------------------------------------------

void Report(const char* what, double kestrel, double best_peer, const char* peer_name, double other,
            const char* other_name) {
  std::printf("%s\n", what);
  std::printf("  %-14s median %10.2f us\n", "Kestrel", kestrel * 1e6);
  std::printf("  %-14s median %10.2f us\n", peer_name, best_peer * 1e6);
  if (other_name) std::printf("  %-14s median %10.2f us\n", other_name, other * 1e6);
  const double best = other_name ? std::min(best_peer, other) : best_peer;
  std::printf("  ratio Kestrel / best peer: %.2f\n", kestrel / best);
}

void LoadRow(const std::string& name, const std::string& file, int rounds, int loads, bench::IrrlichtModels& irr) {
  std::vector<double> k, a, i;
  std::size_t kv = 0, av = 0, iv = 0;
  for (int r = 0; r < rounds; ++r) {
    double kt = 0, at = 0, it = 0;
    for (int n = 0; n < loads; ++n) kt += KestrelLoad(file, kv);
    for (int n = 0; n < loads; ++n) {
      const double t0 = ThreadSeconds();
      av = bench::AssimpLoad(file);
      at += ThreadSeconds() - t0;
    }
    for (int n = 0; n < loads; ++n) {
      const double t0 = ThreadSeconds();
      iv = irr.Load(file);
      it += ThreadSeconds() - t0;
    }
    k.push_back(kt / loads), a.push_back(at / loads), i.push_back(it / loads);
  }
  const std::string what = "load " + name + " (vertices: Kestrel " + std::to_string(kv) + ", Assimp " +
                           std::to_string(av) + ", Irrlicht " + std::to_string(iv) + ")";
  Report(what.c_str(), Median(k), Median(a), "Assimp 5.2", Median(i), "Irrlicht 1.8");
}

void PoseRow(const std::string& name, const std::string& file, int rounds, int poses) {
  bench::IrrlichtModels irr;
  Ref<TMesh> m = TModel::LoadAnimMesh(file);
  if (!m || !irr.Keep(file)) {
    std::printf("pose %s: a model did not load\n", name.c_str());
    return;
  }
  const int last = m->anim_seqs_last[0];
  const float irr_last = static_cast<float>(irr.Frames() - 1);
  std::vector<double> k, i;
  float kf = 0, pf = 0;
  for (int r = 0; r < rounds; ++r) {
    double t0 = ThreadSeconds();
    for (int n = 0; n < poses; ++n) {
      kf += 0.37f;
      if (kf > static_cast<float>(last)) kf -= static_cast<float>(last);
      TAnimation::AnimateMesh(m, kf, 0, last);
    }
    k.push_back((ThreadSeconds() - t0) / poses);
    t0 = ThreadSeconds();
    for (int n = 0; n < poses; ++n) {
      pf += 0.37f;
      if (pf > irr_last) pf -= irr_last;
      irr.Pose(pf);
    }
    i.push_back((ThreadSeconds() - t0) / poses);
  }
  // The same frame on both sides: the posed vertices' x + y sums should be close.
  TAnimation::AnimateMesh(m, 10.5f, 0, last);
  irr.Pose(10.5f);
  const std::string what = "pose " + name + " (positions; x + y sum at frame 10.5: Kestrel " +
                           std::to_string(KestrelPositionSum(m)) + ", Irrlicht " + std::to_string(irr.PositionSum()) +
                           ")";
  Report(what.c_str(), Median(k), Median(i), "Irrlicht 1.8", 0, nullptr);
  m->FreeEntity();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int loads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const int poses = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2000;
  SetDebugLogHandler(nullptr);

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestrel-model-peer";
  std::filesystem::create_directories(dir);
  const std::string medium = b3d::WriteMediumModel(dir.string());
  const std::string character = std::string(KESTREL_MODELS_DIR) + "/character.b3d";
  const bool have_character = std::filesystem::is_regular_file(character);
  std::printf("%d rounds of %d loads and %d poses, CPU time per load or pose\n", rounds, loads, poses);
  if (!have_character) std::printf("character.b3d: not found at %s, its rows skipped\n", character.c_str());

  bench::IrrlichtModels irr;
  if (have_character) LoadRow("character.b3d", character, rounds, loads, irr);
  LoadRow("medium model", medium, rounds, loads, irr);
  if (have_character) PoseRow("character.b3d", character, rounds, poses);
  PoseRow("medium model", medium, rounds, poses);
  return 0;
}

// Playback commands of TEntity: starting, posing and defining sequences.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "../core/debug_log.h"
#include "../entity/entity.h"
#include "../geometry/mesh.h"
#include "../platform/files.h"
#include "animation.h"
#include "animation_keys.h"
#include "bone.h"
#include "model.h"

namespace kestrel {

namespace {

// The last frame number a sequence may reach: 2^24, beyond which a float
// time cannot hold consecutive frames apart.
constexpr long long kMaxFrame = 1LL << 24;

bool ValidSeq(const TEntity* e, int seq) {
  return seq >= 0 && static_cast<std::size_t>(seq) < e->anim_seqs_first.size() &&
         static_cast<std::size_t>(seq) < e->anim_seqs_last.size();
}

// The first bone with this name among the descendants, depth first, with a
// stack of the siblings still due instead of recursion: a file's skeleton can
// be as deep as it likes.
TBone* FindBone(const TEntity* ent, const std::string& name) {
  using Link = TList<TEntity>::Link;
  std::vector<Link*> pending;
  for (Link* l = ent->child_list.FirstLink(); l;) {
    TEntity* c = l->Value();
    if (auto* b = dynamic_cast<TBone*>(c); b && b->name == name) return b;
    Link* next = l->NextLink();
    if (Link* first = c->child_list.FirstLink()) {
      if (next) pending.push_back(next);
      l = first;
    } else if (next) {
      l = next;
    } else if (!pending.empty()) {
      l = pending.back();
      pending.pop_back();
    } else {
      l = nullptr;
    }
  }
  return nullptr;
}

void AddSeq(TEntity* e, int first, int last) {
  ++e->no_seqs;
  const std::size_t n = static_cast<std::size_t>(e->no_seqs) + 1;
  e->anim_seqs_first.resize(n, 0);
  e->anim_seqs_last.resize(n, 0);
  e->anim_seqs_first[n - 1] = first;
  e->anim_seqs_last[n - 1] = last;
}

// dst := the first `keep` entries of dst (padded with zeros), then src cut or
// padded to `take` entries. Keeps every array of a track the same length
// even when the two files' tracks were not.
template <class T>
void Splice(std::vector<T>& dst, std::size_t keep, const std::vector<T>& src, std::size_t take) {
  dst.resize(keep, T{});
  const std::size_t n = std::min(take, src.size());
  dst.insert(dst.end(), src.begin(), src.begin() + static_cast<std::ptrdiff_t>(n));
  dst.resize(keep + take, T{});
}

}  // namespace

int TEntity::Animate(int mode, float speed, int seq, int trans) {
  if (!std::isfinite(speed)) {
    // Every later frame would add it to the animation time, which would stay
    // NaN or infinite for good.
    LogError("Animate: speed ", std::to_string(speed) + " is not finite; the animation stays as it was");
    return 0;
  }
  if (!ValidSeq(this, seq)) return 0;
  anim_mode = mode;
  anim_speed = speed;
  anim_seq = seq;
  anim_trans = trans;
  anim_time = static_cast<float>(anim_seqs_first[static_cast<std::size_t>(seq)]);
  anim_update = 1;
  if (trans > 0) anim_time = 0;
  return 0;
}

int TEntity::SetAnimTime(float time, int seq) {
  if (!std::isfinite(time)) {
    LogError("SetAnimTime: time ", std::to_string(time) + " is not finite; the animation stays as it was");
    return 0;
  }
  if (!ValidSeq(this, seq)) return 0;
  anim_mode = -1;
  anim_speed = 0;
  anim_seq = seq;
  anim_trans = 0;
  anim_time = time;
  anim_update = 0;

  const int first = anim_seqs_first[static_cast<std::size_t>(seq)];
  const int last = anim_seqs_last[static_cast<std::size_t>(seq)];
  // In 64 bits: a sequence table filled by a loader is not range-checked.
  const float length = static_cast<float>(static_cast<long long>(last) - first);
  float t = time + static_cast<float>(first);
  if (length > 0 && std::isfinite(t)) {
    // Whole lengths at once: a time far outside the sequence must not cost a
    // loop of that many steps. fmod keeps the same result as repeated steps
    // (up to float rounding), including t == last staying at last.
    if (t > last) {
      t -= std::ceil((t - last) / length) * length;
      if (t > last) t -= length;  // rounding
    }
    if (t < first) {
      t += std::ceil((first - t) / length) * length;
      if (t < first) t += length;
    }
  }
  TAnimation::AnimateMesh(this, t, first, last);
  anim_time = t;
  return 0;
}

int TEntity::ExtractAnimSeq(int first_frame, int last_frame, int seq) {
  if (!ValidSeq(this, seq)) return 0;
  const long long offset = seq != 0 ? anim_seqs_first[static_cast<std::size_t>(seq)] : 0;
  // Frames past the base sequence's end are kept (posing holds the last key),
  // but a range must run forwards from frame 0, and end where the float
  // animation time still tells every frame from the next.
  if (first_frame < 0 || last_frame < first_frame || offset + last_frame > kMaxFrame) {
    LogError("ExtractAnimSeq: frames ", std::to_string(first_frame) + ".." + std::to_string(last_frame) +
                                            " of sequence " + std::to_string(seq) +
                                            " are reversed, negative or past frame 16777216; no sequence was added");
    return 0;
  }
  AddSeq(this, static_cast<int>(first_frame + offset), static_cast<int>(last_frame + offset));
  return no_seqs;
}

int TEntity::LoadAnimSeq(const std::string& file) {
  if (FileType(file) != FILETYPE_FILE) return 0;
  Ref<TMesh> loaded = TModel::LoadAnimModel(file, nullptr);
  auto* mesh = dynamic_cast<TMesh*>(this);
  if (anim == 0 || !mesh || !loaded || loaded->anim == 0 || anim_seqs_last.empty() ||
      loaded->anim_seqs_last.empty()) {
    if (loaded) loaded->FreeEntity();
    return 0;
  }

  const int L = std::max(anim_seqs_last[0], 0);
  const int N = std::max(loaded->anim_seqs_last[0], 0);
  if (static_cast<long long>(L) + N > kMaxFrame) {
    LogError("LoadAnimSeq: ", file + ": both files together run past frame 16777216; no sequence was added");
    loaded->FreeEntity();
    return 0;
  }
  AddSeq(this, L, L + N);
  anim_seqs_last[0] = L + N;

  const std::size_t keep = static_cast<std::size_t>(L);
  const std::size_t take = static_cast<std::size_t>(N) + 1;
  for (const Ref<TBone>& b : mesh->bones) {
    if (!b || !b->keys) continue;
    const TBone* other = FindBone(loaded, b->name);
    if (!other || !other->keys) continue;
    TAnimationKeys& k = *b->keys;
    const TAnimationKeys& o = *other->keys;
    Splice(k.flags, keep, o.flags, take);
    Splice(k.px, keep, o.px, take);
    Splice(k.py, keep, o.py, take);
    Splice(k.pz, keep, o.pz, take);
    Splice(k.sx, keep, o.sx, take);
    Splice(k.sy, keep, o.sy, take);
    Splice(k.sz, keep, o.sz, take);
    Splice(k.qw, keep, o.qw, take);
    Splice(k.qx, keep, o.qx, take);
    Splice(k.qy, keep, o.qy, take);
    Splice(k.qz, keep, o.qz, take);
    k.frames = L + N;
  }

  loaded->FreeEntity();
  return no_seqs;
}

int TEntity::AnimSeq() const { return anim_seq; }

int TEntity::AnimLength() const {
  if (!ValidSeq(this, anim_seq)) return 0;
  const long long length = static_cast<long long>(anim_seqs_last[static_cast<std::size_t>(anim_seq)]) -
                           anim_seqs_first[static_cast<std::size_t>(anim_seq)];
  return static_cast<int>(std::clamp<long long>(length, INT_MIN, INT_MAX));
}

float TEntity::AnimTime() const {
  if (anim_trans > 0) return 0;
  if ((anim_mode > 0 || anim_mode == -1) && ValidSeq(this, anim_seq))
    return anim_time - static_cast<float>(anim_seqs_first[static_cast<std::size_t>(anim_seq)]);
  return 0;
}

int TEntity::Animating() const { return anim_trans > 0 || anim_mode > 0 ? 1 : 0; }

}  // namespace kestrel

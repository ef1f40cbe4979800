// Bone numbers of the dwarf's skeleton, in file order (see Skeleton()).
// "Left" and "right" are the dwarf's own: his left is -x.
#pragma once

namespace kestrel::dwarf {

enum Bone : int {
  kHips,
  kSpine,
  kChest,
  kNeck,
  kHead,
  kUpperArmL,
  kLowerArmL,
  kHandL,
  kUpperArmR,
  kLowerArmR,
  kHandR,
  kUpperLegL,
  kLowerLegL,
  kFootL,
  kUpperLegR,
  kLowerLegR,
  kFootR,
  kBoneCount
};

}  // namespace kestrel::dwarf

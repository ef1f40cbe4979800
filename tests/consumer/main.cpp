// Built against an installed Kestrel: proves the package, the headers and the
// library work from outside the tree. Exits non-zero on a wrong result.
#include <kestrel/kestrel.h>

#include <cmath>
#include <cstdio>
#include <cstring>

int main() {
  using namespace kestrel;
  auto parent = CreatePivot();
  auto child = CreatePivot(parent);
  PositionEntity(parent, 10, 0, 0);
  TurnEntity(parent, 0, 90, 0);
  PositionEntity(child, 0, 0, 5);
  float x = EntityX(child, 1), z = EntityZ(child, 1);
  std::printf("Kestrel %d.%d.%d: child at %.3f %.3f\n", KESTREL_VERSION_MAJOR, KESTREL_VERSION_MINOR,
              KESTREL_VERSION_PATCH, x, z);
  FreeEntity(parent);
  // The version header is installed, and its string agrees with its numbers.
  char version[32];
  std::snprintf(version, sizeof version, "%d.%d.%d", KESTREL_VERSION_MAJOR, KESTREL_VERSION_MINOR,
                KESTREL_VERSION_PATCH);
  bool ok = std::fabs(x - 5.0f) < 1e-4f && std::fabs(z) < 1e-4f && TEntity::entity_list.IsEmpty() &&
            std::strcmp(version, KESTREL_VERSION_STRING) == 0 && ANIM_LOOP == 1;
  return ok ? 0 : 1;
}

// The demo's tests need the viewer and its model, which the build makes only
// with KESTREL_BUILD_DEMO on; without them this is the one test left, and it
// says so instead of passing quietly.
#include <gtest/gtest.h>

#ifndef KESTREL_DEMO_EXE
TEST(DemoBuildTest, ViewerIsPartOfThisBuild) {
  GTEST_SKIP() << "the demo viewer is not built (KESTREL_BUILD_DEMO=OFF): its tests did not run";
}
#endif

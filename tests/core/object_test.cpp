// Ref<T> and TObject: the count follows every copy, move and reset, and an
// object goes exactly when its last reference does.
#include "core/object.h"

#include <gtest/gtest.h>

#include <utility>

namespace kestrel {
namespace {

// Checks that the count kept in TObject follows what Ref<T> does when it is copied, moved, reset
// or converted. Base counts its live instances in g_alive, so the tests see both the count and the
// moment an object is really deleted. The fixture expects none left once a test's locals are gone.
int g_alive = 0;

struct Base : TObject {
  Base() { ++g_alive; }
  ~Base() override { --g_alive; }
};
struct Derived : Base {
  int value = 42;
};

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { g_alive = 0; }
  void TearDown() override { EXPECT_EQ(g_alive, 0); }
};

TEST_F(ObjectTest, CopiesAndResetsCountReferences) {
  Ref<Base> a = MakeRef<Base>();
  EXPECT_EQ(a->RefCount(), 1);
  {
    Ref<Base> b = a;
    EXPECT_EQ(a->RefCount(), 2);
    Ref<Base> c;
    c = b;
    // a, b and c each hold one.
    EXPECT_EQ(a->RefCount(), 3);
    c = nullptr;
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(c.get(), nullptr);
  }
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(g_alive, 1);
  a = nullptr;
  EXPECT_EQ(g_alive, 0);
}

TEST_F(ObjectTest, MovesTransferWithoutCounting) {
  Ref<Base> a = MakeRef<Base>();
  Base* raw = a;
  Ref<Base> b = std::move(a);
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), raw);
  EXPECT_EQ(raw->RefCount(), 1);
  Ref<Base> c;
  c = std::move(b);
  EXPECT_EQ(raw->RefCount(), 1);
  EXPECT_EQ(b.get(), nullptr);
}

TEST_F(ObjectTest, SelfAssignmentKeepsTheObject) {
  Ref<Base> a = MakeRef<Base>();
  Ref<Base>& alias = a;
  a = alias;
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(a->RefCount(), 1);
  // Releasing the old pointer before taking the new one would bring the count to 0 and delete the
  // object being assigned.
  a = a.get();  // from its own raw pointer
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(a->RefCount(), 1);
}

TEST_F(ObjectTest, ReassigningReleasesTheOldObject) {
  Ref<Base> a = MakeRef<Base>();
  Ref<Base> b = MakeRef<Base>();
  EXPECT_EQ(g_alive, 2);
  // This drops the only reference to a's first object, so one of the two dies here.
  a = b;
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(b->RefCount(), 2);
}

TEST_F(ObjectTest, DerivedToBaseConversionsShareTheCount) {
  Ref<Derived> d = MakeRef<Derived>();
  Ref<Base> b = d;
  EXPECT_EQ(d->RefCount(), 2);
  Ref<Base> moved = Ref<Derived>(d);  // converting move of a temporary
  // d, b and moved; the temporary's reference passed to moved.
  EXPECT_EQ(d->RefCount(), 3);
  Base* raw = d;  // implicit conversion to a raw pointer borrows
  EXPECT_EQ(raw, b.get());
  EXPECT_EQ(d->RefCount(), 3);
  EXPECT_EQ(d->value, 42);
  EXPECT_EQ((*d).value, 42);
}

TEST_F(ObjectTest, RawPointersTakeAReference) {
  Base* raw = new Base;
  // A plain new starts at 0, and the first Ref raises it to 1.
  EXPECT_EQ(raw->RefCount(), 0);
  {
    Ref<Base> a(raw);
    EXPECT_EQ(raw->RefCount(), 1);
    Ref<Base> b;
    b = raw;
    EXPECT_EQ(raw->RefCount(), 2);
  }
  EXPECT_EQ(g_alive, 0) << "deleted when the last Ref went";
}

TEST_F(ObjectTest, ReleaseHandsTheReferenceOver) {
  Ref<Base> a = MakeRef<Base>();
  // Gives the pointer up without lowering the count, so the caller now owes one Release.
  Base* raw = a.release();
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(raw->RefCount(), 1);
  EXPECT_EQ(g_alive, 1);
  raw->Release();
  EXPECT_EQ(g_alive, 0);
}

TEST_F(ObjectTest, NullRefsAreHarmless) {
  Ref<Base> a;
  Ref<Base> b(nullptr);
  Ref<Base> c = a;
  c = b;
  EXPECT_EQ(static_cast<Base*>(c), nullptr);
  EXPECT_FALSE(c);
}

}  // namespace
}  // namespace kestrel

// TList: order, links, removal by value and by link, and walks that survive
// removal and insertion. Each case builds its own list of probes whose
// destructors are counted, so a reference dropped too early or never shows.
#include "core/list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/object.h"

namespace kestrel {
namespace {

// Checks TList by reading it forwards and backwards through its links and comparing both with ids
// written out by hand. Probes count themselves in g_probes_alive, which the fixture zeroes before
// a test and expects back at zero once its own references are dropped. Fill keeps a reference and
// a link for each probe it appends, so a test can name an entry by id while it changes the list.
// The table-driven tests build a new list for each row, and the later ones change the list from
// inside a range-for walk.
int g_probes_alive = 0;

struct Probe : TObject {
  explicit Probe(int id_) : id(id_) { ++g_probes_alive; }
  // The count drops before the callback runs, so on_destroy already sees this probe as gone. The
  // callback may call back into the list that is releasing the probe.
  ~Probe() override {
    --g_probes_alive;
    if (on_destroy) on_destroy();
  }
  int id;
  std::function<void()> on_destroy;
};

using List = TList<Probe>;
using Link = List::Link;

// Goes by links rather than range-for, so it can be called inside a walk; entries removed during
// that walk must not show up here.
std::vector<int> Ids(const List& list) {
  std::vector<int> ids;
  for (Link* l = list.FirstLink(); l; l = l->NextLink()) ids.push_back(l->Value()->id);
  return ids;
}

// The same reading through the prev links. A change that repairs only the next links passes Ids
// and fails here.
std::vector<int> IdsBackwards(const List& list) {
  std::vector<int> ids;
  for (Link* l = list.LastLink(); l; l = l->PrevLink()) ids.push_back(l->Value()->id);
  return ids;
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { g_probes_alive = 0; }
  // The lists are locals of the test bodies and are gone by now, so the fixture's references are
  // the last ones expected.
  void TearDown() override {
    probes.clear();
    EXPECT_EQ(g_probes_alive, 0) << "a probe outlived every reference to it";
  }

 public:
  // Makes n probes with ids 1..n, held by the fixture, and appends them.
  void Fill(List& list, int n) {
    for (int i = 1; i <= n; ++i) {
      // Id i must land at index i - 1, which P and L rely on. Fill therefore needs both vectors
      // empty, and a test that fills more than one list clears them first.
      probes.push_back(MakeRef<Probe>(i));
      links.push_back(list.AddLast(probes.back()));
    }
  }
  // Ids start at 1 and are not range checked. P and L are public because the case lambdas call
  // them through a ListTest&, which protected access from a test's subclass would not allow.
  Probe* P(int id) { return probes[id - 1]; }
  Link* L(int id) { return links[id - 1]; }

  std::vector<Ref<Probe>> probes;
  // Plain pointers into the list that made them; they keep nothing alive.
  std::vector<Link*> links;
};

TEST_F(ListTest, EmptyList) {
  List list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.FirstLink(), nullptr);
  EXPECT_EQ(list.ValueAtIndex(0), nullptr);
  int visits = 0;
  for (Probe* p : list) {
    (void)p;
    ++visits;
  }
  EXPECT_EQ(visits, 0);
  // Null matches no entry, so there is nothing to remove and the answer is false.
  EXPECT_FALSE(list.Remove(nullptr));
}

TEST_F(ListTest, AppendKeepsInsertionOrderBothWays) {
  List list;
  Fill(list, 4);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(IdsBackwards(list), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.First(), P(1));
  EXPECT_EQ(list.Last(), P(4));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(L(i)->Value(), P(i)) << "link handed back holds its value";
  EXPECT_EQ(list.ValueAtIndex(2), P(3));
  // Indices count from 0, so 4 is one past the end of four entries. A negative index gives null
  // too and does not count from the back.
  EXPECT_EQ(list.ValueAtIndex(4), nullptr);
  EXPECT_EQ(list.ValueAtIndex(-1), nullptr);
}

TEST_F(ListTest, InsertionNextToLinks) {
  struct Case {
    const char* name;
    // links[0] is the link of probe 1. The return value must be the link made for v.
    std::function<Link*(List&, Link* const* links, Probe* v)> insert;
    std::vector<int> want;  // the new probe is id 9
  };
  // Null stands for the place beyond either end: before null is behind the last entry, after null
  // is ahead of the first.
  const std::vector<Case> cases = {
      {"AddFirst", [](List& l, Link* const*, Probe* v) { return l.AddFirst(v); }, {9, 1, 2, 3}},
      {"AddLast", [](List& l, Link* const*, Probe* v) { return l.AddLast(v); }, {1, 2, 3, 9}},
      {"before the first", [](List& l, Link* const* k, Probe* v) { return l.InsertBefore(k[0], v); }, {9, 1, 2, 3}},
      {"before the middle", [](List& l, Link* const* k, Probe* v) { return l.InsertBefore(k[1], v); }, {1, 9, 2, 3}},
      {"before the last", [](List& l, Link* const* k, Probe* v) { return l.InsertBefore(k[2], v); }, {1, 2, 9, 3}},
      {"before null appends", [](List& l, Link* const*, Probe* v) { return l.InsertBefore(nullptr, v); }, {1, 2, 3, 9}},
      {"after the first", [](List& l, Link* const* k, Probe* v) { return l.InsertAfter(k[0], v); }, {1, 9, 2, 3}},
      {"after the last", [](List& l, Link* const* k, Probe* v) { return l.InsertAfter(k[2], v); }, {1, 2, 3, 9}},
      {"after null prepends", [](List& l, Link* const*, Probe* v) { return l.InsertAfter(nullptr, v); }, {9, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    List list;
    Link* k[3];
    std::vector<Ref<Probe>> held;
    for (int i = 1; i <= 3; ++i) {
      held.push_back(MakeRef<Probe>(i));
      k[i - 1] = list.AddLast(held.back());
    }
    Ref<Probe> nine = MakeRef<Probe>(9);
    Link* got = c.insert(list, k, nine);
    EXPECT_EQ(Ids(list), c.want) << c.name;
    // For "before the middle" the list reads 1, 9, 2, 3, so backwards it must read 3, 2, 9, 1. A
    // new link that its right-hand neighbour does not point back to fails here.
    std::vector<int> back(c.want.rbegin(), c.want.rend());
    EXPECT_EQ(IdsBackwards(list), back) << c.name << " (prev links)";
    EXPECT_EQ(list.Count(), 4) << c.name;
    // Stops the test on null, because the next line reads through the link.
    ASSERT_NE(got, nullptr) << c.name;
    EXPECT_EQ(got->Value(), nine.get()) << c.name;
  }
  List empty;
  Ref<Probe> only = MakeRef<Probe>(5);
  // With no neighbours the new link has to become both first and last, so it is read from each
  // end.
  empty.InsertBefore(nullptr, only);
  EXPECT_EQ(Ids(empty), std::vector<int>{5});
  EXPECT_EQ(IdsBackwards(empty), std::vector<int>{5});
}

TEST_F(ListTest, RemovalByValueAndByLink) {
  struct Case {
    const char* name;
    std::function<void(List&, ListTest&)> act;
    std::vector<int> want;
  };
  // Each row starts from 1, 2, 3, 4, 2. Removing link 5 takes the trailing 2, while removing the
  // value 2 takes the earlier one, so the wanted lists tell the two apart.
  const std::vector<Case> cases = {
      {"link of the first", [](List& l, ListTest& t) { l.RemoveLink(t.L(1)); }, {2, 3, 4, 2}},
      {"link of the middle", [](List& l, ListTest& t) { l.RemoveLink(t.L(3)); }, {1, 2, 4, 2}},
      {"link of the last", [](List& l, ListTest& t) { l.RemoveLink(t.L(5)); }, {1, 2, 3, 4}},
      {"null link", [](List& l, ListTest&) { l.RemoveLink(nullptr); }, {1, 2, 3, 4, 2}},
      {"value: first occurrence only", [](List& l, ListTest& t) { EXPECT_TRUE(l.Remove(t.P(2))); }, {1, 3, 4, 2}},
      {"value twice", [](List& l, ListTest& t) {
         EXPECT_TRUE(l.Remove(t.P(2)));
         EXPECT_TRUE(l.Remove(t.P(2)));
         // Both occurrences are gone by now, so a third removal finds nothing.
         EXPECT_FALSE(l.Remove(t.P(2)));
       }, {1, 3, 4}},
      {"every occurrence", [](List& l, ListTest& t) { EXPECT_EQ(l.RemoveAll(t.P(2)), 2); }, {1, 3, 4}},
      {"absent value", [](List& l, ListTest&) {
         Ref<Probe> stranger = MakeRef<Probe>(7);
         EXPECT_FALSE(l.Remove(stranger));
         EXPECT_EQ(l.RemoveAll(stranger), 0);
       }, {1, 2, 3, 4, 2}},
      {"clear", [](List& l, ListTest&) { l.Clear(); }, {}},
  };
  for (const Case& c : cases) {
    // Without this, P(2) and L(1) would still name the previous row's probes and links.
    probes.clear();
    links.clear();
    List list;
    Fill(list, 4);
    links.push_back(list.AddLast(P(2)));  // link 5 holds probe 2 a second time
    c.act(list, *this);
    EXPECT_EQ(Ids(list), c.want) << c.name;
    EXPECT_EQ(list.Count(), static_cast<int>(c.want.size())) << c.name;
    std::vector<int> back(c.want.rbegin(), c.want.rend());
    EXPECT_EQ(IdsBackwards(list), back) << c.name;
  }
}

TEST_F(ListTest, LinksOfAnotherListAreIgnored) {
  List list, other;
  Fill(list, 2);
  // The same probe sits in both lists, so ownership has to be judged by the link and not by the
  // value.
  Link* foreign = other.AddLast(P(1));
  EXPECT_TRUE(list.Owns(L(1)));
  EXPECT_FALSE(list.Owns(foreign));
  EXPECT_FALSE(list.Owns(nullptr));
  list.RemoveLink(foreign);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2}));
  EXPECT_EQ(Ids(other), std::vector<int>{1});
  Ref<Probe> a = MakeRef<Probe>(7), b = MakeRef<Probe>(8);
  list.InsertBefore(foreign, a);  // as with null: appended
  list.InsertAfter(foreign, b);   // as with null: prepended
  // From 1, 2 the append gives 1, 2, 7 and the prepend then 8, 1, 2, 7.
  EXPECT_EQ(Ids(list), (std::vector<int>{8, 1, 2, 7}));
  EXPECT_EQ(IdsBackwards(list), (std::vector<int>{7, 2, 1, 8}));
  EXPECT_EQ(Ids(other), std::vector<int>{1});
  EXPECT_EQ(other.Count(), 1);
  for (Probe* p : list)
    if (p->id == 1) {
      // Removed inside a walk because the dead link stays in place until the walk ends, so Owns
      // can still be asked about it.
      list.RemoveLink(L(1));
      EXPECT_FALSE(list.Owns(L(1))) << "a removed entry is no longer the list's";
    }
}

TEST_F(ListTest, TheListHoldsOneReferencePerEntry) {
  List list;
  Ref<Probe> p = MakeRef<Probe>(1);
  EXPECT_EQ(p->RefCount(), 1);
  Link* a = list.AddLast(p);
  list.AddLast(p);
  // One reference from p and one for each of the two entries, although both hold the same probe.
  EXPECT_EQ(p->RefCount(), 3);
  list.RemoveLink(a);
  EXPECT_EQ(p->RefCount(), 2);
  {
    List other;
    other.AddLast(p);
    EXPECT_EQ(p->RefCount(), 3);
  }
  EXPECT_EQ(p->RefCount(), 2) << "a destroyed list releases what it held";
  // An entry whose only reference is the list goes with its removal.
  list.AddLast(MakeRef<Probe>(2));
  EXPECT_EQ(g_probes_alive, 2);
  // Last is probe 2, held by the list alone, so the pointer passed in no longer points to a live
  // probe once Remove returns.
  list.Remove(list.Last());
  EXPECT_EQ(g_probes_alive, 1);
}

// Removal while walking: at the entry `at`, `act` removes something; the walk
// must visit exactly `visited` and leave `left`.
TEST_F(ListTest, WalkSurvivesRemoval) {
  struct Case {
    const char* name;
    int at;
    std::function<void(List&, ListTest&)> act;
    std::vector<int> visited, left;
  };
  // An entry removed ahead of the walk is skipped, and one removed behind it changes nothing. In
  // "current and next" the walk stands on 2, loses 2 and 3, and must go on to 4; a next link saved
  // before the body ran would lead to the dead 3.
  const std::vector<Case> cases = {
      {"current by link", 2, [](List& l, ListTest& t) { l.RemoveLink(t.L(2)); }, {1, 2, 3, 4, 5}, {1, 3, 4, 5}},
      {"current by value", 2, [](List& l, ListTest& t) { l.Remove(t.P(2)); }, {1, 2, 3, 4, 5}, {1, 3, 4, 5}},
      {"the next one", 2, [](List& l, ListTest& t) { l.Remove(t.P(3)); }, {1, 2, 4, 5}, {1, 2, 4, 5}},
      {"the next two", 2, [](List& l, ListTest& t) {
         l.Remove(t.P(3));
         l.Remove(t.P(4));
       }, {1, 2, 5}, {1, 2, 5}},
      {"one behind", 3, [](List& l, ListTest& t) { l.Remove(t.P(1)); }, {1, 2, 3, 4, 5}, {2, 3, 4, 5}},
      {"the last while at the first", 1, [](List& l, ListTest& t) { l.Remove(t.P(5)); }, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"current and next", 2, [](List& l, ListTest& t) {
         l.Remove(t.P(2));
         l.Remove(t.P(3));
       }, {1, 2, 4, 5}, {1, 4, 5}},
      {"everything", 3, [](List& l, ListTest&) { l.Clear(); }, {1, 2, 3}, {}},
      {"the last while at it", 5, [](List& l, ListTest& t) { l.Remove(t.P(5)); }, {1, 2, 3, 4, 5}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    probes.clear();
    links.clear();
    List list;
    Fill(list, 5);
    std::vector<int> visited;
    for (Probe* p : list) {
      visited.push_back(p->id);
      if (p->id == c.at) c.act(list, *this);
      // Inside the walk, the removed entries are already gone from every query.
      EXPECT_EQ(list.Count(), static_cast<int>(Ids(list).size())) << c.name;
    }
    EXPECT_EQ(visited, c.visited) << c.name;
    EXPECT_EQ(Ids(list), c.left) << c.name;
    std::vector<int> back(c.left.rbegin(), c.left.rend());
    EXPECT_EQ(IdsBackwards(list), back) << c.name;
    EXPECT_EQ(list.Count(), static_cast<int>(c.left.size())) << c.name;
  }
}

TEST_F(ListTest, RemovedEntriesAreInvisibleToQueriesDuringTheWalk) {
  List list;
  Fill(list, 3);
  for (Probe* p : list) {
    if (p->id != 1) continue;
    list.Remove(P(2));
    EXPECT_FALSE(list.Contains(P(2)));
    EXPECT_EQ(list.FindLink(P(2)), nullptr);
    // With 2 gone the live entries are 1 and 3, so index 1 is probe 3.
    EXPECT_EQ(list.ValueAtIndex(1), P(3));
    EXPECT_EQ(list.Count(), 2);
    // The neighbours must step over the dead link in both directions, even though it has not been
    // released yet.
    EXPECT_EQ(L(1)->NextLink(), L(3));
    EXPECT_EQ(L(3)->PrevLink(), L(1));
    EXPECT_FALSE(list.Remove(P(2))) << "a dead entry cannot be removed twice";
    list.RemoveLink(L(2));  // nor by its link
    // Still 2: taking the dead entry off the count a second time would give 1.
    EXPECT_EQ(list.Count(), 2);
  }
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 3}));
}

TEST_F(ListTest, WalkSurvivesInsertion) {
  struct Case {
    const char* name;
    std::function<void(List&, ListTest&, Probe*)> act;
    std::vector<int> visited, left;  // the inserted probe is id 9
  };
  // Whether 9 is visited depends on which side of the current entry it lands. "After current"
  // shows that the step to the next entry is taken after the body has run.
  const std::vector<Case> cases = {
      {"append: visited", [](List& l, ListTest&, Probe* v) { l.AddLast(v); }, {1, 2, 3, 9}, {1, 2, 3, 9}},
      {"prepend: behind, not visited", [](List& l, ListTest&, Probe* v) { l.AddFirst(v); }, {1, 2, 3}, {9, 1, 2, 3}},
      {"after current: visited next", [](List& l, ListTest& t, Probe* v) { l.InsertAfter(t.L(2), v); },
       {1, 2, 9, 3}, {1, 2, 9, 3}},
      {"before current: not visited", [](List& l, ListTest& t, Probe* v) { l.InsertBefore(t.L(2), v); },
       {1, 2, 3}, {1, 9, 2, 3}},
      {"after a removed current", [](List& l, ListTest& t, Probe* v) {
         // The dead link still marks its place while the walk lasts, so 9 goes between 1 and 3 and
         // not to the front, where a null or foreign link would put it.
         l.RemoveLink(t.L(2));
         l.InsertAfter(t.L(2), v);
       }, {1, 2, 9, 3}, {1, 9, 3}},
  };
  for (const Case& c : cases) {
    probes.clear();
    links.clear();
    List list;
    Fill(list, 3);
    Ref<Probe> nine = MakeRef<Probe>(9);
    std::vector<int> visited;
    for (Probe* p : list) {
      visited.push_back(p->id);
      if (p->id == 2) c.act(list, *this, nine);
    }
    EXPECT_EQ(visited, c.visited) << c.name;
    EXPECT_EQ(Ids(list), c.left) << c.name;
    std::vector<int> back(c.left.rbegin(), c.left.rend());
    EXPECT_EQ(IdsBackwards(list), back) << c.name;
    EXPECT_EQ(list.Count(), static_cast<int>(c.left.size())) << c.name;
  }
}

TEST_F(ListTest, AnEntryRemovedDuringTheWalkLivesUntilTheWalkEnds) {
  List list;
  list.AddLast(MakeRef<Probe>(1));  // only the list holds these
  list.AddLast(MakeRef<Probe>(2));
  list.AddLast(MakeRef<Probe>(3));
  std::vector<int> seen;
  for (Probe* p : list) {
    if (p->id == 1) {
      list.Remove(p);
      // The removed entry's reference is held back, so the count stays at 3 even though the list
      // was the only owner.
      EXPECT_EQ(g_probes_alive, 3) << "the walk is still on it";
      EXPECT_EQ(p->id, 1);
    }
    seen.push_back(p->id);  // reading the current entry after its removal is safe
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(g_probes_alive, 2) << "released when the walk ended";
  list.Clear();
  EXPECT_EQ(g_probes_alive, 0);
}

TEST_F(ListTest, NestedWalksSweepOnlyWhenTheOutermostEnds) {
  List list;
  Fill(list, 4);
  std::vector<int> outer, inner;
  for (Probe* p : list) {
    outer.push_back(p->id);
    if (p->id == 1) {
      // The inner walk removes 1, on which the outer walk still stands. Releasing dead links when
      // the inner walk ends would take the outer walk's place away.
      for (Probe* q : list) {
        inner.push_back(q->id);
        if (q->id == 1 || q->id == 3) list.Remove(q);
      }
      EXPECT_EQ(Ids(list), (std::vector<int>{2, 4}));
    }
  }
  EXPECT_EQ(inner, (std::vector<int>{1, 2, 3, 4}));
  // The outer walk goes from the dead 1 to 2 and then passes over 3, which the inner walk removed.
  EXPECT_EQ(outer, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 4}));
  EXPECT_EQ(IdsBackwards(list), (std::vector<int>{4, 2}));
  // The one reference left is the fixture's.
  EXPECT_EQ(P(1)->RefCount(), 1) << "dead links released after the outer walk";
  EXPECT_EQ(P(3)->RefCount(), 1);
}

TEST_F(ListTest, ReAddingTheCurrentEntryDuringTheWalk) {
  List list;
  Fill(list, 3);
  std::vector<int> visited;
  for (Probe* p : list) {
    visited.push_back(p->id);
    // The size test lets the move happen only on the first visit. Without it, probe 1 would be
    // moved to the back at each visit and the walk would never end.
    if (p->id == 1 && visited.size() == 1) {
      list.Remove(p);
      list.AddLast(p);  // moved to the back: visited again there
    }
  }
  EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 3, 1}));
  // One reference from the fixture and one from the new entry; the old entry's reference went with
  // the end of the walk.
  EXPECT_EQ(P(1)->RefCount(), 2);
}

// Destroying an entry can make its owner drop a related entry from the same
// list (an object that deregisters a partner). Removal of any kind must
// tolerate that.
TEST_F(ListTest, DestructorsThatRemoveOtherEntriesDuringRemoval) {
  struct Case {
    const char* name;
    std::function<void(List&, Probe* first)> act;
  };
  const std::vector<Case> cases = {
      {"Clear", [](List& l, Probe*) { l.Clear(); }},
      {"RemoveAll", [](List& l, Probe* first) { l.RemoveAll(first); }},
      {"Remove", [](List& l, Probe* first) { l.Remove(first); }},
      {"removal in a walk", [](List& l, Probe* first) {
         for (Probe* p : l)
           if (p == first) l.Remove(p);
       }},
  };
  for (const Case& c : cases) {
    List list;
    Probe* first = nullptr;
    {
      // The Refs end with this block, which leaves the list as sole owner, so removing probe 1
      // really destroys it and runs its callback.
      Ref<Probe> a = MakeRef<Probe>(1), b = MakeRef<Probe>(2), d = MakeRef<Probe>(3);
      list.AddLast(a);
      list.AddLast(b);
      list.AddLast(d);
      first = a;
      Probe* partner = b;
      List* owner = &list;
      // Captures plain pointers, because a Ref to the partner would keep it alive and spoil the
      // counts below.
      a->on_destroy = [owner, partner] { owner->Remove(partner); };
    }
    // In the walk case probe 1 is destroyed only when the walk ends, so its callback removes probe
    // 2 while the dead links are being released.
    c.act(list, first);
    const bool cleared = std::string(c.name) == "Clear";
    // Probe 1 goes by the call and probe 2 by the callback, which leaves 3 unless the whole list
    // was cleared.
    EXPECT_EQ(Ids(list), cleared ? std::vector<int>{} : std::vector<int>{3}) << c.name;
    EXPECT_EQ(list.Count(), cleared ? 0 : 1) << c.name;
    EXPECT_EQ(g_probes_alive, cleared ? 0 : 1) << c.name;
    list.Clear();
    EXPECT_EQ(g_probes_alive, 0) << c.name;
  }
}

}  // namespace
}  // namespace kestrel

/*
 * Tests the sorted containers through small subclasses that supply only Compare. The search
 * returns a match or the insertion point, and the sorted inserts build on that result, so the
 * tests cover position, duplicates and the Unique switch. The object list is also checked for
 * ownership, with a counter of live objects, and for removal by pointer instead of by key.
 */
#include "core/USortedList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace core;

namespace {

struct Item {
  int key;
  int tag = 0;
};

class IntObjects : public TSortedObjectList<Item, int> {
public:
  using TSortedObjectList::TSortedObjectList;
  // Only the sign matters to the order; the plain difference is enough because the test keys are
  // small and cannot overflow.
  int32_t Compare(const int& key, const Item& item) const override { return key - item.key; }
};

class Ints : public TSortedList<int> {
public:
  int32_t Compare(const int& key, const int& item) const override { return key - item; }
};

std::vector<int> Keys(const IntObjects& l) {
  std::vector<int> r;
  for (Item* i : l) r.push_back(i->key);
  return r;
}

}  // namespace

TEST(SortedList, FindGivesMatchOrInsertionPoint) {
  struct Case {
    std::vector<int> items;
    int key;
    bool found;
    int index;
  };
  const std::vector<Case> cases = {
      {{}, 5, false, 0},
      {{10}, 5, false, 0},
      {{10}, 10, true, 0},
      {{10}, 15, false, 1},
      {{10, 20, 30, 40}, 50, false, 4},
      {{10, 20, 30, 40}, 1, false, 0},
      {{10, 20, 30, 40}, 25, false, 2},
      {{10, 20, 30, 40}, 40, true, 3},
      {{10, 20, 30, 40, 50}, 10, true, 0},
      {{10, 20, 30, 40, 50}, 45, false, 4},
  };
  for (const Case& c : cases) {
    IntObjects objects;
    Ints values;
    for (int k : c.items) {
      // Inserting at Count() appends without a search, so the items of each case must already be
      // ascending.
      objects.Insert(objects.Count(), std::make_unique<Item>(Item{k}));
      values.Add(k);
    }
    // Starting from -1 shows that Find sets the index on a miss too.
    int index = -1;
    EXPECT_EQ(objects.Find(c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
    index = -1;
    EXPECT_EQ(values.Find(c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
}

TEST(SortedList, AddKeepsOrderAndHonoursUnique) {
  Ints l;
  for (int k : {30, 10, 20, 40, 0}) l.Add(k);
  EXPECT_EQ(std::vector<int>(l.begin(), l.end()), (std::vector<int>{0, 10, 20, 30, 40}));
  // A duplicate goes before the equal entry the search met.
  EXPECT_EQ(l.Add(20), 2);
  EXPECT_EQ(l.Count(), 6);
  EXPECT_EQ(l[2], 20);
  EXPECT_EQ(l[3], 20);
  l.Unique = true;
  EXPECT_EQ(l.Add(30), -1);
  EXPECT_EQ(l.Count(), 6);
  // Before this call the list is 0, 10, 20, 20, 30, 40, so 35 goes in front of 40 at index 5.
  EXPECT_EQ(l.Add(35), 5);
}

TEST(SortedObjectList, OwnershipAndRemovalByIdentity) {
  // Static, because a local class cannot use the automatic variables of its function.
  static int alive = 0;
  struct Counted : Item {
    explicit Counted(int k) : Item{k} { ++alive; }
    ~Counted() { --alive; }
  };
  class Owning : public TSortedObjectList<Counted, int> {
  public:
    int32_t Compare(const int& key, const Counted& item) const override { return key - item.key; }
  };
  {
    Owning l;
    for (int k : {3, 1, 2}) l.InsertSorted(k, new Counted(k));
    EXPECT_EQ(alive, 3);
    Counted* two = l[1];
    EXPECT_EQ(two->key, 2);
    // Extract hands key 1 to the caller without destroying it, so the count of live objects stays
    // at 3.
    std::unique_ptr<Counted> kept(l.Extract(0));
    EXPECT_EQ(alive, 3);
    EXPECT_TRUE(l.Remove(two));
    // The object is already destroyed here, so the search may compare the address but must not
    // read through it.
    EXPECT_FALSE(l.Remove(two));
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(l.Count(), 1);
  }
  EXPECT_EQ(alive, 0);

  // A non-owning list leaves its entries alone.
  Item a{1}, b{2};
  {
    IntObjects view(false);
    view.InsertSorted(2, &b);
    view.InsertSorted(1, &a);
    EXPECT_EQ(Keys(view), (std::vector<int>{1, 2}));
    // The entry is a stack object; a list that deleted it would corrupt memory.
    view.Delete(0);
  }
  EXPECT_EQ(a.key, 1);
}

TEST(SortedObjectList, EqualKeysAreTellApartByIdentity) {
  IntObjects l(false);
  Item first{5, 1}, second{5, 2};
  l.InsertSorted(5, &first);
  l.InsertSorted(5, &second);
  // The second entry met the first as its equal and went in before it, so it is at index 0.
  EXPECT_EQ(l.IndexOf(&second), 0);
  EXPECT_TRUE(l.Remove(&first));
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l[0]->tag, 2);
}

// The initializers are SID, StreamID, network id and tuner type. After the adds the order is
// {5,1,7,2}, {5,1,7,3}, {1,2,7,2}, which puts the wildcard hit at index 2 and the miss for
// StreamID 3 at the end, index 3.
TEST(SortedInt64List, WildcardKeysFindAnyTunerType) {
  TSortedInt64List l;
  l.Unique = true;
  EXPECT_EQ(l.Add({5, 1, 7, 2}), 0);
  EXPECT_EQ(l.Add({1, 2, 7, 2}), 1);  // StreamID 2 sorts after StreamID 1
  EXPECT_EQ(l.Add({5, 1, 7, 3}), 1);  // another tuner type is another service
  EXPECT_EQ(l.Add({5, 1, 0, 2}), -1); // network id 0 matches the stored one
  int index;
  EXPECT_TRUE(l.Find({1, 2, 0, 0}, index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(l.Find({1, 3, 0, 0}, index));
  EXPECT_EQ(index, 3);
}

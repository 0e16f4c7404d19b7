// The virtual tree over a 1,000-node tree of three levels (10 roots, 9
// children each, 10 grandchildren each), driven through the headless form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Picture.h"
#include "platform/rtl/DebugOutput.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/controls/ComboBox.h"
#include "platform/vcl/controls/Edit.h"
#include "platform/vcl/controls/VirtualTrees.h"
#include "testing/HeadlessFixture.h"
#include "testing/Snapshot.h"

namespace {

// Plain data kept with each node and read back through GetNodeData. The name is a fixed array, so
// a record owns no heap memory and needs no destructor. Level runs from 1 to 3 in the tree that
// Build makes; the report test uses 0 to mark its separator row.
struct TreeItem {
  int key;
  int level;
  char name[8];
};

// The empty braces zero the whole name and strncpy writes at most 7 of its 8 bytes, so the text is
// terminated however long the argument is. "Channel10" would be stored as "Channel".
TreeItem MakeTreeItem(int key, int level, const std::string& name) {
  TreeItem it{key, level, {}};
  std::strncpy(it.name, name.c_str(), sizeof(it.name) - 1);
  return it;
}

class VirtualTreeTest : public HeadlessForms {
protected:
  // The base fixture is set up first because the form is created on top of it. Each test starts
  // with an empty, unshown tree and adds its own nodes, options and handlers.
  void SetUp() override {
    HeadlessForms::SetUp();
    form = std::make_unique<vcl::TForm>(nullptr);
    form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
    form->SetBounds(0, 0, 320, 240);
    tree = form->Create<vcl::TVirtualStringTree>();
    tree->SetParent(form.get());
    tree->SetBounds(0, 0, 300, 220);
    // The size has to be set before the first node is added: the tree refuses to change it while
    // nodes exist. It must match the type given to GetNodeData, or that returns null.
    tree->SetNodeDataSize(sizeof(TreeItem));
    // The column is ignored, so a tree with several columns shows the same name in each unless a
    // test installs its own handler.
    tree->OnGetText = [this](vcl::PVirtualNode n, vcl::TColumnIndex, vcl::TVSTTextType, std::string& text) {
      text = Data(n)->name;
    };
  }
  // The form goes before the base fixture, the reverse of SetUp. It takes the tree and its nodes
  // with it, after the test body's locals are gone, so a handler that can still run here must not
  // refer to them.
  void TearDown() override {
    form.reset();
    HeadlessForms::TearDown();
  }

  TreeItem* Data(vcl::PVirtualNode n) const { return tree->GetNodeData<TreeItem>(n); }
  // Gives -1 for no node, so an expectation can compare a missing node without dereferencing null.
  int Key(vcl::PVirtualNode n) const { return n ? Data(n)->key : -1; }

  // Root r has key r*100, child c key r*100+10+c, grandchild g key r*100+... names "Rr", "Rr.c", "Rr.c.g".
  void Build() {
    // Root r gets key r*1000, child c adds c*100 and grandchild g adds g: root 3, child 4,
    // grandchild 7 is 3407. First children repeat their parent's key, so 3000 is "R3", "R3.0" and
    // the "g0" below it, and a key alone does not always identify a node. The total is 10 + 90 +
    // 900 = 1000 nodes, all added inside one update block.
    tree->BeginUpdate();
    for (int r = 0; r < 10; ++r) {
      auto* root = tree->AddChild(nullptr, MakeTreeItem(r * 1000, 1, "R" + std::to_string(r)));
      for (int c = 0; c < 9; ++c) {
        auto* child = tree->AddChild(root, MakeTreeItem(r * 1000 + c * 100, 2, "R" + std::to_string(r) + "." + std::to_string(c)));
        for (int g = 0; g < 10; ++g)
          tree->AddChild(child, MakeTreeItem(r * 1000 + c * 100 + g, 3, "g" + std::to_string(g)));
      }
    }
    tree->EndUpdate();
  }

  // Walks the siblings anew on each call, so r is the current position and not the number in the
  // name: after a root is moved or sorted, the same r can give another node. The loop has no null
  // check, so r must be below the current root count.
  vcl::PVirtualNode Root(int r) {
    auto* n = tree->GetFirst();
    while (r-- > 0) n = tree->GetNextSibling(n);
    return n;
  }
  // Counts from 0 and gives null when the parent has too few children. A null parent means the top
  // level.
  vcl::PVirtualNode Child(vcl::PVirtualNode parent, int i) {
    auto* n = tree->GetFirstChild(parent);
    while (n && i-- > 0) n = tree->GetNextSibling(n);
    return n;
  }
  std::vector<int> ChildKeys(vcl::PVirtualNode parent) {
    std::vector<int> keys;
    for (auto* n = tree->GetFirstChild(parent); n; n = tree->GetNextSibling(n)) keys.push_back(Key(n));
    return keys;
  }
  // Checks the sibling chain against what the nodes and the parent report. Each node's index must
  // equal its place in the walk, and the final comparison with ChildCount catches a chain that is
  // shorter or longer than the stored count. Pass null to check the roots.
  bool IndexesConsistent(vcl::PVirtualNode parent) {
    int i = 0;
    for (auto* n = tree->GetFirstChild(parent); n; n = tree->GetNextSibling(n), ++i)
      if (tree->NodeIndex(n) != i || tree->NodeParent(n) != parent) return false;
    return i == int(tree->ChildCount(parent));
  }
  // A point in the middle of a node's row, in form coordinates.
  vcl::TPoint RowPoint(vcl::PVirtualNode n, int dx = 60) {
    // The display rectangle is relative to the tree while the input helpers take form coordinates,
    // hence the added origin. The result holds only for the current layout: scrolling, expanding
    // or moving nodes makes a saved point refer to another row.
    const gdi::TRect r = tree->GetDisplayRect(n, vcl::NoColumn);
    const vcl::TPoint o = tree->FormOrigin();
    return {o.X + r.Left + dx, o.Y + (r.Top + r.Bottom) / 2};
  }
  void ClickRow(vcl::PVirtualNode n, int dx = 60) {
    const vcl::TPoint p = RowPoint(n, dx);
    vcl::input::Click(*form, p.X, p.Y);
  }

  std::unique_ptr<vcl::TForm> form;
  // Not owned: the form created it and destroys it, so the pointer is dead after TearDown resets
  // the form.
  vcl::TVirtualStringTree* tree = nullptr;
};

// Runs the edits one after another on a single tree, so each case starts from what the earlier
// ones left. Reordering or removing a case changes the totals and positions expected later.
TEST_F(VirtualTreeTest, StructureEditsKeepCountsIndexesAndOrder) {
  Build();
  ASSERT_EQ(tree->TotalCount(), 1000u);
  struct Case {
    const char* what;
    std::function<void()> act;
    // The running total after this step, not the change it makes.
    unsigned total;
    std::function<void()> check;
  };
  // Additions bring the total from 1000 to 1004. Deleting a child with its 10 grandchildren leaves
  // 993, and emptying the next child leaves 983. Moves keep that total, since a subtree travels
  // whole: root 9 goes below a child of root 7, which leaves 9 roots and puts it at level 3, as
  // roots count as level 1.
  const std::vector<Case> cases = {
      {"add appends", [&] { tree->AddChild(Root(0), MakeTreeItem(-1, 2, "new")); }, 1001,
       [&] { EXPECT_EQ(Key(tree->GetLastChild(Root(0))), -1); }},
      {"insert before", [&] { Data(tree->InsertNode(Child(Root(1), 3), vcl::TVTNodeAttachMode::amInsertBefore))->key = -2; },
       1002, [&] { EXPECT_EQ(Key(Child(Root(1), 3)), -2); EXPECT_EQ(Key(Child(Root(1), 4)), 1300); }},
      {"insert after", [&] { Data(tree->InsertNode(Child(Root(1), 0), vcl::TVTNodeAttachMode::amInsertAfter))->key = -3; },
       1003, [&] { EXPECT_EQ(Key(Child(Root(1), 1)), -3); }},
      {"insert first child", [&] { Data(tree->InsertNode(Root(2), vcl::TVTNodeAttachMode::amAddChildFirst))->key = -4; },
       1004, [&] { EXPECT_EQ(Key(Child(Root(2), 0)), -4); }},
      {"delete a subtree", [&] { tree->DeleteNode(Child(Root(3), 0)); }, 993,
       [&] { EXPECT_EQ(Key(Child(Root(3), 0)), 3100); }},
      {"delete children", [&] { tree->DeleteChildren(Child(Root(3), 0)); }, 983,
       [&] { EXPECT_EQ(tree->ChildCount(Child(Root(3), 0)), 0u); EXPECT_FALSE(tree->HasChildren(Child(Root(3), 0))); }},
      {"move before", [&] { EXPECT_TRUE(tree->MoveTo(Child(Root(4), 8), Child(Root(4), 0), vcl::TVTNodeAttachMode::amInsertBefore)); },
       983, [&] { EXPECT_EQ(ChildKeys(Root(4)).front(), 4800); EXPECT_EQ(ChildKeys(Root(4)).back(), 4700); }},
      {"move after, across parents", [&] { EXPECT_TRUE(tree->MoveTo(Child(Root(5), 0), Child(Root(6), 0), vcl::TVTNodeAttachMode::amInsertAfter)); },
       983, [&] { EXPECT_EQ(Key(Child(Root(6), 1)), 5000); EXPECT_EQ(tree->ChildCount(Root(5)), 8u); EXPECT_EQ(tree->ChildCount(Root(6)), 10u); }},
      {"move as first child", [&] { EXPECT_TRUE(tree->MoveTo(Root(9), Child(Root(7), 2), vcl::TVTNodeAttachMode::amAddChildFirst)); },
       983, [&] { EXPECT_EQ(Key(Child(Child(Root(7), 2), 0)), 9000); EXPECT_EQ(tree->RootNodeCount(), 9u); EXPECT_EQ(tree->NodeLevel(Child(Child(Root(7), 2), 0)), 3); }},
      {"move as last child", [&] { EXPECT_TRUE(tree->MoveTo(Child(Root(8), 0), Root(0), vcl::TVTNodeAttachMode::amAddChildLast)); },
       983, [&] { EXPECT_EQ(Key(tree->GetLastChild(Root(0))), 8000); }},
      {"no move below itself", [&] { EXPECT_FALSE(tree->MoveTo(Root(0), Child(Root(0), 1), vcl::TVTNodeAttachMode::amAddChildLast)); },
       983, [&] { EXPECT_EQ(Key(Root(0)), 0); }},
      {"sort descending", [&] {
         // The handler only gives the ascending order; the direction passed to SortTree reverses
         // it. Key differences here are a few thousand at most, so the subtraction cannot
         // overflow.
         tree->OnCompareNodes = [&](vcl::PVirtualNode a, vcl::PVirtualNode b, vcl::TColumnIndex, int& r) { r = Key(a) - Key(b); };
         tree->SortTree(0, vcl::TSortDirection::sdDescending);
       }, 983, [&] {
         // Root 9 was moved below root 7 earlier, so 8000 is the largest key left at the top. The
         // grandchildren are checked as well, which shows that the sort reaches below the roots;
         // reading them backwards must give ascending keys.
         EXPECT_EQ(Key(Root(0)), 8000);
         const std::vector<int> k = ChildKeys(Child(Root(0), 0));
         EXPECT_TRUE(std::is_sorted(k.rbegin(), k.rend()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(tree->TotalCount(), c.total);
    c.check();
    // All roots are checked after each step, not just the edited one, so damage done to a
    // neighbouring branch is reported under the step that caused it.
    for (int r = 0; r < int(tree->RootNodeCount()); ++r) ASSERT_TRUE(IndexesConsistent(Root(r))) << r;
    ASSERT_TRUE(IndexesConsistent(nullptr));
  }
  // Every node is reached once in order.
  unsigned seen = 0;
  for (auto* n = tree->GetFirst(); n; n = tree->GetNext(n)) ++seen;
  EXPECT_EQ(seen, tree->TotalCount());
}

// A record is 16 bytes here. An 8-byte value for a new node, a 4-byte read and a change of the
// size to 4 are each refused with one debug message, which makes the three log entries. The
// matching calls in between add none.
TEST_F(VirtualTreeTest, NodeDataOfAnotherSizeIsRefused) {
  std::vector<std::string> log;
  rtl::ScopedDebugOutputSink sink([&](std::string_view s) { log.emplace_back(s); });
  EXPECT_EQ(tree->AddChild(nullptr, int64_t(5)), nullptr);
  EXPECT_EQ(tree->TotalCount(), 0u);
  auto* n = tree->AddChild(nullptr, MakeTreeItem(1, 1, "a"));
  EXPECT_EQ(tree->GetNodeData<int>(n), nullptr);
  EXPECT_NE(tree->GetNodeData<TreeItem>(n), nullptr);
  EXPECT_FALSE(tree->SetNodeDataSize(4));  // not while nodes exist
  EXPECT_EQ(log.size(), 3u);
}

// Counts the init callbacks to show when nodes are really set up: none when the count is set, the
// roots when the form is shown, and children when their parent is opened.
TEST_F(VirtualTreeTest, LazyInitialisationTouchesOnlyWhatIsShown) {
  int inits = 0, childInits = 0;
  tree->OnInitNode = [&](vcl::PVirtualNode parent, vcl::PVirtualNode n, uint16_t& states) {
    ++inits;
    *Data(n) = MakeTreeItem(int(n->Index), parent ? 2 : 1, (parent ? "c" : "r") + std::to_string(n->Index));
    // Only roots announce children. The nodes below them do not, so OnInitChildren is asked once
    // per root and the tree ends at two levels.
    if (!parent) states |= vcl::vsHasChildren;
  };
  tree->OnInitChildren = [&](vcl::PVirtualNode, uint32_t& count) {
    ++childInits;
    count = 5;
  };
  tree->SetRootNodeCount(100);
  EXPECT_EQ(inits, 0);
  form->Show();
  EXPECT_EQ(inits, 100);  // the top level (for the scroll range), nothing below
  EXPECT_EQ(childInits, 0);
  EXPECT_EQ(tree->TotalHeight(), 100 * tree->DefaultNodeHeight);
  auto* first = tree->GetFirst();
  tree->SetExpanded(first, true);
  EXPECT_EQ(childInits, 1);
  EXPECT_EQ(tree->ChildCount(first), 5u);
  // Painting brings the opened root's 5 children into use, which takes the init count from 100 to
  // 105.
  form->Framebuffer();
  EXPECT_EQ(inits, 105);
  tree->SetVisible(tree->GetNextSibling(first), false);
  // 100 roots plus 5 open children make 105 rows, less the one hidden root.
  EXPECT_EQ(tree->TotalHeight(), 104 * tree->DefaultNodeHeight);
  // The root with index 1 is hidden, so the next visible node after the first root's children is
  // the one with index 2.
  EXPECT_EQ(Key(tree->GetNextVisible(tree->GetLastChild(first))), 2);
  tree->FullExpand();
  // One call comes from the first expansion and 99 from this one; the hidden root is included and
  // the first is not asked again. That gives 100 + 100 * 5 = 600 nodes.
  EXPECT_EQ(childInits, 100);
  EXPECT_EQ(tree->TotalCount(), 600u);
  tree->FullCollapse();
  // Hidden nodes take no height, so the 100 collapsed roots fill 99 rows.
  EXPECT_EQ(tree->TotalHeight(), 99 * tree->DefaultNodeHeight);
}

TEST_F(VirtualTreeTest, ChecksCanBeVetoedAndAreReported) {
  Build();
  tree->TreeOptions.CheckSupport = true;
  // Starting at the first root and following siblings gives check boxes to the roots only.
  for (auto* n = tree->GetFirst(); n; n = tree->GetNextSibling(n)) tree->SetCheckType(n, vcl::TCheckType::ctCheckBox);
  std::vector<int> checked;
  // Refuses root 1, whose key is 1000. The veto must hold for a mouse click and for SetCheckState
  // from code, which reports it by returning false. OnChecked must stay silent for it, so the list
  // ends with roots 0 and 2000 alone.
  tree->OnChecking = [&](vcl::PVirtualNode n, vcl::TVTCheckState&, bool& allowed) { allowed = Key(n) != 1000; };
  tree->OnChecked = [&](vcl::PVirtualNode n) { checked.push_back(Key(n)); };
  form->Show();
  tree->SetFocus();
  // The box sits after the button slot and the margin.
  const int boxX = tree->Indent + tree->Margin + 2;
  ClickRow(Root(0), boxX + 2);
  ClickRow(Root(1), boxX + 2);
  EXPECT_EQ(tree->CheckState(Root(0)), vcl::TVTCheckState::csCheckedNormal);
  EXPECT_EQ(tree->CheckState(Root(1)), vcl::TVTCheckState::csUncheckedNormal);
  ClickRow(Root(2));  // focus, then Space ticks
  vcl::input::PressKey(*form, win::VK_SPACE);
  EXPECT_EQ(tree->CheckState(Root(2)), vcl::TVTCheckState::csCheckedNormal);
  EXPECT_EQ(checked, (std::vector<int>{0, 2000}));
  EXPECT_FALSE(tree->SetCheckState(Root(1), vcl::TVTCheckState::csCheckedNormal));
}

TEST_F(VirtualTreeTest, IncrementalSearchCoversAllNodesFromTheLastHit) {
  Build();
  tree->TreeOptions.IncrementalSearch = true;
  form->Show();
  tree->SetFocus();
  // The match ignores case and looks into collapsed branches. "r3." cannot match "R3", so the hit
  // is its first child. Both have key 3000, and it is the expanded root that shows the child was
  // reached.
  vcl::input::Type(*form, "r3.");
  ASSERT_NE(tree->FocusedNode(), nullptr);
  EXPECT_EQ(Key(tree->FocusedNode()), 3000);  // "R3.0", inside a collapsed root
  EXPECT_TRUE(tree->Expanded(Root(3)));
  EXPECT_TRUE(tree->Selected(tree->FocusedNode()));
  // Typed without a pause, so it extends the search text to "r3.4" instead of starting a new one.
  vcl::input::Type(*form, "4");
  EXPECT_EQ(Key(tree->FocusedNode()), 3400);
  clock.Advance(2000);  // a pause starts a new search after the last hit
  vcl::input::Type(*form, "g");
  // "g0" shares key 3400 with its parent "R3.4". The next search landing on 3401 shows that the
  // focus had moved down to it, since from the parent the first hit would be 3400 again.
  EXPECT_EQ(Key(tree->FocusedNode()), 3400 + 0);
  clock.Advance(2000);
  vcl::input::Type(*form, "g");
  EXPECT_EQ(Key(tree->FocusedNode()), 3401);
  clock.Advance(2000);
  vcl::input::Type(*form, "r0");  // wraps to the start
  EXPECT_EQ(Key(tree->FocusedNode()), 0);
  clock.Advance(2000);
  vcl::input::Type(*form, "zz");
  EXPECT_EQ(Key(tree->FocusedNode()), 0);  // no hit: the focus stays
}

TEST_F(VirtualTreeTest, EditStartsAfterTheDelayAndReportsTheNewText) {
  Build();
  tree->TreeOptions.Editable = true;
  tree->EditDelay = 500;
  std::vector<std::string> texts;
  tree->OnNewText = [&](vcl::PVirtualNode n, vcl::TColumnIndex, const std::string& t) {
    texts.push_back(std::to_string(Key(n)) + "=" + t);
  };
  form->Show();
  // Keeps time still except for the explicit steps below, so the 500 ms limit can be tested to the
  // millisecond: nothing at 499, an editor at 500.
  clock.SetAutoAdvance(false);
  ClickRow(Root(1));  // focuses: no edit
  clock.Advance(600);
  // Advancing the clock is not enough by itself; the messages have to be processed before the
  // editor's state is checked.
  win::ProcessMessages();
  EXPECT_FALSE(tree->IsEditing());
  ClickRow(Root(1));  // a click on the focused node
  clock.Advance(499);
  win::ProcessMessages();
  EXPECT_FALSE(tree->IsEditing());
  clock.Advance(1);
  win::ProcessMessages();
  ASSERT_TRUE(tree->IsEditing());
  EXPECT_EQ(tree->EditedNode(), Root(1));
  vcl::input::Type(*form, "Sat");  // the text was selected: typing replaces it
  vcl::input::PressKey(*form, win::VK_RETURN);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(texts, (std::vector<std::string>{"1000=Sat"}));
  EXPECT_TRUE(tree->Focused());
  // A double click does not start an edit; Escape drops one.
  ClickRow(Root(1));
  // The single click before this falls on the focused node and would lead to an edit after the
  // delay. The double click must cancel that, so even 1000 ms later no editor is open.
  const vcl::TPoint p = RowPoint(Root(1));
  vcl::input::DoubleClick(*form, p.X, p.Y);
  clock.Advance(1000);
  win::ProcessMessages();
  EXPECT_FALSE(tree->IsEditing());
  // EditNode opens the editor directly, without the delay. Escape then closes it without calling
  // OnNewText, so the list keeps its single entry.
  ASSERT_TRUE(tree->EditNode(Root(2), 0));
  vcl::input::Type(*form, "x");
  vcl::input::PressKey(*form, win::VK_ESCAPE);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(texts.size(), 1u);
  clock.SetAutoAdvance(true);
}

TEST_F(VirtualTreeTest, FocusOpensADropDownEditorAtOnce) {
  Build();
  tree->TreeOptions.Editable = true;
  tree->Header.AddColumn("Group", 100);
  tree->Header.AddColumn("Preferred", 150);
  tree->OnFocusChanged = [&](vcl::PVirtualNode n, vcl::TColumnIndex) {
    // Opens the editor in column 1 from within the focus change, so the click needs no clock step
    // before IsEditing is true. The handler can be called with no node, which has nothing to edit.
    if (n) tree->EditNode(n, 1);
  };
  vcl::TComboEditLink* combo = nullptr;
  tree->OnCreateEditor = [&](vcl::PVirtualNode, vcl::TColumnIndex, std::unique_ptr<vcl::IVTEditLink>& link) {
    auto l = std::make_unique<vcl::TComboEditLink>();
    l->Items = {"(0) - AUTO", "(1) - first", "(2) - second"};
    // Ownership passes to the tree through link; this raw pointer is for looking at the combo
    // while the edit is running and is not used after Return ends it.
    combo = l.get();
    link = std::move(l);
  };
  std::string got;
  tree->OnNewText = [&](vcl::PVirtualNode, vcl::TColumnIndex column, const std::string& t) {
    got = std::to_string(column) + ":" + t;
  };
  form->Show();
  ClickRow(Root(0));
  ASSERT_TRUE(tree->IsEditing());
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->Combo()->Focused());
  vcl::input::PressKey(*form, win::VK_DOWN);
  vcl::input::PressKey(*form, win::VK_RETURN);
  EXPECT_EQ(got, "1:(1) - first");
}

// The first click on a column sorts ascending and the second reverses it. The descending order
// applies to each level: root 9000 comes first and its own first child is 9800.
TEST_F(VirtualTreeTest, HeaderClickReversesTheSort) {
  Build();
  tree->Header.Visible = true;
  tree->Header.AutoSort = true;
  tree->Header.AddColumn("Name", 150);
  tree->Header.AddColumn("Key", 100);
  tree->OnCompareNodes = [&](vcl::PVirtualNode a, vcl::PVirtualNode b, vcl::TColumnIndex, int& r) { r = Key(a) - Key(b); };
  std::vector<int> clicks;
  tree->OnHeaderClick = [&](vcl::TColumnIndex c, vcl::TMouseButton, vcl::TShiftState, int, int) { clicks.push_back(c); };
  form->Show();
  const vcl::TPoint o = tree->FormOrigin();
  vcl::input::Click(*form, o.X + 40, o.Y + 8);
  EXPECT_EQ(tree->Header.SortColumn, 0);
  EXPECT_EQ(tree->Header.SortDirection, vcl::TSortDirection::sdAscending);
  EXPECT_EQ(Key(tree->GetFirst()), 0);
  vcl::input::Click(*form, o.X + 40, o.Y + 8);
  EXPECT_EQ(tree->Header.SortDirection, vcl::TSortDirection::sdDescending);
  EXPECT_EQ(Key(tree->GetFirst()), 9000);
  EXPECT_EQ(Key(tree->GetFirstChild(tree->GetFirst())), 9800);
  EXPECT_EQ(clicks, (std::vector<int>{0, 0}));
  // Dragging a border resizes; dragging a column moves it.
  tree->Header.AllowResize = tree->Header.AllowDrag = true;
  // The first column is 150 wide and starts 2 pixels in, so its right border is at 152. Dragging
  // it 20 pixels gives a width of 170.
  vcl::input::MouseDown(*form, o.X + 2 + 150, o.Y + 8);
  vcl::input::MouseMove(*form, o.X + 2 + 170, o.Y + 8, vcl::ssLeft);
  vcl::input::MouseUp(*form, o.X + 2 + 170, o.Y + 8);
  EXPECT_EQ(tree->Header.Columns[0].Width, 170);
  // With the first column now ending at 172, x = 200 lies in the second. Dropping it at 40, over
  // the first, swaps the two. Neither drag may count as a header click, so the click list stays at
  // two.
  vcl::input::MouseDown(*form, o.X + 200, o.Y + 8);
  vcl::input::MouseMove(*form, o.X + 40, o.Y + 8, vcl::ssLeft);
  vcl::input::MouseUp(*form, o.X + 40, o.Y + 8);
  EXPECT_EQ(tree->Header.ColumnsInOrder(), (std::vector<int>{1, 0}));
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(VirtualTreeTest, LayoutRoundTripsAndDamagedFieldsAreSkipped) {
  for (const char* t : {"Channel", "Day", "Date", "Start"}) tree->Header.AddColumn(t, 60);
  // Moving column 3 to the front shifts the others right by one. ColOrder stores the position of
  // each column, so it reads "1,2,3,0", while ColumnsInOrder lists the columns as displayed: 3, 0,
  // 1, 2.
  tree->Header.SetColumnPosition(3, 0);
  tree->Header.Columns[1].Width = 77;
  tree->Header.SortColumn = 2;
  tree->Header.SortDirection = vcl::TSortDirection::sdDescending;
  const vcl::TVTColumnLayout saved = tree->Header.SaveLayout();
  EXPECT_EQ(saved.Columns, "60,77,60,60");
  EXPECT_EQ(saved.ColOrder, "1,2,3,0");
  EXPECT_EQ(saved.SortColumn, 2);
  EXPECT_EQ(saved.SortDirection, 1);

  struct Case {
    vcl::TVTColumnLayout layout;
    std::vector<int> widths;
    std::vector<int> order;  // columns in display order
    int sortColumn, sortDirection;
    int logged;
  };
  // A bad field is logged and skipped while its good neighbours still apply. In "90,x,-4,55,66"
  // the second and third columns keep 50, the fourth gets 55, and the fifth value has no column:
  // three messages. In "9,0" the 9 is out of range but column 1 still moves to position 0; sort
  // column 7 and direction 5 are refused too, again three messages.
  const Case cases[] = {
      {saved, {60, 77, 60, 60}, {3, 0, 1, 2}, 2, 1, 0},
      {{"90,x,-4,55,66", "3,2,1,0", 1, 0}, {90, 50, 50, 55}, {3, 2, 1, 0}, 1, 0, 3},
      {{"100", "9,0", 7, 5}, {100, 50, 50, 50}, {1, 0, 2, 3}, -1, 0, 3},
      {{"", "1,0,2,3,4", 0, 0}, {50, 50, 50, 50}, {1, 0, 2, 3}, 0, 0, 1},
      {{"", "a,b", 3, 1}, {50, 50, 50, 50}, {0, 1, 2, 3}, 3, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.Columns + " / " + c.layout.ColOrder);
    // Puts known values back before each load, so a skipped field shows up as the untouched 50 or
    // the original position and not as a leftover from the previous case.
    for (auto& col : tree->Header.Columns) col.Width = 50;
    for (int i = 0; i < 4; ++i) tree->Header.Columns[size_t(i)].Position = i;
    tree->Header.SortColumn = vcl::NoColumn;
    tree->Header.SortDirection = vcl::TSortDirection::sdAscending;
    int logged = 0;
    {
      // The sink lives only for the load, so the count holds nothing from the resets or checks
      // around it.
      rtl::ScopedDebugOutputSink sink([&](std::string_view) { ++logged; });
      tree->Header.LoadLayout(c.layout);
    }
    std::vector<int> widths;
    for (auto& col : tree->Header.Columns) widths.push_back(col.Width);
    EXPECT_EQ(widths, c.widths);
    EXPECT_EQ(tree->Header.ColumnsInOrder(), c.order);
    EXPECT_EQ(tree->Header.SortColumn, c.sortColumn);
    EXPECT_EQ(int(tree->Header.SortDirection), c.sortDirection);
    EXPECT_EQ(logged, c.logged);
  }
}

// Deletes a node while the tree is still inside the callback about it. The free must come after
// the handler has returned, which the event order shows: "deleted" is logged before "free 1000".
TEST_F(VirtualTreeTest, DeletingTheFocusedNodeInsideOnChangeDefersTheFree) {
  Build();
  std::vector<std::string> events;
  tree->OnFreeNode = [&](vcl::PVirtualNode n) {
    // Deleting root 1 takes 100 nodes with it (1 + 9 + 90), which leaves 900. Logging just level 1
    // keeps the 99 descendants out of the expected list.
    if (Data(n)->level == 1) events.push_back("free " + std::to_string(Key(n)));
  };
  tree->OnChange = [&](vcl::PVirtualNode n) {
    if (!n) return;
    events.push_back("change " + std::to_string(Key(n)));
    tree->DeleteNode(tree->FocusedNode());
    events.push_back("deleted");
  };
  form->Show();
  ClickRow(Root(1));
  EXPECT_EQ(events, (std::vector<std::string>{"change 1000", "deleted", "free 1000"}));
  EXPECT_EQ(tree->FocusedNode(), nullptr);
  EXPECT_EQ(tree->SelectedCount(), 0);
  EXPECT_EQ(tree->TotalCount(), 900u);
  // Painting after the delete exercises the tree without its former focused and selected node.
  form->Framebuffer();
  EXPECT_EQ(Key(tree->GetFirstSelected()), -1);
  tree->OnFreeNode = nullptr;  // the log goes before the tree
}

TEST_F(VirtualTreeTest, DragMovesANodeOntoAnother) {
  Build();
  tree->OnDragAllowed = [&](vcl::PVirtualNode n, vcl::TColumnIndex, bool& allowed) { allowed = Data(n)->level == 1; };
  tree->OnDragOver = [&](vcl::TControl* source, vcl::TShiftState, vcl::TDragState, vcl::TPoint, vcl::TDropMode mode,
                         int& effect, bool& accept) {
    effect = vcl::DROPEFFECT_MOVE;
    // Accepts a drop from this same tree, onto a node and not between rows, and never onto the
    // focused node, which is the one being dragged.
    accept = source == tree && mode == vcl::TDropMode::dmOnNode && tree->DropTargetNode() != tree->FocusedNode();
  };
  tree->OnDragDrop = [&](vcl::TControl*, vcl::TShiftState, vcl::TPoint, int&, vcl::TDropMode) {
    // The mouse press selected the dragged node, so the first selected node is the source.
    tree->MoveTo(tree->GetFirstSelected(), tree->DropTargetNode(), vcl::TVTNodeAttachMode::amAddChildLast);
  };
  form->Show();
  // Both points are taken before the drag. After root 1 has left the top level, the rows below
  // move up one, so the saved target point then lies on the former root 5, now Root(4).
  const vcl::TPoint from = RowPoint(Root(1)), to = RowPoint(Root(4));
  vcl::input::MouseDown(*form, from.X, from.Y);
  // A short move with the button held starts the drag; the second move carries it to the target.
  vcl::input::MouseMove(*form, from.X, from.Y + 10, vcl::ssLeft);
  vcl::input::MouseMove(*form, to.X, to.Y, vcl::ssLeft);
  vcl::input::MouseUp(*form, to.X, to.Y);
  EXPECT_EQ(tree->RootNodeCount(), 9u);
  EXPECT_EQ(Key(tree->GetLastChild(Root(3))), 1000);  // root 4 is now the fourth root
  EXPECT_EQ(tree->GetNodeAt(to.X, to.Y), Root(4));  // the rows below moved up
  EXPECT_EQ(tree->DropTargetNode(), nullptr);
}

TEST_F(VirtualTreeTest, SelectsWithCtrlShiftAndTheRightButton) {
  Build();
  tree->TreeOptions.MultiSelect = true;
  tree->TreeOptions.RightClickSelect = true;
  int changes = 0;
  std::vector<int> focus;
  tree->OnChange = [&](vcl::PVirtualNode) { ++changes; };
  tree->OnFocusChanged = [&](vcl::PVirtualNode n, vcl::TColumnIndex) { focus.push_back(Key(n)); };
  form->Show();
  ClickRow(Root(1));
  const vcl::TPoint p3 = RowPoint(Root(3)), p5 = RowPoint(Root(5));
  // The click helper reads the modifier from the application's key state, so the key is held
  // around the click and released afterwards; left down, it would change the meaning of the clicks
  // that follow.
  vcl::Application().SetKeyDown(win::VK_CONTROL, true);
  vcl::input::Click(*form, p3.X, p3.Y);
  vcl::Application().SetKeyDown(win::VK_CONTROL, false);
  EXPECT_EQ(tree->SelectedCount(), 2);
  vcl::Application().SetKeyDown(win::VK_SHIFT, true);
  vcl::input::Click(*form, p5.X, p5.Y);
  vcl::Application().SetKeyDown(win::VK_SHIFT, false);
  std::vector<int> keys;
  for (auto* n : tree->GetSelectedNodes()) keys.push_back(Key(n));
  // Shift replaces the selection with the range, so root 1 drops out. The Ctrl click had moved the
  // anchor to root 3.
  EXPECT_EQ(keys, (std::vector<int>{3000, 4000, 5000}));  // from the anchor (root 3) to root 5
  vcl::input::Click(*form, p3.X, p3.Y, vcl::TMouseButton::mbRight);
  EXPECT_EQ(tree->SelectedCount(), 1);
  EXPECT_EQ(tree->FocusedNode(), Root(3));
  EXPECT_EQ(focus, (std::vector<int>{1000, 3000, 5000, 3000}));
  EXPECT_GE(changes, 4);
  // A click below the last row clears the selection.
  tree->SetBounds(0, 0, 300, 220);
  tree->FullCollapse();
  // Ten collapsed rows end above y = 200, so this point hits no node.
  vcl::input::Click(*form, 40, 200);
  EXPECT_EQ(tree->SelectedCount(), 0);
}

TEST_F(VirtualTreeTest, ScrollsByWheelScrollBarAndKeys) {
  Build();
  tree->FullExpand();
  form->Show();
  tree->SetFocus();
  const int row = tree->DefaultNodeHeight;
  const vcl::TPoint o = tree->FormOrigin();
  vcl::input::Wheel(*form, o.X + 50, o.Y + 50, -120);
  // One wheel notch of 120 scrolls three rows.
  EXPECT_EQ(tree->OffsetY(), 3 * row);
  // The bar's lower arrow steps one row.
  vcl::input::Click(*form, o.X + tree->Width - 2 - 8, o.Y + tree->Height - 2 - 8);
  EXPECT_EQ(tree->OffsetY(), 4 * row);
  vcl::input::PressKey(*form, win::VK_END);
  EXPECT_EQ(Key(tree->FocusedNode()), 9809);
  // The visible height is the tree's height less a 2-pixel edge at top and bottom, so the largest
  // offset is the total height minus that.
  EXPECT_EQ(tree->OffsetY(), tree->TotalHeight() - (tree->Height - 4));
  vcl::input::PressKey(*form, win::VK_LEFT);  // to the parent
  EXPECT_EQ(Key(tree->FocusedNode()), 9800);
  vcl::input::PressKey(*form, win::VK_LEFT);  // collapses it
  EXPECT_FALSE(tree->Expanded(tree->FocusedNode()));
  vcl::input::PressKey(*form, win::VK_HOME);
  EXPECT_EQ(tree->FocusedNode(), Root(0));
  EXPECT_EQ(tree->OffsetY(), 0);
  vcl::input::PressKey(*form, win::VK_DOWN);
  EXPECT_EQ(Key(tree->FocusedNode()), 0);  // "R0.0"
  // "R0" and "R0.0" both have key 0, so the level is what proves that Down moved to the child.
  EXPECT_EQ(tree->NodeLevel(tree->FocusedNode()), 2);
}

// A strip 20 pixels wide cut into pictures of 6 gives three, with 2 columns left over. The blue
// pixel at (7, 2) falls in picture 1 at (1, 2); drawn at (1, 1), it must appear at (2, 3).
TEST_F(VirtualTreeTest, ImageListCutsAStripAndLeavesTheTransparentColourOut) {
  gdi::Bitmap strip(20, 6);
  strip.Fill(gdi::clFuchsia);
  strip.SetColor(1, 1, gdi::clRed);
  strip.SetColor(7, 2, gdi::clBlue);
  const std::string path = ::testing::TempDir() + "/vt_strip.png";
  const auto png = gdi::EncodePng(strip);
  ASSERT_TRUE(rtl::WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  vcl::TImageList list(nullptr, 6, 6);
  ASSERT_TRUE(list.LoadStripFromFile(path, gdi::clFuchsia));
  EXPECT_EQ(list.Count(), 3);  // the last two columns make no picture
  EXPECT_FALSE(list.LoadStripFromFile(path + ".missing", gdi::clFuchsia));
  gdi::Bitmap target(8, 8);
  target.Fill(gdi::clWhite);
  list.Draw(target, 1, 1, 1);
  EXPECT_EQ(target.GetColor(2, 3), gdi::clBlue);
  EXPECT_EQ(target.GetColor(1, 1), gdi::clWhite);  // transparent
  list.Draw(target, 0, 0, 7);  // out of range: nothing
  EXPECT_EQ(target.GetColor(0, 0), gdi::clWhite);
}

TEST_F(VirtualTreeTest, ReportViewMatchesTheSnapshot) {
  vcl::TImageList states(nullptr, 8, 8);
  gdi::Bitmap strip(16, 8);
  strip.Fill(gdi::clFuchsia);
  strip.FillRect(gdi::Rect(1, 1, 7, 7), gdi::clRed);
  strip.FillRect(gdi::Rect(9, 2, 15, 6), vcl::clGreen);
  ASSERT_EQ(states.AddStrip(strip, gdi::clFuchsia), 2);
  tree->SetBounds(0, 0, 240, 110);
  tree->StateImages = &states;
  tree->TreeOptions.ReportMode = true;
  tree->TreeOptions.CheckSupport = true;
  tree->TreeOptions.FullRowSelect = true;
  tree->TreeOptions.GridLines = true;
  tree->Header.Visible = true;
  tree->Header.AddColumn("Channel", 90);
  tree->Header.AddColumn("Start", 60).Alignment = vcl::THAlign::Center;
  tree->Header.AddColumn("Title", 70);
  tree->Header.SortColumn = 1;
  tree->Header.SortDirection = vcl::TSortDirection::sdDescending;
  tree->OnGetText = [this](vcl::PVirtualNode n, vcl::TColumnIndex c, vcl::TVSTTextType, std::string& text) {
    // Leaves the text as it was passed in. The same level test below also keeps the state image
    // off this row and draws its line.
    if (Data(n)->level == 0) return;  // the separator row
    text = c == 0 ? Data(n)->name : c == 1 ? std::to_string(20 + Data(n)->key) + ":15" : "News";
  };
  tree->OnGetImageIndex = [this](vcl::PVirtualNode n, vcl::TVTImageKind kind, vcl::TColumnIndex, bool&, int& index) {
    // Even keys get the red picture and odd keys the green one. Other image kinds leave the index
    // alone.
    if (kind == vcl::TVTImageKind::ikState && Data(n)->level) index = Data(n)->key % 2;
  };
  tree->OnPaintText = [this](gdi::TCanvas& canvas, vcl::PVirtualNode n, vcl::TColumnIndex c, vcl::TVSTTextType) {
    if (c == 2 && !tree->Selected(n)) canvas.Font.Color = gdi::clBlue;
  };
  tree->OnAfterItemPaint = [this](gdi::TCanvas& canvas, vcl::PVirtualNode n, const gdi::TRect& r) {
    if (Data(n)->level == 0) vcl::HLine(canvas.Target(), r.Left + 4, r.Right - 4, r.Top + 3, vcl::clBtnShadow);
  };
  for (int i = 0; i < 4; ++i) {
    auto* n = tree->AddChild(nullptr, MakeTreeItem(i, i == 2 ? 0 : 1, "Ch" + std::to_string(i)));
    tree->SetCheckType(n, i == 2 ? vcl::TCheckType::ctNone : vcl::TCheckType::ctCheckBox);
    // The separator is a disabled row 8 pixels high without a check box; the line painted at 3
    // pixels from its top runs near the middle.
    if (i == 2) tree->SetDisabled(n, true), tree->SetNodeHeight(n, 8);
  }
  tree->SetCheckState(Root(0), vcl::TVTCheckState::csCheckedNormal);
  form->SetBounds(0, 0, 248, 118);
  tree->SetBounds(4, 4, 240, 110);
  form->Show();
  tree->SetFocus();
  tree->SetFocusedNode(Root(1));
  tree->SetSelected(Root(1), true);
  form->Framebuffer();
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(), std::string(VCL_TEST_DATA) + "/virtualtree_report.png"));
}

}  // namespace

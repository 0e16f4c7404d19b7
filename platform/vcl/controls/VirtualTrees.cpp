/*
 * Shows and drives a tree whose content is asked for on demand: nodes hold structure and flags,
 * text and images come from event handlers, and child counts are requested when a branch is first
 * walked or opened. Navigation calls InitNode and InitChildren as it goes, and geometry, painting
 * and keys build on the visible-order walk of GetFirstVisible and GetNextVisible. Changes of
 * structure go through Changed, which drops the cached height and paint start. DeleteNode and
 * DeleteChildren only mark and unlink; memory goes when the outermost EventScope closes. Cell
 * editors are links the tree owns, hides and frees later.
 */
#include "platform/vcl/controls/VirtualTrees.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DebugOutput.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/controls/ComboBox.h"
#include "platform/vcl/controls/Edit.h"
#include "platform/vcl/forms/Timer.h"

namespace vcl {

namespace {

void LogTree(const std::string& text) { rtl::OutputDebugStringA("VirtualTree: " + text); }

// The editors keep Enter and Escape for themselves, even on a form with a
// default or cancel button.
class TTreeEdit : public TEdit {
public:
  using TEdit::TEdit;
  bool WantsKey(win::WORD key, TShiftState s) const override {
    return key == win::VK_RETURN || key == win::VK_ESCAPE || TEdit::WantsKey(key, s);
  }
};

class TTreeCombo : public TComboBox {
public:
  using TComboBox::TComboBox;
  bool WantsKey(win::WORD key, TShiftState s) const override {
    return key == win::VK_RETURN || key == win::VK_ESCAPE || TComboBox::WantsKey(key, s);
  }
};

// Encodes one code point as UTF-8, with six payload bits in each byte after the first: U+00E9
// gives C3 A9 and U+20AC gives E2 82 AC. DoKeyPress builds the search text from these bytes.
std::string TreeUtf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) s += char(c);
  else if (c < 0x800) s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 0x3F));
  else if (c < 0x10000) s += char(0xE0 | (c >> 12)), s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
  else
    s += char(0xF0 | (c >> 18)), s += char(0x80 | ((c >> 12) & 0x3F)), s += char(0x80 | ((c >> 6) & 0x3F)),
        s += char(0x80 | (c & 0x3F));
  return s;
}

// Compares byte by byte with case folded; an empty prefix matches every text. The casts matter
// because std::tolower is undefined for negative values, which bytes above 0x7F become where char
// is signed.
bool TreeTextStartsWith(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// Sets the pixels whose x and y add up to an even number. The vertical version uses the same rule,
// so the dots of two crossing lines fall on one grid. The end x2 is not drawn.
void TreeDottedHLine(gdi::Bitmap& bmp, int x1, int x2, int y, gdi::TColor c) {
  for (int x = x1; x < x2; ++x)
    if ((x + y) % 2 == 0) bmp.SetColor(x, y, c);
}
void TreeDottedVLine(gdi::Bitmap& bmp, int x, int y1, int y2, gdi::TColor c) {
  for (int y = y1; y < y2; ++y)
    if ((x + y) % 2 == 0) bmp.SetColor(x, y, c);
}

}  // namespace

// Keeps nodes deleted by event handlers alive until the outermost event returns.
struct TBaseVirtualTree::EventScope {
  TBaseVirtualTree& tree;
  explicit EventScope(TBaseVirtualTree& t) : tree(t) { ++tree.eventDepth_; }
  ~EventScope() {
    // Scopes nest when a handler calls back into the tree, and only the one that brings the depth
    // back to zero frees nodes. Until then the memory of a deleted node stays, so IsDeleted can
    // still be asked about it.
    if (--tree.eventDepth_ == 0) tree.FlushDeleted();
  }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;
};

// ---- Header ----

TVirtualTreeColumn& TVTHeader::AddColumn(std::string text, int width) {
  TVirtualTreeColumn c;
  c.Text = std::move(text);
  c.Width = width;
  // Taken before the push, so the third column gets position 2.
  c.Position = ColumnCount();
  Columns.push_back(std::move(c));
  if (tree_) tree_->Invalidate();
  return Columns.back();
}

// Turns the Position fields into column indexes from left to right. A negative Position counts as
// the column's own index, and the stable sort puts the lower index first on a tie. Positions 1, 0,
// -1 give the order 1, 0, 2.
std::vector<TColumnIndex> TVTHeader::ColumnsInOrder() const {
  std::vector<TColumnIndex> order(Columns.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = TColumnIndex(i);
  auto key = [&](TColumnIndex i) { return Columns[size_t(i)].Position < 0 ? i : Columns[size_t(i)].Position; };
  std::stable_sort(order.begin(), order.end(), [&](TColumnIndex a, TColumnIndex b) { return key(a) < key(b); });
  return order;
}

// Rewrites Position as 0, 1, 2 and so on in the present display order, which removes gaps,
// duplicates and negative values without moving a column.
void TVTHeader::FixPositions() {
  const std::vector<TColumnIndex> order = ColumnsInOrder();
  for (size_t p = 0; p < order.size(); ++p) Columns[size_t(order[p])].Position = int(p);
}

// The column is taken out before the clamp and the insert, so position is its final place in the
// row. With the order 0, 1, 2, sending column 0 to position 2 gives 1, 2, 0. Every Position is
// then renumbered from the new order.
void TVTHeader::SetColumnPosition(TColumnIndex column, int position) {
  if (column < 0 || column >= ColumnCount()) return;
  std::vector<TColumnIndex> order = ColumnsInOrder();
  order.erase(std::find(order.begin(), order.end(), column));
  position = std::clamp(position, 0, int(order.size()));
  order.insert(order.begin() + position, column);
  for (size_t p = 0; p < order.size(); ++p) Columns[size_t(order[p])].Position = int(p);
  if (tree_) tree_->Invalidate();
}

// Both lists are written by column index, not by display order, so entry i belongs to column i. A
// display order of 2, 0, 1 is saved as the positions 1, 2, 0.
TVTColumnLayout TVTHeader::SaveLayout() const {
  TVTColumnLayout l;
  std::vector<std::string> widths, positions;
  const std::vector<TColumnIndex> order = ColumnsInOrder();
  std::vector<int> pos(Columns.size());
  for (size_t p = 0; p < order.size(); ++p) pos[size_t(order[p])] = int(p);
  for (size_t i = 0; i < Columns.size(); ++i) {
    widths.push_back(std::to_string(Columns[i].Width));
    positions.push_back(std::to_string(pos[i]));
  }
  l.Columns = rtl::ToCommaText(widths);
  l.ColOrder = rtl::ToCommaText(positions);
  l.SortColumn = SortColumn;
  l.SortDirection = int(SortDirection);
  return l;
}

// Applies each saved value on its own: an entry that does not parse, lies out of range or has no
// column is logged and skipped, and the others still take effect. Widths are written straight into
// the columns, so it is EndUpdate that has the tree redrawn for them.
void TVTHeader::LoadLayout(const TVTColumnLayout& layout) {
  if (tree_) tree_->BeginUpdate();
  const std::vector<std::string> widths = layout.Columns.empty() ? std::vector<std::string>{} : rtl::ParseCommaText(layout.Columns);
  for (size_t i = 0; i < widths.size(); ++i) {
    int32_t w = 0;
    if (i >= Columns.size()) {
      LogTree("layout: width " + std::to_string(i) + " names no column, skipped");
    } else if (!rtl::TryStrToInt(widths[i], w) || w < 0) {
      LogTree("layout: width \"" + widths[i] + "\" of column " + std::to_string(i) + " skipped");
    } else {
      Columns[i].Width = w;
    }
  }
  const std::vector<std::string> positions =
      layout.ColOrder.empty() ? std::vector<std::string>{} : rtl::ParseCommaText(layout.ColOrder);
  // Columns are placed from the last to the first, each on the order the one before left. From the
  // order 0, 1, 2 with the list 2,0,1: column 2 to place 1 gives 0, 2, 1; column 1 to place 0
  // gives 1, 0, 2; column 0 to place 2 gives 1, 2, 0.
  for (size_t k = positions.size(); k-- > 0;) {
    int32_t p = 0;
    if (k >= Columns.size()) {
      LogTree("layout: position " + std::to_string(k) + " names no column, skipped");
    } else if (!rtl::TryStrToInt(positions[k], p) || p < 0 || p >= ColumnCount()) {
      LogTree("layout: position \"" + positions[k] + "\" of column " + std::to_string(k) + " skipped");
    } else {
      SetColumnPosition(TColumnIndex(k), p);
    }
  }
  // NoColumn is accepted as well, so a layout saved without a sort column loads without a log
  // line.
  if (layout.SortColumn >= NoColumn && layout.SortColumn < ColumnCount()) SortColumn = layout.SortColumn;
  else LogTree("layout: sort column " + std::to_string(layout.SortColumn) + " skipped");
  if (layout.SortDirection == 0 || layout.SortDirection == 1) SortDirection = TSortDirection(layout.SortDirection);
  else LogTree("layout: sort direction " + std::to_string(layout.SortDirection) + " skipped");
  if (tree_) tree_->EndUpdate();
}

// ---- Edit links ----

TStringEditLink::~TStringEditLink() { delete edit_; }

// Builds the editor hidden and already filled, so EditNode can place it with SetBounds before
// BeginEdit shows it. Enter and leaving the control commit through EndEditNode, Escape drops the
// text through CancelEditNode. The handlers capture this link, so it has to live as long as they
// can run.
bool TStringEditLink::PrepareEdit(TBaseVirtualTree& tree, PVirtualNode node, TColumnIndex column) {
  tree_ = &tree;
  edit_ = tree.Create<TTreeEdit>();
  edit_->Visible = false;
  edit_->SetParent(&tree);
  edit_->Text = tree.NodeText(node, column);
  edit_->OnKeyDown = [this](win::WORD& key, TShiftState) {
    if (key == win::VK_RETURN) {
      // Zero marks the key as used up, the same sign the tree's own DoKeyDown checks for.
      key = 0;
      tree_->EndEditNode();
    } else if (key == win::VK_ESCAPE) {
      key = 0;
      tree_->CancelEditNode();
    }
  };
  edit_->OnExit = [this] { tree_->EndEditNode(); };
  return true;
}

void TStringEditLink::SetBounds(const gdi::TRect& r) { edit_->SetBounds(r.Left, r.Top, r.Width(), r.Height()); }

bool TStringEditLink::BeginEdit() {
  edit_->Show();
  edit_->SetFocus();
  edit_->SelectAll();
  return true;
}

std::string TStringEditLink::Text() const { return edit_ ? edit_->Text : std::string(); }

void TStringEditLink::Hide() {
  if (!edit_) return;
  // Cut off before the control is hidden: losing the focus must not call EndEditNode from within
  // the code that is already ending the edit.
  edit_->OnExit = nullptr;
  edit_->OnKeyDown = nullptr;
  edit_->Hide();
}

TComboEditLink::~TComboEditLink() { delete combo_; }

bool TComboEditLink::PrepareEdit(TBaseVirtualTree& tree, PVirtualNode node, TColumnIndex column) {
  tree_ = &tree;
  combo_ = tree.Create<TTreeCombo>();
  combo_->Visible = false;
  combo_->Style = TComboBoxStyle::csDropDownList;
  combo_->SetParent(&tree);
  rtl::TStringList items;
  for (const std::string& s : Items) items.Add(s);
  combo_->SetItems(std::move(items));
  const std::string current = tree.NodeText(node, column);
  const auto it = std::find(Items.begin(), Items.end(), current);
  // A cell text that is not among Items starts on the first item; with no items at all the index
  // is -1.
  combo_->SetItemIndex(it == Items.end() ? (Items.empty() ? -1 : 0) : int(it - Items.begin()));
  combo_->OnKeyDown = [this](win::WORD& key, TShiftState) {
    // While the list is open, Enter and Escape are left to the combo box. Only with the list
    // closed do they end the edit.
    if (combo_->DroppedDown()) return;
    if (key == win::VK_RETURN) {
      key = 0;
      tree_->EndEditNode();
    } else if (key == win::VK_ESCAPE) {
      key = 0;
      tree_->CancelEditNode();
    }
  };
  combo_->OnExit = [this] { tree_->EndEditNode(); };
  return true;
}

void TComboEditLink::SetBounds(const gdi::TRect& r) {
  // A row lower than 20 pixels still gets a box of 20, which then reaches below its cell.
  combo_->SetBounds(r.Left, r.Top, r.Width(), std::max(r.Height(), 20));
}

bool TComboEditLink::BeginEdit() {
  combo_->Show();
  combo_->SetFocus();
  return true;
}

std::string TComboEditLink::Text() const {
  if (!combo_) return {};
  const int i = combo_->ItemIndex();
  // Answers from Items by index, so the result is the entry as the program supplied it. The
  // combo's own text is used only when the index falls outside Items.
  return i >= 0 && i < int(Items.size()) ? Items[size_t(i)] : combo_->Text;
}

void TComboEditLink::Hide() {
  if (!combo_) return;
  combo_->OnExit = nullptr;
  combo_->OnKeyDown = nullptr;
  combo_->SetDroppedDown(false);
  combo_->Hide();
}

// ---- Nodes ----

TBaseVirtualTree::TBaseVirtualTree(TComponent* owner) : TCustomControl(owner) {
  TabStop = true;
  ClickOnMouseUp = false;
  Color = clWindow;
  Width = 200;
  Height = 150;
  Header.tree_ = this;
  root_ = new TVirtualNode;
  // The root is a hidden parent of the top-level nodes. Marked as expanded and visible, it passes
  // for an open branch; marked as initialised, with its children too, it never triggers OnInitNode
  // or OnInitChildren. Top-level nodes therefore have to be added by the program.
  root_->States = vsInitialized | vsExpanded | vsVisible | vsHasChildren | vsChildrenInitialized;
  editTimer_ = Create<TTimer>();
  editTimer_->SetEnabled(false);
  editTimer_->OnTimer = [this] {
    // Stopped first, so one click gives one attempt. The edit opens only if the candidate is still
    // the focused node and no editor has opened meanwhile.
    StopEditTimer();
    PVirtualNode node = editCandidate_;
    editCandidate_ = nullptr;
    if (node && node == focused_ && !IsEditing()) EditNode(node, focusedColumn_);
  };
  // Drops from the form's drag machinery arrive here and go on as node events.
  TControl::OnDragOver = [this](TControl* source, int x, int y, TDragState state, bool& accept) {
    TDropMode mode = TDropMode::dmNowhere;
    EventScope scope(*this);
    // A leaving drag clears the target, so the repaint below removes the frame PaintNode draws
    // around it.
    dropTarget_ = state == TDragState::dsDragLeave ? nullptr : GetNodeAt(x, y, &mode);
    dropMode_ = mode;
    // A drop is refused unless the handler accepts it, and an effect of DROPEFFECT_NONE overrules
    // an accept.
    accept = false;
    if (OnDragOver) {
      int effect = DROPEFFECT_MOVE;
      OnDragOver(source, 0, state, {x, y}, mode, effect, accept);
      if (effect == DROPEFFECT_NONE) accept = false;
    }
    Invalidate();
  };
  TControl::OnDragDrop = [this](TControl* source, int x, int y) {
    TDropMode mode = TDropMode::dmNowhere;
    EventScope scope(*this);
    // Worked out again from the drop point instead of reusing the node of the last drag-over. It
    // stays set while the handler runs and is cleared afterwards, so the frame goes with the next
    // paint.
    dropTarget_ = GetNodeAt(x, y, &mode);
    dropMode_ = mode;
    if (OnDragDrop) {
      int effect = DROPEFFECT_MOVE;
      OnDragDrop(source, 0, {x, y}, effect, mode);
    }
    dropTarget_ = nullptr;
    Invalidate();
  };
}

TBaseVirtualTree::~TBaseVirtualTree() {
  if (editLink_) editLink_->Hide();  // its handlers must not reach a tree going away
  editLink_.reset();
  retired_.clear();
  // Held above zero so that a scope opened by an OnFreeNode handler cannot reach zero and start
  // FlushDeleted in the middle of this walk.
  ++eventDepth_;
  FreeSubtree(root_);
  --eventDepth_;
  for (PVirtualNode n : deleted_) FreeSubtree(n);
  deleted_.clear();
  FreeNode(root_);
}

void TBaseVirtualTree::RefuseType(size_t size) {
  LogTree("node data of " + std::to_string(size) + " bytes refused: not the tree's node data size");
}

bool TBaseVirtualTree::SetNodeDataSize(int size) {
  // Each node carries its data in the same slot, so the size is fixed while nodes exist, including
  // deleted ones still waiting to be freed. Setting the same size again is allowed at any time.
  if (size < 0 || (size_t(size) != dataSize_ && (totalCount_ > 0 || !deleted_.empty()))) {
    LogTree("node data size can only change while the tree is empty");
    return false;
  }
  if (size_t(size) != dataSize_) {
    // The chunks were cut for the old size.
    chunks_.clear();
    // The free list runs through the chunks just released, so it must be dropped with them.
    freeList_ = nullptr;
  }
  dataSize_ = size_t(size);
  return true;
}

PVirtualNode TBaseVirtualTree::MakeNode() {
  // Nodes come from chunks of the tree's own: no allocation per node, and
  // neighbours in the tree sit near each other in memory.
  const size_t size = (DataOffset() + dataSize_ + 15) / 16 * 16;
  if (!freeList_) {
    constexpr size_t kPerChunk = 512;
    chunks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size * kPerChunk]));
    std::byte* base = chunks_.back().get();
    // A free slot stores the pointer to the next free one in its own first bytes. Threading the
    // chunk from its end leaves the lowest address at the head, so new nodes are handed out in
    // rising order.
    for (size_t i = kPerChunk; i-- > 0;) {
      void** slot = reinterpret_cast<void**>(base + i * size);
      *slot = freeList_;
      freeList_ = slot;
    }
  }
  void* p = freeList_;
  freeList_ = *static_cast<void**>(p);
  auto* n = ::new (p) TVirtualNode;
  // Slots are reused and still hold old bytes, so the data area is cleared for each new node.
  if (dataSize_) std::memset(static_cast<char*>(p) + DataOffset(), 0, dataSize_);
  return n;
}

void TBaseVirtualTree::FreeNode(PVirtualNode node) {
  // The root was made with plain new, not cut from a chunk, so it must never enter the free list.
  if (node == root_) {
    delete node;
    return;
  }
  // Only the node's own destructor runs here; its data area gets no destructor call. OnFreeNode,
  // fired by FreeSubtree just before, is the place to release what the data refers to.
  node->~TVirtualNode();
  void** slot = reinterpret_cast<void**>(node);
  *slot = freeList_;
  freeList_ = slot;
}

void TBaseVirtualTree::FreeSubtree(PVirtualNode node) {
  // Children first, each taken off the front before it goes, so a handler
  // that deletes other nodes never leaves this walk holding a freed one.
  while (PVirtualNode c = node->FirstChild) {
    node->FirstChild = c->NextSibling;
    if (c->NextSibling) c->NextSibling->PrevSibling = nullptr;
    else node->LastChild = nullptr;
    --node->ChildCount;
    c->Parent = c->NextSibling = nullptr;
    // Children of a detached branch are marked before the recursion, so IsDeleted holds for them
    // by the time handlers run. The root itself is passed over below, which lets Clear and the
    // destructor empty the tree with the same walk.
    c->States |= vsDeleted;
    FreeSubtree(c);
  }
  if (node != root_) {
    if (OnFreeNode) OnFreeNode(node);
    FreeNode(node);
  }
}

void TBaseVirtualTree::FlushDeleted() {
  // The raised depth keeps scopes opened by OnFreeNode handlers from entering this method again.
  // Nodes those handlers delete are added to deleted_, and the loop picks them up because it tests
  // the list afresh each time.
  ++eventDepth_;
  while (!deleted_.empty()) {
    PVirtualNode n = deleted_.back();
    deleted_.pop_back();
    FreeSubtree(n);
  }
  --eventDepth_;
}

// Numbers the siblings from this one to the end. The first number is taken from PrevSibling, so
// the links must be right before the call.
void TBaseVirtualTree::Renumber(PVirtualNode from) {
  for (PVirtualNode n = from; n; n = n->NextSibling) n->Index = n->PrevSibling ? n->PrevSibling->Index + 1 : 0;
}

// Reduces the insert modes to a parent and the sibling to go in front of; no such sibling means
// the end of the list. Inserting after the last child thus becomes an append. The caller has to
// rule out amNoWhere and a before or after at the root, which has no parent.
void TBaseVirtualTree::Link(PVirtualNode node, PVirtualNode target, TVTNodeAttachMode mode) {
  PVirtualNode parent = mode == TVTNodeAttachMode::amInsertBefore || mode == TVTNodeAttachMode::amInsertAfter
                            ? target->Parent
                            : target;
  PVirtualNode before = nullptr;  // the sibling the node goes in front of; null: at the end
  switch (mode) {
    case TVTNodeAttachMode::amInsertBefore: before = target; break;
    case TVTNodeAttachMode::amInsertAfter: before = target->NextSibling; break;
    case TVTNodeAttachMode::amAddChildFirst: before = parent->FirstChild; break;
    default: before = nullptr; break;
  }
  node->Parent = parent;
  node->NextSibling = before;
  node->PrevSibling = before ? before->PrevSibling : parent->LastChild;
  if (node->PrevSibling) node->PrevSibling->NextSibling = node;
  else parent->FirstChild = node;
  if (before) before->PrevSibling = node;
  else parent->LastChild = node;
  ++parent->ChildCount;
  // Real children settle the question, so InitChildren will not ask OnInitChildren for this parent
  // any more.
  parent->States |= vsHasChildren | vsChildrenInitialized;
  // Only an insert in front of others shifts indexes. An append needs just its own number, which
  // keeps building long lists cheap.
  if (before) Renumber(node);
  else node->Index = node->PrevSibling ? node->PrevSibling->Index + 1 : 0;
}

// Takes the node out of its parent's list with its own subtree still attached. Index, parent and
// sibling links are only valid again after Link.
void TBaseVirtualTree::Unlink(PVirtualNode node) {
  PVirtualNode parent = node->Parent;
  PVirtualNode next = node->NextSibling;
  if (node->PrevSibling) node->PrevSibling->NextSibling = next;
  else parent->FirstChild = next;
  if (next) next->PrevSibling = node->PrevSibling;
  else parent->LastChild = node->PrevSibling;
  --parent->ChildCount;
  if (next) Renumber(next);
  // A parent that lost its last child cannot stay expanded, or it would show as open once children
  // are added later. The root keeps its flag because it always counts as open.
  if (parent->ChildCount == 0 && parent != root_) parent->States &= uint16_t(~vsExpanded);
  node->Parent = node->PrevSibling = node->NextSibling = nullptr;
}

PVirtualNode TBaseVirtualTree::AddChild(PVirtualNode parent) {
  // A null parent means the root, here and in the other methods that take a parent node.
  if (!parent) parent = root_;
  if (IsDeleted(parent)) return nullptr;
  PVirtualNode n = MakeNode();
  Link(n, parent, TVTNodeAttachMode::amAddChildLast);
  ++totalCount_;
  Changed();
  return n;
}

PVirtualNode TBaseVirtualTree::InsertNode(PVirtualNode target, TVTNodeAttachMode mode) {
  if (mode == TVTNodeAttachMode::amNoWhere) return nullptr;
  // Without a target there is no sibling to stand beside, so before and after become first and
  // last child of the root.
  if (!target) {
    target = root_;
    if (mode == TVTNodeAttachMode::amInsertBefore) mode = TVTNodeAttachMode::amAddChildFirst;
    else if (mode == TVTNodeAttachMode::amInsertAfter) mode = TVTNodeAttachMode::amAddChildLast;
  }
  if (IsDeleted(target)) return nullptr;
  PVirtualNode n = MakeNode();
  Link(n, target, mode);
  ++totalCount_;
  Changed();
  return n;
}

// Grows or shrinks the child list at its end, so the remaining nodes keep their indexes. From 5 to
// 3, the nodes with index 4 and 3 go, each with its own delete events. New nodes are only linked
// in; OnInitNode runs for them when a navigation method first reaches them.
void TBaseVirtualTree::SetChildCount(PVirtualNode node, uint32_t count) {
  if (!node) node = root_;
  if (IsDeleted(node)) return;
  while (node->ChildCount > count) DeleteNode(node->LastChild);
  while (node->ChildCount < count) {
    PVirtualNode n = MakeNode();
    Link(n, node, TVTNodeAttachMode::amAddChildLast);
    ++totalCount_;
  }
  // Set even for a count of zero, so an explicit empty list is final and OnInitChildren is not
  // asked.
  node->States |= vsChildrenInitialized;
  if (count) node->States |= vsHasChildren;
  Changed();
}

// Marks the whole subtree as deleted and clears every reference the tree keeps into it, while the
// links are still whole. It reports what was lost instead of firing events, because the tree is
// only half changed here; the callers pass the result to Forget after unlinking.
TBaseVirtualTree::Forgotten TBaseVirtualTree::ForgetSubtree(PVirtualNode node) {
  Forgotten f;
  // Walk the subtree raw (no initialisation), marking and dropping references.
  for (PVirtualNode n = node; n;) {
    n->States |= vsDeleted;
    if (n->States & vsSelected) {
      n->States &= uint16_t(~vsSelected);
      --selectedCount_;
      f.selection = true;
    }
    if (n == focused_) focused_ = nullptr, f.focus = true;
    if (n == anchor_) anchor_ = nullptr;
    if (n == searchHit_) searchHit_ = nullptr;
    if (n == dropTarget_) dropTarget_ = nullptr;
    if (n == editCandidate_) editCandidate_ = nullptr, StopEditTimer();
    // An edit on a vanishing node is dropped without OnNewText.
    if (n == editNode_) CancelEditNode();
    --totalCount_;
    // Goes down first, then to the next sibling, then up until an ancestor has one. The climb
    // stops at the starting node, so its own siblings are left alone.
    if (n->FirstChild) n = n->FirstChild;
    else {
      while (n != node && !n->NextSibling) n = n->Parent;
      n = n == node ? nullptr : n->NextSibling;
    }
  }
  return f;
}

// Runs after the nodes are out of the tree, so handlers see the final structure. Both events pass
// a null node because the old one is gone.
void TBaseVirtualTree::Forget(const Forgotten& f) {
  if (f.focus && OnFocusChanged) OnFocusChanged(nullptr, focusedColumn_);
  if (f.selection) DoChange(nullptr);
}

// The node is marked, unlinked and queued, and its memory goes when the outermost scope closes.
// Called outside any event, that is at the end of this method, so the pointer is dead when it
// returns.
void TBaseVirtualTree::DeleteNode(PVirtualNode node) {
  if (IsDeleted(node) || node == root_) return;
  EventScope scope(*this);  // handlers run by the delete may delete more
  const Forgotten f = ForgetSubtree(node);
  Unlink(node);
  deleted_.push_back(node);
  Changed();
  Forget(f);
}

void TBaseVirtualTree::DeleteChildren(PVirtualNode node) {
  if (!node) node = root_;
  if (IsDeleted(node)) return;
  EventScope scope(*this);
  // Collected over all children, so that focus and selection each give one event for the whole
  // call rather than one per child.
  Forgotten all;
  while (PVirtualNode c = node->LastChild) {
    const Forgotten f = ForgetSubtree(c);
    all.focus |= f.focus;
    all.selection |= f.selection;
    // Unlinking from the end keeps the others' indexes as they are.
    node->LastChild = c->PrevSibling;
    if (node->LastChild) node->LastChild->NextSibling = nullptr;
    else node->FirstChild = nullptr;
    --node->ChildCount;
    c->Parent = c->PrevSibling = nullptr;
    deleted_.push_back(c);
  }
  if (node != root_) node->States &= uint16_t(~vsExpanded);
  Changed();
  Forget(all);
}

// Has two ways to empty the tree. Inside an event it goes through DeleteChildren, which defers the
// freeing; otherwise it frees in one walk without marking and queuing each top-level branch.
// Scroll position and search text start over in both cases.
void TBaseVirtualTree::Clear() {
  CancelEditNode();
  if (eventDepth_ > 0) {
    DeleteChildren(root_);  // handles may still be looked at: the careful way
  } else {
    // Nothing outside holds a node between events: one walk frees them all.
    Forgotten f;
    f.focus = focused_ != nullptr;
    f.selection = selectedCount_ > 0;
    // Reset before the walk, so OnFreeNode handlers do not find these fields pointing at nodes
    // being freed.
    focused_ = anchor_ = searchHit_ = dropTarget_ = editCandidate_ = nullptr;
    StopEditTimer();
    selectedCount_ = 0;
    totalCount_ = 0;
    EventScope scope(*this);
    FreeSubtree(root_);
    // Set again because a handler that deletes nodes during the walk has counted down from zero.
    totalCount_ = 0;
    Changed();
    Forget(f);
  }
  offsetY_ = 0;
  searchText_.clear();
}

void TBaseVirtualTree::EndUpdate() {
  // Calls nest, and only the last EndUpdate refreshes. A call without a matching BeginUpdate is
  // ignored.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TBaseVirtualTree::Changed() {
  // -1 makes TotalHeight count again. The remembered paint row goes too, because it may have moved
  // or been deleted. This happens inside an update as well; only the repaint is held back.
  totalHeight_ = -1;
  paintFrom_ = nullptr;
  if (updateCount_ == 0) Invalidate();
}

// Moves a node with its subtree, keeping the same pointers, data, selection and total count, and
// firing no events. Returns false and leaves the tree alone when the move makes no sense.
bool TBaseVirtualTree::MoveTo(PVirtualNode node, PVirtualNode target, TVTNodeAttachMode mode) {
  if (IsDeleted(node) || node == root_ || mode == TVTNodeAttachMode::amNoWhere) return false;
  if (!target) {
    target = root_;
    if (mode == TVTNodeAttachMode::amInsertBefore) mode = TVTNodeAttachMode::amAddChildFirst;
    else if (mode == TVTNodeAttachMode::amInsertAfter) mode = TVTNodeAttachMode::amAddChildLast;
  }
  if (IsDeleted(target) || target == node) return false;
  // Climbs from the target to the root. Meeting the node on the way means it would become its own
  // descendant, which would cut the branch off as a loop.
  for (PVirtualNode p = target; p; p = p->Parent)
    if (p == node) return false;  // below itself
  if (target == root_ && (mode == TVTNodeAttachMode::amInsertBefore || mode == TVTNodeAttachMode::amInsertAfter))
    return false;
  // Unlinking comes first, because Link reads the target's neighbours. If the node directly
  // follows the target and is inserted after it, the next sibling read must not be the node
  // itself.
  Unlink(node);
  Link(node, target, mode);
  Changed();
  return true;
}

// Orders the children of one node, or of the whole branch, by OnCompareNodes. An explicit stack
// replaces recursion, so deep trees do not use up the call stack. Children are initialised before
// comparing, since the handler may need their data.
void TBaseVirtualTree::Sort(PVirtualNode node, TColumnIndex column, TSortDirection direction, bool recursive) {
  if (!node) node = root_;
  if (IsDeleted(node) || !OnCompareNodes) return;
  EventScope scope(*this);
  std::vector<PVirtualNode> stack{node};
  std::vector<PVirtualNode> kids;
  while (!stack.empty()) {
    PVirtualNode parent = stack.back();
    stack.pop_back();
    if (parent->ChildCount > 1) {
      kids.clear();
      for (PVirtualNode c = parent->FirstChild; c; c = c->NextSibling) {
        if (!(c->States & vsInitialized)) InitNode(c);
        kids.push_back(c);
      }
      const bool asc = direction == TSortDirection::sdAscending;
      auto less = [&](PVirtualNode a, PVirtualNode b) {
        int r = 0;
        OnCompareNodes(a, b, column, r);
        // Descending turns the test round instead of reversing the list, so nodes that compare
        // equal keep their order in both directions.
        return asc ? r < 0 : r > 0;
      };
      if (kids.size() <= 24) {
        // Small families (the usual case) sort in place without a merge buffer.
        for (size_t i = 1; i < kids.size(); ++i) {
          PVirtualNode v = kids[i];
          size_t j = i;
          // Insertion sort: larger entries move up one place until v fits. For 3, 1, 2 the steps
          // are 1, 3, 2 and then 1, 2, 3. The strict comparison stops at equal entries and keeps
          // the sort stable.
          for (; j > 0 && less(v, kids[j - 1]); --j) kids[j] = kids[j - 1];
          kids[j] = v;
        }
      } else {
        std::stable_sort(kids.begin(), kids.end(), less);
      }
      PVirtualNode prev = nullptr;
      uint32_t i = 0;
      for (PVirtualNode c : kids) {
        // Rebuilds links and indexes from the sorted list in one pass; the old links are not read
        // any more.
        c->PrevSibling = prev;
        c->NextSibling = nullptr;
        c->Index = i++;
        if (prev) prev->NextSibling = c;
        prev = c;
      }
      parent->FirstChild = kids.front();
      parent->LastChild = kids.back();
    }
    // Goes only into children that already have children, so sorting does not load branches that
    // were never opened.
    if (recursive)
      for (PVirtualNode c = parent->FirstChild; c; c = c->NextSibling)
        if (c->FirstChild) stack.push_back(c);
  }
  Changed();
}

// ---- Initialisation and navigation ----

void TBaseVirtualTree::InitNode(PVirtualNode node) {
  if (IsDeleted(node) || node->States & vsInitialized) return;
  // Set before the handler runs, so a handler that navigates back to this node does not start its
  // initialisation again.
  node->States |= vsInitialized;
  if (!OnInitNode) return;
  uint16_t states = 0;
  {
    EventScope scope(*this);
    // The hidden root is never shown to handlers; a top-level node gets a null parent.
    OnInitNode(node->Parent == root_ ? nullptr : node->Parent, node, states);
  }
  if (IsDeleted(node)) return;
  // Applied before the expansion below, because SetExpanded refuses a node that has no children
  // and none announced.
  if (states & vsHasChildren) node->States |= vsHasChildren;
  if (states & vsDisabled) node->States |= vsDisabled;
  // Goes through the setters, not the flags, so the children are loaded, the selection count stays
  // right and the usual events fire.
  if (states & (vsExpanded | vsInitialExpand)) SetExpanded(node, true);
  if (states & vsSelected) SetSelected(node, true);
}

// Turns an announced branch into real nodes, once. Nodes that already have children, or never
// announced any, are marked as settled without asking the handler.
void TBaseVirtualTree::InitChildren(PVirtualNode node) {
  if (IsDeleted(node) || node->States & vsChildrenInitialized) return;
  node->States |= vsChildrenInitialized;
  if (!(node->States & vsHasChildren) || node->ChildCount) return;
  uint32_t count = 0;
  if (OnInitChildren) {
    EventScope scope(*this);
    OnInitChildren(node, count);
  }
  if (IsDeleted(node)) return;
  // An answer of zero takes the announcement back, so the expand button disappears.
  if (count) SetChildCount(node, count);
  else node->States &= uint16_t(~(vsHasChildren | vsExpanded));
}

bool TBaseVirtualTree::HasChildren(PVirtualNode node) const {
  if (!node) return root_->ChildCount > 0;
  // Announced children count until they have been asked for; after that only real ones do. This
  // lets a button be drawn without loading the branch.
  return node->ChildCount > 0 || ((node->States & vsHasChildren) && !(node->States & vsChildrenInitialized));
}

void TBaseVirtualTree::SetHasChildren(PVirtualNode node, bool on) {
  if (IsDeleted(node)) return;
  if (on) node->States |= vsHasChildren;
  else if (node->ChildCount == 0) node->States &= uint16_t(~vsHasChildren);
  Changed();
}

PVirtualNode TBaseVirtualTree::GetFirstChild(PVirtualNode node) {
  if (!node) node = root_;
  if (IsDeleted(node)) return nullptr;
  InitChildren(node);
  PVirtualNode c = node->FirstChild;
  InitNode(c);
  return c;
}

PVirtualNode TBaseVirtualTree::GetLastChild(PVirtualNode node) {
  if (!node) node = root_;
  if (IsDeleted(node)) return nullptr;
  InitChildren(node);
  PVirtualNode c = node->LastChild;
  InitNode(c);
  return c;
}

PVirtualNode TBaseVirtualTree::GetNextSibling(PVirtualNode node) {
  if (IsDeleted(node) || node == root_) return nullptr;
  PVirtualNode s = node->NextSibling;
  InitNode(s);
  return s;
}

PVirtualNode TBaseVirtualTree::GetPreviousSibling(PVirtualNode node) {
  if (IsDeleted(node) || node == root_) return nullptr;
  PVirtualNode s = node->PrevSibling;
  InitNode(s);
  return s;
}

PVirtualNode TBaseVirtualTree::NodeParent(PVirtualNode node) const {
  return !node || node == root_ || node->Parent == root_ ? nullptr : node->Parent;
}

uint32_t TBaseVirtualTree::ChildCount(PVirtualNode node) {
  if (!node) node = root_;
  if (IsDeleted(node)) return 0;
  InitNode(node);
  InitChildren(node);
  return node->ChildCount;
}

int TBaseVirtualTree::NodeLevel(PVirtualNode node) const {
  int level = 0;
  for (PVirtualNode p = node; p && p != root_; p = p->Parent) ++level;
  return level;
}

PVirtualNode TBaseVirtualTree::GetFirst() { return GetFirstChild(root_); }

// Steps through the whole tree in depth-first order, whether branches are open or not. It
// initialises what it meets and asks for children, so a full walk loads every branch.
PVirtualNode TBaseVirtualTree::GetNext(PVirtualNode node) {
  if (IsDeleted(node)) return nullptr;
  InitNode(node);
  if (HasChildren(node)) {
    InitChildren(node);
    if (PVirtualNode c = node->FirstChild) {
      InitNode(c);
      return c;
    }
  }
  // With no child to enter, climbs until some ancestor, or the node itself, has a next sibling.
  for (PVirtualNode n = node; n && n != root_; n = n->Parent)
    if (n->NextSibling) {
      InitNode(n->NextSibling);
      return n->NextSibling;
    }
  return nullptr;
}

// Follows the last child down from the root, loading each level on the way, and returns the first
// node without children. An empty tree gives null.
PVirtualNode TBaseVirtualTree::GetLast() {
  PVirtualNode n = root_;
  while (true) {
    InitChildren(n);
    if (!n->LastChild) return n == root_ ? nullptr : n;
    n = n->LastChild;
    InitNode(n);
  }
}

// The reverse of GetNext: the node before is the deepest last descendant of the previous sibling,
// or the parent when there is no such sibling.
PVirtualNode TBaseVirtualTree::GetPrevious(PVirtualNode node) {
  if (IsDeleted(node) || node == root_) return nullptr;
  if (PVirtualNode s = node->PrevSibling) {
    InitNode(s);
    while (HasChildren(s)) {
      InitChildren(s);
      if (!s->LastChild) break;
      s = s->LastChild;
      InitNode(s);
    }
    return s;
  }
  return node->Parent == root_ ? nullptr : node->Parent;
}

PVirtualNode TBaseVirtualTree::GetFirstVisible() {
  for (PVirtualNode c = root_->FirstChild; c; c = c->NextSibling) {
    InitNode(c);
    if (c->States & vsVisible) return c;
  }
  return nullptr;
}

// Gives the row drawn below this one. Children are entered only when the node is expanded, and a
// hidden node is skipped with its whole branch. Each node passed is initialised first, because its
// handler may change whether it is expanded.
PVirtualNode TBaseVirtualTree::GetNextVisible(PVirtualNode node) {
  if (IsDeleted(node) || node == root_) return nullptr;
  if ((node->States & vsExpanded) && HasChildren(node)) {
    InitChildren(node);
    for (PVirtualNode c = node->FirstChild; c; c = c->NextSibling) {
      InitNode(c);
      if (c->States & vsVisible) return c;
    }
  }
  for (PVirtualNode n = node; n && n != root_; n = n->Parent)
    for (PVirtualNode s = n->NextSibling; s; s = s->NextSibling) {
      InitNode(s);
      if (s->States & vsVisible) return s;
    }
  return nullptr;
}

PVirtualNode TBaseVirtualTree::GetPreviousVisible(PVirtualNode node) {
  if (IsDeleted(node) || node == root_) return nullptr;
  PVirtualNode s = node->PrevSibling;
  while (s && (InitNode(s), !(s->States & vsVisible))) s = s->PrevSibling;
  // With no visible sibling above, the row above is the parent, except at the top level, where
  // there is none.
  if (!s) return node->Parent == root_ ? nullptr : node->Parent;
  // The last visible row below the sibling.
  while ((s->States & vsExpanded) && s->ChildCount) {
    PVirtualNode c = s->LastChild;
    while (c && (InitNode(c), !(c->States & vsVisible))) c = c->PrevSibling;
    if (!c) break;
    s = c;
  }
  return s;
}

// Finds the last visible top-level node and walks forward through its open branch until the rows
// end.
PVirtualNode TBaseVirtualTree::GetLastVisible() {
  PVirtualNode last = nullptr;
  for (PVirtualNode c = root_->LastChild; c; c = c->PrevSibling) {
    InitNode(c);
    if (c->States & vsVisible) {
      last = c;
      break;
    }
  }
  if (!last) return nullptr;
  PVirtualNode next;
  while ((next = GetNextVisible(last))) last = next;  // rare: only for End
  return last;
}

// True when the node and all its ancestors are visible and the ancestors are expanded too. It says
// nothing about scrolling: such a row may still lie outside the body.
bool TBaseVirtualTree::FullyVisible(PVirtualNode node) const {
  if (IsDeleted(node) || node == root_ || !(node->States & vsVisible)) return false;
  for (PVirtualNode p = node->Parent; p && p != root_; p = p->Parent)
    if (!(p->States & vsVisible) || !(p->States & vsExpanded)) return false;
  return true;
}

// Opening may load the children through InitChildren and is given up when there turn out to be
// none. The flag and the geometry are updated before OnExpanded or OnCollapsed, so handlers see
// the new state. When a branch closes over the focused node, the focus moves up to the closed
// node.
void TBaseVirtualTree::SetExpanded(PVirtualNode node, bool on) {
  if (IsDeleted(node) || node == root_) return;
  if (on == bool(node->States & vsExpanded)) return;
  EventScope scope(*this);
  if (on) {
    if (!HasChildren(node)) return;
    InitChildren(node);
    if (IsDeleted(node) || !node->ChildCount) return;
    node->States |= vsExpanded;
    Changed();
    if (OnExpanded) OnExpanded(node);
  } else {
    node->States &= uint16_t(~vsExpanded);
    Changed();
    // The focus does not stay on a row that went out of sight.
    for (PVirtualNode p = focused_ ? focused_->Parent : nullptr; p && p != root_; p = p->Parent)
      if (p == node) {
        SetFocusedNode(node);
        break;
      }
    if (OnCollapsed && !IsDeleted(node)) OnCollapsed(node);
  }
}

void TBaseVirtualTree::SetVisible(PVirtualNode node, bool on) {
  if (IsDeleted(node) || node == root_ || on == bool(node->States & vsVisible)) return;
  if (on) node->States |= vsVisible;
  else node->States &= uint16_t(~vsVisible);
  Changed();
}

void TBaseVirtualTree::SetDisabled(PVirtualNode node, bool on) {
  if (IsDeleted(node) || node == root_) return;
  if (on) node->States |= vsDisabled;
  else node->States &= uint16_t(~vsDisabled);
  Invalidate();
}

int TBaseVirtualTree::NodeHeight(PVirtualNode node) const {
  // A stored height of 0 stands for the default, so changing DefaultNodeHeight affects every node
  // without a height of its own.
  return node && node->NodeHeight ? node->NodeHeight : DefaultNodeHeight;
}

void TBaseVirtualTree::SetNodeHeight(PVirtualNode node, int height) {
  if (IsDeleted(node) || node == root_) return;
  // The field has 16 bits: 70000 becomes 65535, and -5 becomes 0, which returns the node to the
  // default height.
  node->NodeHeight = uint16_t(std::clamp(height, 0, 65535));
  Changed();
}

void TBaseVirtualTree::FullExpand(PVirtualNode node) {
  PVirtualNode top = node ? node : root_;
  if (IsDeleted(top)) return;
  BeginUpdate();
  std::vector<PVirtualNode> stack{top};
  while (!stack.empty()) {
    PVirtualNode n = stack.back();
    stack.pop_back();
    if (n != root_) {
      InitNode(n);
      SetExpanded(n, true);
    } else {
      InitChildren(n);
    }
    if (IsDeleted(n)) continue;
    // Pushed from last to first, so the first child comes off the stack next and the nodes open
    // from top to bottom.
    for (PVirtualNode c = n->LastChild; c; c = c->PrevSibling) stack.push_back(c);
  }
  EndUpdate();
}

// Closes parents before their children and looks only at nodes that exist, so no branch is loaded
// just to be closed.
void TBaseVirtualTree::FullCollapse(PVirtualNode node) {
  PVirtualNode top = node ? node : root_;
  if (IsDeleted(top)) return;
  BeginUpdate();
  std::vector<PVirtualNode> stack{top};
  while (!stack.empty()) {
    PVirtualNode n = stack.back();
    stack.pop_back();
    if (n != root_) SetExpanded(n, false);
    for (PVirtualNode c = n->FirstChild; c; c = c->NextSibling)
      if (c->FirstChild) stack.push_back(c);
  }
  EndUpdate();
}

// ---- Check boxes ----

void TBaseVirtualTree::SetCheckType(PVirtualNode node, TCheckType type) {
  if (IsDeleted(node) || node == root_) return;
  node->CheckType = type;
  Invalidate();
}

// Returns whether the node ends up in the wanted state. Already being there is a success without
// events; a refusal by OnChecking leaves the state as it was.
bool TBaseVirtualTree::SetCheckState(PVirtualNode node, TVTCheckState state) {
  if (IsDeleted(node) || node == root_) return false;
  if (node->CheckState == state) return true;
  EventScope scope(*this);
  bool allowed = true;
  if (OnChecking) OnChecking(node, state, allowed);
  if (!allowed || IsDeleted(node)) return false;
  node->CheckState = state;
  Invalidate();
  if (OnChecked) OnChecked(node);
  return true;
}

// ---- Selection and focus ----

void TBaseVirtualTree::DoChange(PVirtualNode node) {
  Invalidate();
  if (!OnChange) return;
  EventScope scope(*this);
  OnChange(node);
}

void TBaseVirtualTree::SetFocusedNode(PVirtualNode node) {
  // The hidden root and deleted nodes count as no focus.
  if (node == root_ || (node && IsDeleted(node))) node = nullptr;
  if (node == focused_) return;
  // Moving the focus commits an open edit, and a pending one is called off.
  if (IsEditing()) EndEditNode();
  StopEditTimer();
  focused_ = node;
  if (node) {
    // An existing anchor is kept, so a Shift range can grow from it. Callers that want a new start
    // set anchor_ themselves after this call.
    anchor_ = anchor_ && !IsDeleted(anchor_) ? anchor_ : node;
    ScrollIntoView(node);
  }
  Invalidate();
  if (OnFocusChanged) {
    EventScope scope(*this);
    OnFocusChanged(node, focusedColumn_);
  }
}

void TBaseVirtualTree::SetFocusedColumn(TColumnIndex column) {
  if (column < NoColumn || column >= Header.ColumnCount()) return;
  focusedColumn_ = column;
  Invalidate();
}

void TBaseVirtualTree::SetSelected(PVirtualNode node, bool on) {
  if (IsDeleted(node) || node == root_ || on == bool(node->States & vsSelected)) return;
  if (on && !TreeOptions.MultiSelect && selectedCount_ > 0) {
    // With single selection the old node is cleared by a raw walk without an event, so only the
    // one OnChange for the new node follows.
    for (PVirtualNode n = root_->FirstChild; n;) {
      if (n->States & vsSelected) n->States &= uint16_t(~vsSelected);
      if (n->FirstChild) n = n->FirstChild;
      else {
        while (n != root_ && !n->NextSibling) n = n->Parent;
        n = n == root_ ? nullptr : n->NextSibling;
      }
    }
    selectedCount_ = 0;
  }
  if (on) node->States |= vsSelected, ++selectedCount_;
  else node->States &= uint16_t(~vsSelected), --selectedCount_;
  DoChange(node);
}

void TBaseVirtualTree::ClearSelection() {
  if (selectedCount_ == 0) return;
  for (PVirtualNode n = root_->FirstChild; n;) {
    n->States &= uint16_t(~vsSelected);
    if (n->FirstChild) n = n->FirstChild;
    else {
      while (n != root_ && !n->NextSibling) n = n->Parent;
      n = n == root_ ? nullptr : n->NextSibling;
    }
  }
  selectedCount_ = 0;
  DoChange(nullptr);
}

// Selected nodes are found by walking the raw links in tree order. Closed branches are included,
// nothing is initialised, and the count ends the search early when nothing is selected.
PVirtualNode TBaseVirtualTree::GetFirstSelected() {
  if (!selectedCount_) return nullptr;
  PVirtualNode n = root_->FirstChild;
  return n && (n->States & vsSelected) ? n : GetNextSelected(n);
}

PVirtualNode TBaseVirtualTree::GetNextSelected(PVirtualNode n) {
  if (IsDeleted(n)) return nullptr;
  while (n) {
    if (n->FirstChild) n = n->FirstChild;
    else {
      while (n != root_ && !n->NextSibling) n = n->Parent;
      n = n == root_ ? nullptr : n->NextSibling;
    }
    if (n && (n->States & vsSelected)) return n;
  }
  return nullptr;
}

std::vector<PVirtualNode> TBaseVirtualTree::GetSelectedNodes() {
  std::vector<PVirtualNode> out;
  for (PVirtualNode n = GetFirstSelected(); n; n = GetNextSelected(n)) out.push_back(n);
  return out;
}

// Replaces the selection by all visible rows between the anchor and the given node. An anchor that
// is missing or inside a closed branch is replaced by the node itself.
void TBaseVirtualTree::RangeSelect(PVirtualNode to) {
  PVirtualNode from = anchor_ && FullyVisible(anchor_) ? anchor_ : to;
  // Which comes first in visible order.
  int a = -1, b = -1, i = 0;
  // Numbers the rows until both ends are found. With the anchor on row 3 and the target on row 1,
  // the ends are swapped and rows 1 to 3 are selected.
  for (PVirtualNode n = GetFirstVisible(); n && (a < 0 || b < 0); n = GetNextVisible(n), ++i) {
    if (n == from) a = i;
    if (n == to) b = i;
  }
  if (a > b) std::swap(from, to);
  for (PVirtualNode n = root_->FirstChild; n;) {
    n->States &= uint16_t(~vsSelected);
    if (n->FirstChild) n = n->FirstChild;
    else {
      while (n != root_ && !n->NextSibling) n = n->Parent;
      n = n == root_ ? nullptr : n->NextSibling;
    }
  }
  selectedCount_ = 0;
  for (PVirtualNode n = from; n; n = GetNextVisible(n)) {
    n->States |= vsSelected;
    ++selectedCount_;
    if (n == to) break;
  }
  // OnChange names the node only when exactly one is selected; null stands for a larger change.
  DoChange(selectedCount_ == 1 ? from : nullptr);
}

// ---- Geometry ----

gdi::TRect TBaseVirtualTree::Inner() const {
  // Must agree with the rectangle DrawEdge leaves in Paint, or header and rows would not line up
  // with the border.
  const int b = BorderStyleSingle ? 2 : 0;
  return gdi::Rect(b, b, Width - b, Height - b);
}

gdi::TRect TBaseVirtualTree::Body() const {
  const gdi::TRect in = Inner();
  // The cast is needed because asking for the scroll bar may measure the tree, which initialises
  // nodes and fills the height cache.
  const int right = const_cast<TBaseVirtualTree*>(this)->HasScrollBar() ? in.Right - ScrollBarSize : in.Right;
  return gdi::Rect(in.Left, in.Top + HeaderHeight(), right, in.Bottom);
}

// Adds up all visible rows once and keeps the sum until Changed drops it. The first call after a
// change initialises each visible row, on screen or not.
int TBaseVirtualTree::TotalHeight() {
  if (totalHeight_ >= 0) return totalHeight_;
  int h = 0;
  for (PVirtualNode n = GetFirstVisible(); n; n = GetNextVisible(n)) h += NodeHeight(n);
  totalHeight_ = h;
  return h;
}

bool TBaseVirtualTree::HasScrollBar() {
  const gdi::TRect in = Inner();
  // Measured from Inner, not Body: Body asks this method for its width and would call back
  // endlessly.
  return TotalHeight() > in.Height() - HeaderHeight();
}

void TBaseVirtualTree::SetOffsetY(int y) {
  const gdi::TRect body = Body();
  // The last row may touch the bottom but not leave it: 500 pixels of rows in a body of 200 allow
  // offsets from 0 to 300.
  y = std::clamp(y, 0, std::max(0, TotalHeight() - body.Height()));
  if (y == offsetY_) return;
  offsetY_ = y;
  // The editor was placed at a fixed rectangle and does not follow the rows, so scrolling commits
  // it.
  if (IsEditing()) EndEditNode();
  Invalidate();
}

// Returns the distance from the top of the first row, before scrolling, or -1 for a node without a
// row. The time grows with the number of rows above it.
int TBaseVirtualTree::NodeTop(PVirtualNode node) {
  if (!FullyVisible(node)) return -1;
  int y = 0;
  for (PVirtualNode n = GetFirstVisible(); n; n = GetNextVisible(n)) {
    if (n == node) return y;
    y += NodeHeight(n);
  }
  return -1;
}

void TBaseVirtualTree::ScrollIntoView(PVirtualNode node) {
  const int top = NodeTop(node);
  if (top < 0) return;
  const int h = Body().Height();
  // Scrolls just as far as needed. A row above the view comes to the top; one below comes to the
  // bottom: with 100 pixels of body, a 20 pixel row at 90 gives the offset 90 + 20 - 100 = 10.
  if (top < offsetY_) SetOffsetY(top);
  else if (top + NodeHeight(node) > offsetY_ + h) SetOffsetY(top + NodeHeight(node) - h);
}

PVirtualNode TBaseVirtualTree::GetNodeAt(int x, int y) { return GetNodeAt(x, y, nullptr); }

PVirtualNode TBaseVirtualTree::GetNodeAt(int x, int y, TDropMode* mode) {
  if (mode) *mode = TDropMode::dmNowhere;
  const gdi::TRect body = Body();
  if (y < body.Top || y >= body.Bottom || x < body.Left || x >= body.Right) return nullptr;
  const int ty = y - body.Top + offsetY_;
  int top = 0;
  for (PVirtualNode n = GetFirstVisible(); n; n = GetNextVisible(n)) {
    const int h = NodeHeight(n);
    if (ty < top + h) {
      if (mode) {
        // The row is split into quarters for dropping: in a row of 20 pixels, 0 to 4 means above,
        // 5 to 14 on the node and 15 to 19 below.
        const int in = ty - top;
        *mode = in < h / 4 ? TDropMode::dmAbove : in >= h - h / 4 ? TDropMode::dmBelow : TDropMode::dmOnNode;
      }
      return n;
    }
    top += h;
  }
  return nullptr;
}

TColumnIndex TBaseVirtualTree::MainColumn() const {
  if (Header.Columns.empty()) return NoColumn;
  // A stored main column beyond the last one falls back to the last, so the tree always has a
  // column to draw its structure in.
  return std::clamp(Header.MainColumn, 0, Header.ColumnCount() - 1);
}

int TBaseVirtualTree::ColumnLeft(TColumnIndex column) const {
  int x = Inner().Left;
  for (TColumnIndex c : Header.ColumnsInOrder()) {
    if (c == column) return x;
    if (Header.Columns[size_t(c)].Visible) x += Header.Columns[size_t(c)].Width;
  }
  return x;
}

int TBaseVirtualTree::ColumnWidth(TColumnIndex column) const {
  // Without columns, or for NoColumn, the one cell fills the whole body. A hidden column has width
  // 0 and so takes part in no hit test.
  if (column < 0 || column >= Header.ColumnCount()) return Body().Width();
  return Header.Columns[size_t(column)].Visible ? Header.Columns[size_t(column)].Width : 0;
}

TColumnIndex TBaseVirtualTree::ColumnAt(int x) const {
  if (Header.Columns.empty()) return NoColumn;
  int left = Inner().Left;
  for (TColumnIndex c : Header.ColumnsInOrder()) {
    const int w = ColumnWidth(c);
    if (x >= left && x < left + w) return c;
    left += w;
  }
  return NoColumn;
}

int TBaseVirtualTree::ContentLeft(PVirtualNode node) const {
  if (TreeOptions.ReportMode) return 0;
  // Each level takes one slot of Indent pixels, and ShowRoot adds one in front. A node two levels
  // below a top-level one has level 3 and thus gets 3 slots with ShowRoot and 2 without.
  const int slots = NodeLevel(node) - 1 + (TreeOptions.ShowRoot ? 1 : 0);
  return slots * Indent;
}

// Walks x from left to right past each part of the cell and notes where it starts. PaintCell and
// DoMouseDown both use the result, so what is drawn and what reacts to a click stay together. A
// part that is absent keeps its default and takes no room.
TBaseVirtualTree::CellLayout TBaseVirtualTree::LayoutCell(PVirtualNode node, TColumnIndex column, int cellLeft) {
  CellLayout l;
  int x = cellLeft;
  if (column == MainColumn()) {
    x += ContentLeft(node);
    // The button sits in the last indent slot, directly before the content. A node without such a
    // slot, as at the top level without ShowRoot, gets no button.
    if (x > cellLeft && TreeOptions.ShowButtons && HasChildren(node)) l.button = x - Indent;
    x += Margin;
    if (TreeOptions.CheckSupport && node->CheckType != TCheckType::ctNone) {
      l.check = x;
      x += CheckSize + 3;
    }
    if (StateImages && OnGetImageIndex) {
      bool ghosted = false;
      OnGetImageIndex(node, TVTImageKind::ikState, column, ghosted, l.stateIndex);
      if (l.stateIndex >= 0) {
        l.stateImage = x;
        x += StateImages->Width + 2;
      }
    }
  } else {
    x += Margin;
  }
  if (Images && OnGetImageIndex) {
    bool ghosted = false;
    OnGetImageIndex(node, TVTImageKind::ikNormal, column, ghosted, l.imageIndex);
    l.ghosted = ghosted;
    if (l.imageIndex >= 0) {
      l.image = x;
      x += Images->Width + 2;
    }
  }
  l.text = x;
  return l;
}

gdi::TRect TBaseVirtualTree::GetDisplayRect(PVirtualNode node, TColumnIndex column) {
  const int top = NodeTop(node);
  if (top < 0) return {};
  const gdi::TRect body = Body();
  const int y = body.Top + top - offsetY_;
  // Gives the whole row when no particular column is meant.
  if (column == NoColumn || column >= Header.ColumnCount()) return gdi::Rect(body.Left, y, body.Right, y + NodeHeight(node));
  const int left = ColumnLeft(column);
  return gdi::Rect(left, y, left + ColumnWidth(column), y + NodeHeight(node));
}

std::string TBaseVirtualTree::NodeText(PVirtualNode node, TColumnIndex column) {
  std::string text;
  if (IsDeleted(node) || node == root_ || !OnGetText) return text;
  InitNode(node);
  EventScope scope(*this);
  OnGetText(node, column, TVSTTextType::ttNormal, text);
  return text;
}

// ---- Painting ----

void TBaseVirtualTree::PaintHeader(gdi::Bitmap& bmp, const gdi::TRect& in) {
  const int hh = HeaderHeight();
  int x = in.Left;
  for (TColumnIndex c : Header.ColumnsInOrder()) {
    const TVirtualTreeColumn& col = Header.Columns[size_t(c)];
    if (!col.Visible) continue;
    // Clipped to the inner area, so a column that runs past the right edge is cut off and one
    // fully outside is skipped.
    const gdi::TRect h = gdi::IntersectRect(gdi::Rect(x, in.Top, x + col.Width, in.Top + hh), in);
    if (!h.IsEmpty()) {
      const bool pressed = headerTrack_ == HeaderTrack::Press && headerColumn_ == c;
      DrawButtonFace(bmp, h, pressed, false);
      int right = h.Right - 4;
      if (Header.ShowSortGlyphs && Header.SortColumn == c) {
        DrawArrow(bmp, gdi::Rect(h.Right - 14, h.Top, h.Right - 4, h.Bottom),
                  Header.SortDirection == TSortDirection::sdAscending ? TArrow::Up : TArrow::Down, clBtnShadow);
        // Keeps the title clear of the arrow: with a right edge at 100, the arrow takes 86 to 96
        // and the text ends at 84.
        right -= 12;
      }
      DrawTextIn(bmp, gdi::Rect(h.Left + 4, h.Top, right, h.Bottom), col.Text, Font,
                 {col.Alignment, TVAlign::Center, false, false, true}, IsEnabled());
    }
    x += col.Width;
  }
  if (x < in.Right) DrawButtonFace(bmp, gdi::Rect(x, in.Top, in.Right, in.Top + hh), false, false);
}

void TBaseVirtualTree::PaintCell(gdi::TCanvas& canvas, PVirtualNode node, TColumnIndex column, const gdi::TRect& cell,
                                 bool selected) {
  gdi::Bitmap& bmp = canvas.Target();
  const CellLayout l = LayoutCell(node, column, cell.Left);
  const bool enabled = IsEnabled() && !(node->States & vsDisabled);
  const bool active = Focused();
  if (l.button >= 0) {
    const int cx = l.button + Indent / 2, cy = (cell.Top + cell.Bottom) / 2;
    // Nine pixels square with cx, cy in the middle, as the right and bottom edges are exclusive.
    // The horizontal bar alone reads as minus; a closed node gets the vertical bar as well and
    // reads as plus.
    const gdi::TRect box = gdi::Rect(cx - 4, cy - 4, cx + 5, cy + 5);
    bmp.FillRect(box, clWindow);
    FrameRect(bmp, box, clBtnShadow);
    HLine(bmp, cx - 2, cx + 3, cy, clWindowText);
    if (!Expanded(node)) VLine(bmp, cx, cy - 2, cy + 3, clWindowText);
  }
  if (l.check >= 0) {
    const TCheckState st = node->CheckState == TVTCheckState::csCheckedNormal ? TCheckState::Checked
                           : node->CheckState == TVTCheckState::csMixedNormal ? TCheckState::Grayed
                                                                               : TCheckState::Unchecked;
    DrawCheckBox(bmp, l.check, cell.Top + (cell.Height() - CheckSize) / 2, st, enabled);
  }
  if (l.stateImage >= 0)
    StateImages->Draw(bmp, l.stateImage, cell.Top + (cell.Height() - StateImages->Height) / 2, l.stateIndex, enabled);
  if (l.image >= 0)
    Images->Draw(bmp, l.image, cell.Top + (cell.Height() - Images->Height) / 2, l.imageIndex, enabled && !l.ghosted);
  std::string text;
  // Asked directly instead of through NodeText: the row walk has already initialised the node, and
  // Paint holds the scope.
  if (OnGetText) OnGetText(node, column, TVSTTextType::ttNormal, text);
  if (IsDeleted(node)) return;
  canvas.Font = Font;
  canvas.Font.Color = enabled ? Font.Color : Colors.DisabledColor;
  const bool highlight = selected && (TreeOptions.FullRowSelect || column == MainColumn());
  if (highlight) canvas.Font.Color = active ? Colors.FocusedSelectionTextColor : Colors.UnfocusedSelectionTextColor;
  // Runs after the colours are set, so the handler has the last word on the font, and before the
  // highlight is measured, so the bar fits the font it chose.
  if (OnPaintText) OnPaintText(canvas, node, column, TVSTTextType::ttNormal);
  const int right = cell.Right - Margin;
  if (highlight && !TreeOptions.FullRowSelect) {
    const int tw = gdi::TextExtent(canvas.Font, text).cx;
    bmp.FillRect(gdi::Rect(l.text - 1, cell.Top, std::min(right, l.text + tw + 2), cell.Bottom),
                 active ? Colors.FocusedSelectionColor : Colors.UnfocusedSelectionColor);
  }
  if (l.text < right && !text.empty()) {
    const THAlign align = column >= 0 && column < Header.ColumnCount() ? Header.Columns[size_t(column)].Alignment : THAlign::Left;
    DrawTextIn(bmp, gdi::Rect(l.text, cell.Top, right, cell.Bottom), text, canvas.Font,
               {align, TVAlign::Center, false, false, true});
  }
}

void TBaseVirtualTree::PaintNode(gdi::TCanvas& canvas, PVirtualNode node, const gdi::TRect& r, int bodyLeft) {
  gdi::Bitmap& bmp = canvas.Target();
  // With HideSelection the selected rows look plain while the tree is not focused; the selection
  // itself stays.
  const bool selected = (node->States & vsSelected) && !(TreeOptions.HideSelection && !Focused());
  gdi::TColor color = Color;
  TItemEraseAction action = TItemEraseAction::eaDefault;
  if (OnBeforeItemErase) OnBeforeItemErase(canvas, node, r, color, action);
  // eaNone leaves the background as the handler painted it; any other action fills the row.
  if (action != TItemEraseAction::eaNone) bmp.FillRect(r, action == TItemEraseAction::eaColor ? color : Color);
  if (selected && TreeOptions.FullRowSelect)
    bmp.FillRect(r, Focused() ? Colors.FocusedSelectionColor : Colors.UnfocusedSelectionColor);
  // Tree lines: the node's own joint and the lines of ancestors with siblings below.
  if (TreeOptions.ShowTreeLines && !TreeOptions.ReportMode) {
    // The row bitmap starts at the left edge of the body, so client positions from ColumnLeft are
    // shifted by bodyLeft throughout this method.
    const int mainLeft = (Header.Columns.empty() ? bodyLeft : ColumnLeft(MainColumn())) - bodyLeft;
    const int content = mainLeft + ContentLeft(node);
    if (content > mainLeft) {
      // The line runs through the middle of the node's last slot: with Indent 18 and two slots,
      // content is 36 and cx is 36 - 18 + 9 = 27.
      const int cx = content - Indent + Indent / 2, cy = (r.Top + r.Bottom) / 2;
      const bool first = node->Parent == root_ && !node->PrevSibling;
      // The very first row has nothing above it, so its line begins in the middle. A last sibling
      // ends its line there; the others run on to the next row.
      TreeDottedVLine(bmp, cx, first ? cy : r.Top, node->NextSibling ? r.Bottom : cy + 1, Colors.TreeLineColor);
      TreeDottedHLine(bmp, cx, content, cy, Colors.TreeLineColor);
      // One slot further left per ancestor. An ancestor's line passes through this row only if it
      // still has a sibling further down.
      int ax = cx - Indent;
      for (PVirtualNode p = node->Parent; p != root_ && ax >= mainLeft; p = p->Parent, ax -= Indent)
        if (p->NextSibling) TreeDottedVLine(bmp, ax, r.Top, r.Bottom, Colors.TreeLineColor);
    }
  }
  if (Header.Columns.empty()) {
    PaintCell(canvas, node, NoColumn, r, selected);
  } else {
    for (TColumnIndex c : Header.ColumnsInOrder()) {
      const int w = ColumnWidth(c);
      if (w <= 0) continue;
      const int left = ColumnLeft(c) - bodyLeft;
      const gdi::TRect cell = gdi::IntersectRect(gdi::Rect(left, r.Top, left + w, r.Bottom), r);
      if (cell.IsEmpty()) continue;
      // Gets the full cell, not the clipped one, so alignment and content positions do not shift
      // when a column is partly out of view.
      PaintCell(canvas, node, c, gdi::Rect(left, r.Top, left + w, r.Bottom), selected);
      if (IsDeleted(node)) return;
      if (TreeOptions.GridLines) VLine(bmp, left + w - 1, r.Top, r.Bottom, Colors.GridLineColor);
    }
  }
  if (IsDeleted(node)) return;
  if (TreeOptions.GridLines) HLine(bmp, r.Left, r.Right, r.Bottom - 1, Colors.GridLineColor);
  if (node == dropTarget_) FrameRect(bmp, r, clHotLight);
  if (node == focused_ && Focused() && !IsEditing()) {
    int left = r.Left;
    int right = r.Right;
    if (!TreeOptions.FullRowSelect) {
      const TColumnIndex main = MainColumn();
      const int mainLeft = (main == NoColumn ? bodyLeft : ColumnLeft(main)) - bodyLeft;
      // One pixel before the text, the same left edge as the highlight in PaintCell.
      left = LayoutCell(node, main, mainLeft).text - 1;
      right = main == NoColumn ? r.Right : mainLeft + ColumnWidth(main);
    }
    if (right > left) DrawFocusRect(bmp, gdi::Rect(left, r.Top, right, r.Bottom));
  }
  if (OnAfterItemPaint) OnAfterItemPaint(canvas, node, r);
}

void TBaseVirtualTree::Paint(gdi::TCanvas& canvas) {
  EventScope scope(*this);
  retired_.clear();  // editors ended since the last paint; none of their handlers runs now
  gdi::Bitmap& bmp = canvas.Target();
  gdi::TRect in = ClientRect();
  if (BorderStyleSingle) in = DrawEdge(bmp, in, TEdge::Sunken);
  bmp.FillRect(in, Color);
  if (HeaderHeight()) PaintHeader(bmp, in);
  const gdi::TRect body = Body();
  // Rows may have gone since the last scroll, so the offset is fitted again. It is written
  // directly, because SetOffsetY would end an edit and ask for another paint from within this one.
  offsetY_ = std::clamp(offsetY_, 0, std::max(0, TotalHeight() - body.Height()));
  gdi::Bitmap row;
  int y = 0;
  PVirtualNode n = GetFirstVisible();
  // Start from the row the last paint started from when nothing moved since.
  if (paintFrom_ && paintFromY_ <= offsetY_) n = paintFrom_, y = paintFromY_;
  bool first = true;
  for (; n && y < offsetY_ + body.Height(); n = GetNextVisible(n)) {
    if (IsDeleted(n)) break;  // an init handler took it away
    const int h = NodeHeight(n);
    // Remembers the first row that reaches into the view. The next paint can begin there unless
    // the view has scrolled above it or Changed has cleared it, which spares the walk over all
    // rows before.
    if (first && y + h > offsetY_) {
      first = false;
      paintFrom_ = n;
      paintFromY_ = y;
    }
    if (y + h > offsetY_ && h > 0) {
      // A row paints into its own bitmap, so an owner's drawing stays inside it.
      if (row.Width() != body.Width() || row.Height() != h) row.SetSize(body.Width(), h);
      gdi::TCanvas rc(row);
      rc.Font = Font;
      rc.Brush.Color = Color;
      PaintNode(rc, n, gdi::Rect(0, 0, body.Width(), h), body.Left);
      // With an offset of 50 and rows of 20, the row at 40 is the first one painted, 10 pixels
      // above the body. Only its part inside the body is copied, so it does not run into the
      // header.
      const gdi::TRect r = gdi::Bounds(body.Left, body.Top + y - offsetY_, body.Width(), h);
      const gdi::TRect vis = gdi::IntersectRect(r, body);
      CopyBitmap(bmp, vis.Left, vis.Top, row, gdi::Bounds(vis.Left - r.Left, vis.Top - r.Top, vis.Width(), vis.Height()));
      if (IsDeleted(n)) break;
    }
    y += h;
  }
  if (HasScrollBar()) {
    // The bar counts in default rows, with the total rounded up so that a partial last row can be
    // reached: 205 pixels at 20 make 11.
    const int unit = std::max(1, DefaultNodeHeight);
    DrawVScrollBar(bmp, gdi::Rect(body.Right, body.Top, in.Right, in.Bottom), offsetY_ / unit, body.Height() / unit,
                   (TotalHeight() + unit - 1) / unit);
  }
}

// ---- Input ----

bool TBaseVirtualTree::WantsKey(win::WORD key, TShiftState) const {
  return key == win::VK_UP || key == win::VK_DOWN || key == win::VK_LEFT || key == win::VK_RIGHT;
}

void TBaseVirtualTree::StartEditTimer() {
  editTimer_->SetInterval(EditDelay);
  editTimer_->SetEnabled(true);
}

void TBaseVirtualTree::StopEditTimer() {
  if (editTimer_) editTimer_->SetEnabled(false);
}

void TBaseVirtualTree::HeaderMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  headerTrack_ = HeaderTrack::None;
  if (b != TMouseButton::mbLeft) {
    // Other buttons report at once on the press. A left click waits for the release in DoMouseUp,
    // since it may still become a resize or a move.
    if (const TColumnIndex c = ColumnAt(x); c != NoColumn && OnHeaderClick) OnHeaderClick(c, b, s, x, y);
    return;
  }
  if (Header.AllowResize) {
    int left = Inner().Left;
    for (TColumnIndex c : Header.ColumnsInOrder()) {
      left += ColumnWidth(c);
      // Within 3 pixels of a column's right edge the press starts a resize, and this test comes
      // before the click on the title.
      if (std::abs(x - left) <= 3) {
        headerTrack_ = HeaderTrack::Resize;
        headerColumn_ = c;
        headerStartX_ = x;
        headerStartWidth_ = Header.Columns[size_t(c)].Width;
        return;
      }
    }
  }
  const TColumnIndex c = ColumnAt(x);
  if (c == NoColumn) return;
  headerTrack_ = HeaderTrack::Press;
  headerColumn_ = c;
  headerStartX_ = x;
  Invalidate();
}

void TBaseVirtualTree::DoMouseMove(TShiftState s, int x, int y) {
  TCustomControl::DoMouseMove(s, x, y);
  if (headerTrack_ == HeaderTrack::Resize) {
    TVirtualTreeColumn& col = Header.Columns[size_t(headerColumn_)];
    // Computed from the values at the press, not from the last move, so no error builds up: a
    // width of 100 grabbed at x = 200 is 130 at x = 230.
    col.Width = std::max(col.MinWidth, headerStartWidth_ + x - headerStartX_);
    Changed();
  } else if (headerTrack_ == HeaderTrack::Press && Header.AllowDrag && std::abs(x - headerStartX_) >= DragThreshold) {
    headerTrack_ = HeaderTrack::Move;
  }
}

void TBaseVirtualTree::DoMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseUp(b, s, x, y);
  // Copied and reset before any handler runs, so the tree is no longer tracking the header when
  // sorting or OnHeaderClick starts.
  const HeaderTrack track = headerTrack_;
  const TColumnIndex col = headerColumn_;
  headerTrack_ = HeaderTrack::None;
  // Releasing over another column cancels the click.
  if (track == HeaderTrack::Press && ColumnAt(x) == col) {
    EventScope scope(*this);
    if (Header.AutoSort) {
      // A second click on the sorted column turns the direction round; a new column keeps the
      // current one.
      if (Header.SortColumn == col)
        Header.SortDirection = Header.SortDirection == TSortDirection::sdAscending ? TSortDirection::sdDescending
                                                                                   : TSortDirection::sdAscending;
      Header.SortColumn = col;
      SortTree(Header.SortColumn, Header.SortDirection);
    }
    if (OnHeaderClick) OnHeaderClick(col, b, s, x, y);
  } else if (track == HeaderTrack::Move) {
    const TColumnIndex target = ColumnAt(x);
    if (target != NoColumn && target != col) Header.SetColumnPosition(col, Header.Columns[size_t(target)].Position);
  }
  Invalidate();
}

// Checks the areas in turn: header, scroll bar, empty space, then the row's button and check box,
// and only after these the focus and selection. An open edit is committed before anything else,
// because any of these may change the rows.
void TBaseVirtualTree::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  EventScope scope(*this);
  TCustomControl::DoMouseDown(b, s, x, y);
  if (IsEditing()) EndEditNode();
  const gdi::TRect in = Inner();
  if (HeaderHeight() && y >= in.Top && y < in.Top + HeaderHeight()) {
    HeaderMouseDown(b, s, x, y);
    return;
  }
  const gdi::TRect body = Body();
  if (x >= body.Right && in.Contains(x, y)) {
    const int unit = std::max(1, DefaultNodeHeight);
    SetOffsetY(VScrollBarClick(gdi::Rect(body.Right, body.Top, in.Right, in.Bottom), y, offsetY_ / unit,
                               body.Height() / unit) * unit);
    return;
  }
  PVirtualNode node = GetNodeAt(x, y);
  if (!node) {
    StopEditTimer();
    if (b == TMouseButton::mbLeft && !(s & (ssCtrl | ssShift))) ClearSelection();
    return;
  }
  const TColumnIndex column = ColumnAt(x);
  const TColumnIndex main = MainColumn();
  const int mainLeft = main == NoColumn ? body.Left : ColumnLeft(main);
  if (b == TMouseButton::mbLeft && (main == NoColumn || column == main)) {
    const CellLayout l = LayoutCell(node, main, mainLeft);
    // Returns before focus and selection are touched, so opening a branch does not move them. The
    // whole indent slot reacts, not just the drawn box.
    if (l.button >= 0 && x >= l.button && x < l.button + Indent) {
      ToggleNode(node);
      return;
    }
    if (l.check >= 0 && x >= l.check && x < l.check + CheckSize) {
      SetCheckState(node, node->CheckState == TVTCheckState::csCheckedNormal ? TVTCheckState::csUncheckedNormal
                                                                             : TVTCheckState::csCheckedNormal);
      return;
    }
  }
  if (b == TMouseButton::mbMiddle) return;
  if (b == TMouseButton::mbRight) {
    if (!TreeOptions.RightClickSelect) return;
    if (TabStop && CanFocus()) SetFocus();
  }
  // Must be read before the focus changes: only a click on the cell that already had the focus may
  // start an edit.
  const bool wasFocused = node == focused_ && (column == focusedColumn_ || column == NoColumn);
  if (column != NoColumn) focusedColumn_ = column;
  if (TreeOptions.MultiSelect && (s & ssCtrl) && b == TMouseButton::mbLeft) {
    SetFocusedNode(node);
    anchor_ = node;  // a later Shift range starts here
    SetSelected(node, !Selected(node));
  } else if (TreeOptions.MultiSelect && (s & ssShift) && b == TMouseButton::mbLeft) {
    // Kept aside because SetFocusedNode fills an empty anchor and its handlers may set another
    // one, while the range has to start at the old place.
    const PVirtualNode anchor = anchor_;
    SetFocusedNode(node);
    anchor_ = anchor;
    if (!IsDeleted(node)) RangeSelect(node);
  } else {
    SetFocusedNode(node);
    anchor_ = node;
    if (!IsDeleted(node) && !(Selected(node) && selectedCount_ == 1)) {
      if (selectedCount_ > 0 && TreeOptions.MultiSelect) {
        // One change event for the whole new selection.
        auto keep = OnChange;
        OnChange = nullptr;
        ClearSelection();
        OnChange = std::move(keep);
      }
      SetSelected(node, true);
    }
  }
  if (IsDeleted(node)) return;
  if (b == TMouseButton::mbLeft && !(s & ssDouble)) {
    // The edit waits for EditDelay, so a double click can still cancel it: its second press
    // carries ssDouble and stops the timer.
    if (wasFocused && TreeOptions.Editable && !(s & (ssCtrl | ssShift))) {
      editCandidate_ = node;
      StartEditTimer();
    } else {
      StopEditTimer();
    }
    if (OnDragAllowed) {
      bool allowed = false;
      OnDragAllowed(node, column, allowed);
      if (allowed && !IsDeleted(node)) BeginDrag(false);
    }
    Click();
  } else if (s & ssDouble) {
    StopEditTimer();
  }
}

void TBaseVirtualTree::DoDblClick() {
  StopEditTimer();
  editCandidate_ = nullptr;
  TCustomControl::DoDblClick();
  if (TreeOptions.ToggleOnDblClick && focused_ && HasChildren(focused_)) ToggleNode(focused_);
}

void TBaseVirtualTree::DoMouseWheel(TShiftState s, int delta, int x, int y) {
  // A delta of 120 is one wheel notch and scrolls three default rows, upwards when positive: rows
  // of 18 pixels move by 54. SetOffsetY keeps the result in range.
  SetOffsetY(offsetY_ - delta / 120 * 3 * std::max(1, DefaultNodeHeight));
}

void TBaseVirtualTree::DoExit() {
  StopEditTimer();
  TCustomControl::DoExit();
}

void TBaseVirtualTree::DoKeyDown(win::WORD& key, TShiftState s) {
  EventScope scope(*this);
  TCustomControl::DoKeyDown(key, s);
  // The base call lets the program's handler go first; a key set to 0 was used up there.
  if (key == 0) return;
  StopEditTimer();
  PVirtualNode target = nullptr;
  PVirtualNode f = focused_;
  // One row less than fits, so a row of the old page stays in view: 200 pixels with rows of 20
  // give steps of 9.
  const int page = std::max(1, Body().Height() / std::max(1, DefaultNodeHeight) - 1);
  switch (key) {
    case win::VK_UP: target = f ? GetPreviousVisible(f) : GetFirstVisible(); break;
    case win::VK_DOWN: target = f ? GetNextVisible(f) : GetFirstVisible(); break;
    case win::VK_HOME: target = GetFirstVisible(); break;
    case win::VK_END: target = GetLastVisible(); break;
    case win::VK_PRIOR:
    case win::VK_NEXT: {
      target = f ? f : GetFirstVisible();
      for (int i = 0; i < page && target; ++i) {
        PVirtualNode n = key == win::VK_PRIOR ? GetPreviousVisible(target) : GetNextVisible(target);
        if (!n) break;
        target = n;
      }
      break;
    }
    case win::VK_LEFT:
      // Left closes an open node first and goes to the parent only from a closed one. Right
      // mirrors this: it opens a closed node, and from an open one it goes to the first visible
      // row below.
      if (f && Expanded(f)) SetExpanded(f, false);
      else if (f) target = NodeParent(f);
      break;
    case win::VK_RIGHT:
      if (f && HasChildren(f) && !Expanded(f)) SetExpanded(f, true);
      else if (f && Expanded(f)) target = GetNextVisible(f);
      break;
    case win::VK_ADD:
      if (f) SetExpanded(f, true);
      break;
    case win::VK_SUBTRACT:
      if (f) SetExpanded(f, false);
      break;
    case win::VK_SPACE:
      if (f && TreeOptions.CheckSupport && f->CheckType != TCheckType::ctNone)
        SetCheckState(f, f->CheckState == TVTCheckState::csCheckedNormal ? TVTCheckState::csUncheckedNormal
                                                                         : TVTCheckState::csCheckedNormal);
      break;
    case 0x71:  // F2
      if (f) EditNode(f, focusedColumn_);
      break;
    default: break;
  }
  if (!target || IsDeleted(target)) return;
  if (TreeOptions.MultiSelect && (s & ssShift)) {
    const PVirtualNode anchor = anchor_;
    SetFocusedNode(target);
    anchor_ = anchor;
    if (!IsDeleted(target)) RangeSelect(target);
    return;
  }
  SetFocusedNode(target);
  anchor_ = target;
  if (!IsDeleted(target) && !(Selected(target) && selectedCount_ == 1)) {
    if (TreeOptions.MultiSelect) {
      auto keep = OnChange;
      // Held back while the old selection is cleared, so the program gets a single change event,
      // from SetSelected below.
      OnChange = nullptr;
      ClearSelection();
      OnChange = std::move(keep);
    }
    SetSelected(target, true);
  }
}

void TBaseVirtualTree::DoKeyPress(char32_t& key) {
  TCustomControl::DoKeyPress(key);
  if (key == 0 || !TreeOptions.IncrementalSearch) return;
  const uint64_t now = rtl::Clock().TickCount64();
  // After a pause longer than the timeout, typing starts a new search text instead of adding to
  // the old one.
  if (now - searchTick_ > IncrementalSearchTimeout) searchText_.clear();
  searchTick_ = now;
  if (key == 8) {
    if (!searchText_.empty()) {
      // Backspace removes a whole character: bytes of the form 10xxxxxx continue one, so the cut
      // moves back to its first byte. For 61 C3 A9 it goes from 2 to 1 and leaves 61.
      size_t cut = searchText_.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(searchText_[cut]) & 0xC0) == 0x80) --cut;
      searchText_.erase(cut);
    }
  } else if (key >= 32) {
    searchText_ += TreeUtf8Of(key);
  } else {
    return;
  }
  if (!searchText_.empty()) SearchIncrementally(searchText_);
  key = 0;
}

// Tries the nodes one after another in tree order, wraps from the end to the first node and gives
// up back at the start. GetNext loads branches as it goes, so a search without a match can load
// the whole tree. The hit is made visible, focused and selected alone.
PVirtualNode TBaseVirtualTree::SearchIncrementally(const std::string& text) {
  if (text.empty()) return nullptr;
  EventScope scope(*this);
  PVirtualNode last = searchHit_ && !IsDeleted(searchHit_) ? searchHit_ : focused_;
  PVirtualNode first = GetFirst();
  if (!first) return nullptr;
  // A longer text may still match the last hit; a new one starts after it.
  PVirtualNode start = last ? (text.size() > 1 ? last : GetNext(last)) : first;
  if (!start) start = first;
  const TColumnIndex column = MainColumn();
  PVirtualNode hit = nullptr;
  PVirtualNode n = start;
  do {
    // Zero means a match, for the handler as for the built-in prefix test; a handler that sets
    // nothing counts as no match.
    int result = 1;
    if (OnIncrementalSearch) OnIncrementalSearch(n, text, result);
    else result = TreeTextStartsWith(NodeText(n, column), text) ? 0 : 1;
    if (result == 0) {
      hit = n;
      break;
    }
    n = GetNext(n);
    if (!n) n = first;
  } while (n != start);
  if (!hit || IsDeleted(hit)) return nullptr;
  searchHit_ = hit;
  for (PVirtualNode p = hit->Parent; p && p != root_; p = p->Parent) {
    if (!(p->States & vsExpanded)) {
      // Ancestors are opened by setting the flag directly: their children are loaded already,
      // since the hit is one of them. OnExpanded does not fire for this.
      p->States |= vsExpanded;
      Changed();
    }
  }
  SetFocusedNode(hit);
  if (IsDeleted(hit)) return nullptr;
  if (!(Selected(hit) && selectedCount_ == 1)) {
    auto keep = OnChange;
    OnChange = nullptr;
    ClearSelection();
    OnChange = std::move(keep);
    SetSelected(hit, true);
  }
  ScrollIntoView(hit);
  return IsDeleted(hit) ? nullptr : hit;
}

// ---- Editing ----

bool TBaseVirtualTree::EditNode(PVirtualNode node, TColumnIndex column) {
  if (IsDeleted(node) || node == root_ || !TreeOptions.Editable) return false;
  if (IsEditing()) EndEditNode();
  StopEditTimer();
  EventScope scope(*this);
  if (column < NoColumn || column >= Header.ColumnCount()) column = MainColumn();
  bool allowed = true;
  if (OnEditing) OnEditing(node, column, allowed);
  if (!allowed || IsDeleted(node)) return false;
  std::unique_ptr<IVTEditLink> link;
  if (OnCreateEditor) OnCreateEditor(node, column, link);
  if (IsDeleted(node)) return false;
  if (!link) link = std::make_unique<TStringEditLink>();
  // Has to come before the rectangle is taken, since scrolling moves the row.
  ScrollIntoView(node);
  if (!link->PrepareEdit(*this, node, column)) {
    retired_.push_back(std::move(link));
    return false;
  }
  gdi::TRect r = GetDisplayRect(node, column);
  const TColumnIndex main = MainColumn();
  // In the main column the editor starts at the text, so indent, button, check box and images stay
  // in sight.
  if (column == main) r.Left = LayoutCell(node, main, main == NoColumn ? Body().Left : ColumnLeft(main)).text - 2;
  // Stored before BeginEdit, so CancelEditNode finds the link when it fails and an event during
  // the focus change can already end the edit.
  editLink_ = std::move(link);
  editNode_ = node;
  editColumn_ = column;
  editLink_->SetBounds(r);
  if (!editLink_->BeginEdit()) {
    CancelEditNode();
    return false;
  }
  Invalidate();
  return true;
}

// Commits the edit: reads the text while the control is still there, closes the editor, takes the
// focus back and then hands the text to OnNewText. The tree itself stores no text, so without that
// handler the input is lost.
void TBaseVirtualTree::EndEditNode() {
  if (!editLink_) return;
  const std::string text = editLink_->Text();
  PVirtualNode node = editNode_;
  const TColumnIndex column = editColumn_;
  // Moved out before anything else happens, so a nested call caused by hiding or by the focus
  // change finds no link and returns at once.
  std::unique_ptr<IVTEditLink> link = std::move(editLink_);
  editNode_ = nullptr;
  link->Hide();
  // The editor may be in the middle of its own handler: freed at the next paint.
  retired_.push_back(std::move(link));
  if (Showing() && CanFocus()) SetFocus();
  Invalidate();
  if (OnNewText && !IsDeleted(node)) {
    EventScope scope(*this);
    OnNewText(node, column, text);
  }
}

// Closes the editor in the same way as EndEditNode, but never reads the text nor calls OnNewText.
// The link is retired here as well, because Escape arrives from the editor's own key handler.
void TBaseVirtualTree::CancelEditNode() {
  if (!editLink_) return;
  std::unique_ptr<IVTEditLink> link = std::move(editLink_);
  editNode_ = nullptr;
  link->Hide();
  retired_.push_back(std::move(link));
  if (Showing() && CanFocus()) SetFocus();
  Invalidate();
}

}  // namespace vcl

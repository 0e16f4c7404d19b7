#pragma once
// The virtual tree: nodes that carry a block of owner data of one size,
// created eagerly or lazily (the owner fills them in when they are first
// touched), drawn row by row through events, under a header of columns. It
// serves plain trees and report views (check boxes, sorting by header
// clicks, in-place editing, dragging nodes around).
//
// Node handles stay valid until the node is deleted. A delete from inside an
// event unlinks the node at once but frees it when the outermost event
// returns, so the code that raised the event can still look at it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/vcl/controls/ImgList.h"
#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

class TBaseVirtualTree;
class TTimer;

enum class TCheckType : uint8_t { ctNone, ctCheckBox, ctTriStateCheckBox };
enum class TVTCheckState : uint8_t { csUncheckedNormal, csCheckedNormal, csMixedNormal };

// Node flags.
enum : uint16_t {
  vsInitialized = 1,
  vsHasChildren = 2,   // may have children (they are made by OnInitChildren)
  vsExpanded = 4,
  vsVisible = 8,
  vsDisabled = 16,
  vsSelected = 32,
  vsChildrenInitialized = 64,
  vsDeleted = 128,
  vsInitialExpand = 256,  // set in OnInitNode: expand once initialised
};

struct TVirtualNode {
  TVirtualNode* Parent = nullptr;
  TVirtualNode* PrevSibling = nullptr;
  TVirtualNode* NextSibling = nullptr;
  TVirtualNode* FirstChild = nullptr;
  TVirtualNode* LastChild = nullptr;
  uint32_t Index = 0;       // among its siblings
  uint32_t ChildCount = 0;
  uint16_t States = vsVisible;
  uint16_t NodeHeight = 0;  // 0: the tree's DefaultNodeHeight
  TCheckType CheckType = TCheckType::ctNone;
  TVTCheckState CheckState = TVTCheckState::csUncheckedNormal;
};
using PVirtualNode = TVirtualNode*;

enum class TVTNodeAttachMode { amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };
enum class TSortDirection { sdAscending, sdDescending };
enum class TVSTTextType { ttNormal, ttStatic };
enum class TVTImageKind { ikNormal, ikSelected, ikState, ikOverlay };
enum class TDropMode { dmNowhere, dmAbove, dmOnNode, dmBelow };
enum : int { DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4 };
using TColumnIndex = int;
constexpr TColumnIndex NoColumn = -1;

struct TVirtualTreeColumn {
  std::string Text;
  int Width = 50;
  int Position = -1;  // display order; set by the header when left at -1
  THAlign Alignment = THAlign::Left;
  int MinWidth = 10;
  bool Visible = true;
};

// The column layout as the settings keep it: widths and positions as comma
// text in column order, the sort column and direction as integers.
struct TVTColumnLayout {
  std::string Columns;
  std::string ColOrder;
  int SortColumn = 0;
  int SortDirection = 0;
};

class TVTHeader {
public:
  std::vector<TVirtualTreeColumn> Columns;
  bool Visible = false;
  int Height = 19;
  TColumnIndex SortColumn = NoColumn;
  TSortDirection SortDirection = TSortDirection::sdAscending;
  TColumnIndex MainColumn = 0;  // holds the tree lines, buttons, check boxes and images
  bool ShowSortGlyphs = true;
  bool AllowDrag = false;    // columns can be dragged to another place
  bool AllowResize = false;  // column borders can be dragged
  // A header click sorts by the clicked column (reversing the direction when it
  // already is the sort column) before OnHeaderClick.
  bool AutoSort = false;

  int ColumnCount() const { return int(Columns.size()); }
  TVirtualTreeColumn& AddColumn(std::string text, int width);
  // Column indexes in display order.
  std::vector<TColumnIndex> ColumnsInOrder() const;
  // Moves a column to a display position; the others close up.
  void SetColumnPosition(TColumnIndex column, int position);
  TVTColumnLayout SaveLayout() const;
  // Applies field by field: a field that is not a number, names a column that
  // does not exist or gives a negative width is skipped (and logged), the rest
  // applies. Positions apply from the last listed column to the first.
  void LoadLayout(const TVTColumnLayout& layout);

private:
  friend class TBaseVirtualTree;
  void FixPositions();
  TBaseVirtualTree* tree_ = nullptr;
};

struct TVTOptions {
  bool MultiSelect = false;
  bool FullRowSelect = false;
  bool RightClickSelect = false;
  bool Editable = false;
  bool ShowButtons = true;
  bool ShowRoot = true;
  bool ShowTreeLines = true;
  bool GridLines = false;   // horizontal and vertical lines between cells
  bool CheckSupport = false;
  bool ToggleOnDblClick = false;
  bool IncrementalSearch = false;  // over all nodes, from the last hit
  bool ReportMode = false;  // no indent: rows of a list
  bool HideSelection = false;
};

struct TVTColors {
  gdi::TColor FocusedSelectionColor = clHighlight;
  gdi::TColor UnfocusedSelectionColor = clBtnFace;
  gdi::TColor FocusedSelectionTextColor = clHighlightText;
  gdi::TColor UnfocusedSelectionTextColor = clWindowText;
  gdi::TColor GridLineColor = cl3DLight;
  gdi::TColor TreeLineColor = clBtnShadow;
  gdi::TColor DisabledColor = clGrayText;
};

// An in-place editor. The tree asks for one in OnCreateEditor (a text editor
// when the owner gives none), prepares it, places it over the cell and begins;
// Enter or leaving ends the edit (the new text goes to OnNewText), Escape cancels.
class IVTEditLink {
public:
  virtual ~IVTEditLink() = default;
  virtual bool PrepareEdit(TBaseVirtualTree& tree, PVirtualNode node, TColumnIndex column) = 0;
  virtual void SetBounds(const gdi::TRect& r) = 0;
  virtual bool BeginEdit() = 0;
  virtual std::string Text() const = 0;
  virtual void Hide() = 0;
};

// A one-line text editor over TEdit.
class TStringEditLink : public IVTEditLink {
public:
  ~TStringEditLink() override;
  bool PrepareEdit(TBaseVirtualTree& tree, PVirtualNode node, TColumnIndex column) override;
  void SetBounds(const gdi::TRect& r) override;
  bool BeginEdit() override;
  std::string Text() const override;
  void Hide() override;
  class TCustomEdit* Edit() const { return edit_; }

private:
  TBaseVirtualTree* tree_ = nullptr;
  class TCustomEdit* edit_ = nullptr;
};

// A drop-down list editor over TComboBox: the cell's text is picked from Items.
class TComboEditLink : public IVTEditLink {
public:
  std::vector<std::string> Items;
  ~TComboEditLink() override;
  bool PrepareEdit(TBaseVirtualTree& tree, PVirtualNode node, TColumnIndex column) override;
  void SetBounds(const gdi::TRect& r) override;
  bool BeginEdit() override;
  std::string Text() const override;
  void Hide() override;
  class TCustomComboBox* Combo() const { return combo_; }

private:
  TBaseVirtualTree* tree_ = nullptr;
  class TCustomComboBox* combo_ = nullptr;
};

enum class TItemEraseAction { eaDefault, eaColor, eaNone };

class TBaseVirtualTree : public TCustomControl {
public:
  explicit TBaseVirtualTree(TComponent* owner);
  ~TBaseVirtualTree() override;

  TVTHeader Header;
  TVTOptions TreeOptions;
  TVTColors Colors;
  int DefaultNodeHeight = 18;
  int Indent = 18;
  int Margin = 4;      // left of each cell
  int TextMargin = 4;  // between images and text
  unsigned EditDelay = 1000;  // ms after a click on the focused node until editing starts
  unsigned IncrementalSearchTimeout = 1000;  // ms of silence that start a new search
  bool BorderStyleSingle = true;
  TImageList* Images = nullptr;
  TImageList* StateImages = nullptr;

  // Events. Handlers may delete nodes (the free waits for the event's end).
  std::function<void(PVirtualNode parent, PVirtualNode node, uint16_t& initStates)> OnInitNode;
  std::function<void(PVirtualNode node, uint32_t& childCount)> OnInitChildren;
  std::function<void(PVirtualNode node)> OnFreeNode;
  std::function<void(PVirtualNode node, TColumnIndex column, TVSTTextType type, std::string& text)> OnGetText;
  std::function<void(gdi::TCanvas& canvas, PVirtualNode node, TColumnIndex column, TVSTTextType type)> OnPaintText;
  std::function<void(gdi::TCanvas& canvas, PVirtualNode node, const gdi::TRect& itemRect, gdi::TColor& color,
                     TItemEraseAction& action)>
      OnBeforeItemErase;
  std::function<void(gdi::TCanvas& canvas, PVirtualNode node, const gdi::TRect& itemRect)> OnAfterItemPaint;
  std::function<void(PVirtualNode node, TVTImageKind kind, TColumnIndex column, bool& ghosted, int& imageIndex)>
      OnGetImageIndex;
  std::function<void(PVirtualNode node1, PVirtualNode node2, TColumnIndex column, int& result)> OnCompareNodes;
  std::function<void(PVirtualNode node, TColumnIndex column)> OnFocusChanged;
  std::function<void(PVirtualNode node)> OnChange;  // selection changed (null: several or none)
  std::function<void(PVirtualNode node, TVTCheckState& newState, bool& allowed)> OnChecking;
  std::function<void(PVirtualNode node)> OnChecked;
  std::function<void(PVirtualNode node)> OnExpanded, OnCollapsed;
  std::function<void(TColumnIndex column, TMouseButton button, TShiftState shift, int x, int y)> OnHeaderClick;
  std::function<void(PVirtualNode node, TColumnIndex column, bool& allowed)> OnEditing;
  std::function<void(PVirtualNode node, TColumnIndex column, std::unique_ptr<IVTEditLink>& link)> OnCreateEditor;
  std::function<void(PVirtualNode node, TColumnIndex column, const std::string& text)> OnNewText;
  std::function<void(PVirtualNode node, TColumnIndex column, bool& allowed)> OnDragAllowed;
  std::function<void(TControl* source, TShiftState shift, TDragState state, TPoint pt, TDropMode mode, int& effect,
                     bool& accept)>
      OnDragOver;  // hides TControl::OnDragOver, which the tree routes here
  std::function<void(TControl* source, TShiftState shift, TPoint pt, int& effect, TDropMode mode)> OnDragDrop;
  // Custom match for incremental search: result 0 is a hit. Default: the main
  // column's text starts with the search text, ignoring case.
  std::function<void(PVirtualNode node, const std::string& text, int& result)> OnIncrementalSearch;

  // Node data: every node carries NodeDataSize bytes, zeroed when made. Set it
  // before adding nodes. Typed access refuses a type of another size.
  int NodeDataSize() const { return int(dataSize_); }
  bool SetNodeDataSize(int size);
  void* GetNodeData(PVirtualNode node) const {
    return !node || node == root_ || dataSize_ == 0 ? nullptr : reinterpret_cast<char*>(node) + DataOffset();
  }
  template <class T>
  T* GetNodeData(PVirtualNode node) const {
    return sizeof(T) == dataSize_ ? static_cast<T*>(GetNodeData(node)) : (RefuseType(sizeof(T)), nullptr);
  }

  // Structure.
  PVirtualNode RootNode() const { return root_; }
  PVirtualNode AddChild(PVirtualNode parent);
  // The node's data is a copy of `data` (constructed in place: an owner with a
  // type that needs freeing destroys it in OnFreeNode). Null when T's size is
  // not the tree's node data size.
  template <class T>
  PVirtualNode AddChild(PVirtualNode parent, const T& data) {
    if (sizeof(T) != dataSize_) return RefuseType(sizeof(T)), nullptr;
    PVirtualNode n = AddChild(parent);
    ::new (GetNodeData(n)) T(data);
    return n;
  }
  PVirtualNode InsertNode(PVirtualNode target, TVTNodeAttachMode mode);
  void DeleteNode(PVirtualNode node);
  void DeleteChildren(PVirtualNode node);
  void Clear();
  // Makes the root's (or a node's) children count nodes, uninitialised.
  void SetRootNodeCount(uint32_t count) { SetChildCount(root_, count); }
  uint32_t RootNodeCount() const { return root_->ChildCount; }
  void SetChildCount(PVirtualNode node, uint32_t count);
  uint32_t TotalCount() const { return totalCount_; }
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Moves (never copies) a node with its subtree. Refused onto itself or below itself.
  bool MoveTo(PVirtualNode node, PVirtualNode target, TVTNodeAttachMode mode);
  // Sorts the children of node (of the root for null), recursively over
  // initialised nodes, by OnCompareNodes; stable.
  void Sort(PVirtualNode node, TColumnIndex column, TSortDirection direction, bool recursive = true);
  void SortTree(TColumnIndex column, TSortDirection direction) { Sort(nullptr, column, direction, true); }

  // Navigation (each initialises what it returns).
  PVirtualNode GetFirst();
  PVirtualNode GetNext(PVirtualNode node);        // pre-order over all nodes
  PVirtualNode GetPrevious(PVirtualNode node);
  PVirtualNode GetLast();
  PVirtualNode GetFirstChild(PVirtualNode node);  // null node: the root
  PVirtualNode GetLastChild(PVirtualNode node);
  PVirtualNode GetNextSibling(PVirtualNode node);
  PVirtualNode GetPreviousSibling(PVirtualNode node);
  PVirtualNode NodeParent(PVirtualNode node) const;  // null for top-level nodes
  PVirtualNode GetFirstVisible();
  PVirtualNode GetNextVisible(PVirtualNode node);  // over expanded, visible nodes
  PVirtualNode GetPreviousVisible(PVirtualNode node);
  PVirtualNode GetLastVisible();
  uint32_t ChildCount(PVirtualNode node);  // initialises the children
  int NodeIndex(PVirtualNode node) const { return node ? int(node->Index) : -1; }
  int NodeLevel(PVirtualNode node) const;
  void InitNode(PVirtualNode node);

  // Node state.
  bool HasChildren(PVirtualNode node) const;
  void SetHasChildren(PVirtualNode node, bool on);
  bool Expanded(PVirtualNode node) const { return node && (node->States & vsExpanded); }
  void SetExpanded(PVirtualNode node, bool on);
  void ToggleNode(PVirtualNode node) { SetExpanded(node, !Expanded(node)); }
  bool IsVisible(PVirtualNode node) const { return node && (node->States & vsVisible); }
  void SetVisible(PVirtualNode node, bool on);
  bool IsDisabled(PVirtualNode node) const { return node && (node->States & vsDisabled); }
  void SetDisabled(PVirtualNode node, bool on);
  int NodeHeight(PVirtualNode node) const;
  void SetNodeHeight(PVirtualNode node, int height);
  void FullExpand(PVirtualNode node = nullptr);
  void FullCollapse(PVirtualNode node = nullptr);
  // Visible, with every parent expanded and visible.
  bool FullyVisible(PVirtualNode node) const;

  // Check boxes (with TreeOptions.CheckSupport).
  void SetCheckType(PVirtualNode node, TCheckType type);
  TVTCheckState CheckState(PVirtualNode node) const { return node ? node->CheckState : TVTCheckState::csUncheckedNormal; }
  // As a user's click: OnChecking may veto, OnChecked follows a change. False when vetoed.
  bool SetCheckState(PVirtualNode node, TVTCheckState state);

  // Selection and focus.
  PVirtualNode FocusedNode() const { return focused_; }
  TColumnIndex FocusedColumn() const { return focusedColumn_; }
  void SetFocusedNode(PVirtualNode node);
  void SetFocusedColumn(TColumnIndex column);
  bool Selected(PVirtualNode node) const { return node && (node->States & vsSelected); }
  void SetSelected(PVirtualNode node, bool on);
  void ClearSelection();
  int SelectedCount() const { return selectedCount_; }
  PVirtualNode GetFirstSelected();
  PVirtualNode GetNextSelected(PVirtualNode node);
  std::vector<PVirtualNode> GetSelectedNodes();

  // Geometry (client coordinates).
  int OffsetY() const { return offsetY_; }
  void SetOffsetY(int y);
  void ScrollIntoView(PVirtualNode node);
  // The node at a client point and where on it (null below the last row).
  PVirtualNode GetNodeAt(int x, int y);
  PVirtualNode GetNodeAt(int x, int y, TDropMode* mode);
  TColumnIndex ColumnAt(int x) const;
  gdi::TRect GetDisplayRect(PVirtualNode node, TColumnIndex column);  // row or cell; empty when not shown
  int HeaderHeight() const { return Header.Visible ? Header.Height : 0; }
  int TotalHeight();  // of all visible rows
  std::string NodeText(PVirtualNode node, TColumnIndex column);

  // Editing.
  bool EditNode(PVirtualNode node, TColumnIndex column);
  bool IsEditing() const { return editLink_ != nullptr; }
  PVirtualNode EditedNode() const { return editNode_; }
  void EndEditNode();     // takes the editor's text
  void CancelEditNode();  // drops it

  // Drag and drop.
  PVirtualNode DropTargetNode() const { return dropTarget_; }
  TDropMode LastDropMode() const { return dropMode_; }

  // Incremental search as typing does it; the hit is focused and selected.
  PVirtualNode SearchIncrementally(const std::string& text);

  // Memory taken by one node beyond its data.
  static constexpr size_t NodeOverhead() { return DataOffset(); }

  bool WantsKey(win::WORD key, TShiftState shift) const override;

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoKeyPress(char32_t& key) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseWheel(TShiftState s, int delta, int x, int y) override;
  void DoDblClick() override;
  void DoExit() override;
  void BoundsChanged() override { Invalidate(); }

private:
  friend class TVTHeader;
  friend class TStringEditLink;
  friend class TComboEditLink;
  struct EventScope;

  static constexpr size_t DataOffset() { return (sizeof(TVirtualNode) + 15) / 16 * 16; }
  static void RefuseType(size_t size);
  PVirtualNode MakeNode();
  void FreeNode(PVirtualNode node);
  void Link(PVirtualNode node, PVirtualNode target, TVTNodeAttachMode mode);
  void Unlink(PVirtualNode node);
  void Renumber(PVirtualNode parent);
  struct Forgotten {
    bool focus = false, selection = false;
  };
  // Marks the subtree deleted and drops the tree's own references into it;
  // Forget then raises the events that follow.
  Forgotten ForgetSubtree(PVirtualNode node);
  void Forget(const Forgotten& f);
  struct CellLayout {
    int button = -1, check = -1, stateImage = -1, image = -1, text = 0;  // x of each part; -1 when none
    int stateIndex = -1, imageIndex = -1;
    bool ghosted = false;
  };
  CellLayout LayoutCell(PVirtualNode node, TColumnIndex column, int cellLeft);
  void FreeSubtree(PVirtualNode node);
  void FlushDeleted();
  void InitChildren(PVirtualNode node);
  void Changed();  // structure or visibility changed
  void DoChange(PVirtualNode node);
  void RangeSelect(PVirtualNode to);
  gdi::TRect Inner() const;
  gdi::TRect Body() const;  // below the header, left of the scroll bar
  bool HasScrollBar();
  int ColumnLeft(TColumnIndex column) const;
  int ColumnWidth(TColumnIndex column) const;
  int NodeTop(PVirtualNode node);  // in tree coordinates; -1 when not shown
  int ContentLeft(PVirtualNode node) const;  // where the main column's button area starts
  void PaintNode(gdi::TCanvas& canvas, PVirtualNode node, const gdi::TRect& r, int bodyLeft);
  void PaintCell(gdi::TCanvas& canvas, PVirtualNode node, TColumnIndex column, const gdi::TRect& cell, bool selected);
  void PaintHeader(gdi::Bitmap& bmp, const gdi::TRect& r);
  void HeaderMouseDown(TMouseButton b, TShiftState s, int x, int y);
  void StartEditTimer();
  void StopEditTimer();
  bool IsDeleted(PVirtualNode node) const { return !node || (node->States & vsDeleted); }
  TColumnIndex MainColumn() const;

  PVirtualNode root_;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;  // node memory
  void* freeList_ = nullptr;
  size_t dataSize_ = 0;
  uint32_t totalCount_ = 0;
  int updateCount_ = 0;
  int eventDepth_ = 0;
  std::vector<PVirtualNode> deleted_;  // freed when the outermost event ends
  PVirtualNode focused_ = nullptr;
  TColumnIndex focusedColumn_ = 0;
  PVirtualNode anchor_ = nullptr;  // of a Shift range
  int selectedCount_ = 0;
  int offsetY_ = 0;
  int totalHeight_ = -1;  // cached; -1 after a change
  PVirtualNode paintFrom_ = nullptr;  // first row of the last paint (null after a change)
  int paintFromY_ = 0;
  // Editing.
  std::unique_ptr<IVTEditLink> editLink_;
  std::vector<std::unique_ptr<IVTEditLink>> retired_;  // ended editors, freed at the next paint
  PVirtualNode editNode_ = nullptr;
  TColumnIndex editColumn_ = NoColumn;
  TTimer* editTimer_ = nullptr;
  PVirtualNode editCandidate_ = nullptr;  // clicked while focused: edited when the timer fires
  // Incremental search.
  std::string searchText_;
  uint64_t searchTick_ = 0;
  PVirtualNode searchHit_ = nullptr;
  // Dragging.
  PVirtualNode dropTarget_ = nullptr;
  TDropMode dropMode_ = TDropMode::dmNowhere;
  // Header mouse tracking.
  enum class HeaderTrack { None, Press, Resize, Move } headerTrack_ = HeaderTrack::None;
  TColumnIndex headerColumn_ = NoColumn;
  int headerStartX_ = 0, headerStartWidth_ = 0;
};

class TVirtualStringTree : public TBaseVirtualTree {
public:
  using TBaseVirtualTree::TBaseVirtualTree;
};

}  // namespace vcl

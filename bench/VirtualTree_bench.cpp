// A channel list of 20,000 nodes in three levels (50 satellites, 19
// categories each, 20 channels per category) built, sorted and painted in a
// 600-pixel view, beside the list view filling and painting the same 20,000
// rows and std::stable_sort of the same keys, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/vcl/controls/ListView.h"
#include "platform/vcl/controls/VirtualTrees.h"

namespace {

// Build loops over these counts: 50 roots, 950 groups and 19,000 channels.
constexpr int kRoots = 50, kGroups = 19, kChannels = 20;
constexpr int kNodes = kRoots + kRoots * kGroups + kRoots * kGroups * kChannels;  // 20,000

struct Channel {
  uint32_t key;
  int32_t number;
};

// A linear congruential generator with a fixed seed, so each benchmark works on the same sequence.
// Unsigned arithmetic wraps modulo 2^32, and the shift drops the eight low bits, the least random
// ones, which leaves keys below 2^24.
std::vector<uint32_t> Keys() {
  std::vector<uint32_t> keys(kNodes);
  uint32_t seed = 12345;
  for (uint32_t& k : keys) k = (seed = seed * 1103515245u + 12345u) >> 8;
  return keys;
}

// Takes one key per node, parent before children, so keys must hold at least kNodes entries. The
// first root gets keys[0], its first group keys[1], that group's channels keys[2] to keys[21], and
// the second group keys[22].
void Build(vcl::TVirtualStringTree& tree, const std::vector<uint32_t>& keys) {
  tree.BeginUpdate();
  tree.Clear();
  size_t i = 0;
  for (int r = 0; r < kRoots; ++r) {
    auto* root = tree.AddChild(nullptr, Channel{keys[i++], r});
    for (int g = 0; g < kGroups; ++g) {
      auto* group = tree.AddChild(root, Channel{keys[i++], g});
      for (int c = 0; c < kChannels; ++c) tree.AddChild(group, Channel{keys[i++], c});
    }
  }
  tree.EndUpdate();
}

// Has to run before Build, because the nodes need room for a Channel before AddChild stores one.
// Both handlers capture the tree by reference, so the tree must outlive them and stay where it is.
void SetUpTree(vcl::TVirtualStringTree& tree) {
  tree.SetNodeDataSize(sizeof(Channel));
  tree.SetBounds(0, 0, 300, 600);
  tree.Header.AddColumn("Main", 220);
  tree.Header.AddColumn("Count", 60);
  tree.OnCompareNodes = [&tree](vcl::PVirtualNode a, vcl::PVirtualNode b, vcl::TColumnIndex, int& result) {
    const uint32_t ka = tree.GetNodeData<Channel>(a)->key, kb = tree.GetNodeData<Channel>(b)->key;
    result = ka < kb ? -1 : ka > kb ? 1 : 0;
  };
  tree.OnGetText = [&tree](vcl::PVirtualNode n, vcl::TColumnIndex column, vcl::TVSTTextType, std::string& text) {
    // The text is made from the key on request: key 1234567 gives "Channel 34567". The list view
    // benchmarks use the same formula, so both controls show captions of the same form.
    text = column == 0 ? "Channel " + std::to_string(tree.GetNodeData<Channel>(n)->key % 100000) : "12";
  };
}

void BM_TreeBuild(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  vcl::TVirtualStringTree tree(nullptr);
  SetUpTree(tree);
  // Each pass after the first also pays for clearing the nodes of the pass before.
  for (auto _ : state) Build(tree, keys);
  state.counters["nodes"] = tree.TotalCount();
  state.counters["bytes_per_node_beyond_data"] = double(vcl::TBaseVirtualTree::NodeOverhead());
}
BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMillisecond);

void BM_TreeBuildAndSort(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  vcl::TVirtualStringTree tree(nullptr);
  SetUpTree(tree);
  for (auto _ : state) {
    // The rebuild restores the unsorted order; without it, later passes would sort a sorted tree.
    // The sort's own cost is the difference from BM_TreeBuild.
    Build(tree, keys);
    tree.SortTree(0, vcl::TSortDirection::sdAscending);
  }
}
BENCHMARK(BM_TreeBuildAndSort)->Unit(benchmark::kMillisecond);

void BM_StableSortKeys(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  std::vector<Channel> rows(keys.size());
  for (auto _ : state) {
    // The refill is timed too, since stable_sort leaves rows ordered and the next pass needs them
    // unsorted.
    for (size_t i = 0; i < keys.size(); ++i) rows[i] = Channel{keys[i], int32_t(i)};
    std::stable_sort(rows.begin(), rows.end(), [](const Channel& a, const Channel& b) { return a.key < b.key; });
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_StableSortKeys)->Unit(benchmark::kMillisecond);

void BM_TreePaint(benchmark::State& state) {
  vcl::TVirtualStringTree tree(nullptr);
  SetUpTree(tree);
  Build(tree, Keys());
  // With all levels open, all 20,000 rows count towards TotalHeight, and half of it is the middle
  // of the full list.
  tree.FullExpand();
  tree.SetOffsetY(tree.TotalHeight() / 2);
  gdi::Bitmap bmp(tree.Width, tree.Height);
  gdi::TCanvas canvas(bmp);
  for (auto _ : state) {
    tree.Invalidate();
    tree.PaintTo(canvas);
    benchmark::DoNotOptimize(bmp.Bits());
  }
}
BENCHMARK(BM_TreePaint)->Unit(benchmark::kMillisecond);

void BM_ListViewFill(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  vcl::TListView view(nullptr);
  view.Columns = {{"Main", 220}, {"Count", 60}};
  for (auto _ : state) {
    view.ClearItems();
    // Captions are formatted and stored for every row here, while Build stores only a Channel per
    // node.
    for (uint32_t k : keys) {
      vcl::TListItem* item = view.AddItem();
      item->Caption = "Channel " + std::to_string(k % 100000);
      item->SubItems = {"12"};
    }
  }
}
BENCHMARK(BM_ListViewFill)->Unit(benchmark::kMillisecond);

void BM_ListViewPaint(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  vcl::TListView view(nullptr);
  view.SetBounds(0, 0, 300, 600);
  view.Columns = {{"Main", 220}, {"Count", 60}};
  for (uint32_t k : keys) {
    vcl::TListItem* item = view.AddItem();
    item->Caption = "Channel " + std::to_string(k % 100000);
    item->SubItems = {"12"};
  }
  // Starts at row 10,000, to paint from mid-list as BM_TreePaint does.
  view.SetTopIndex(int(keys.size()) / 2);
  gdi::Bitmap bmp(view.Width, view.Height);
  gdi::TCanvas canvas(bmp);
  for (auto _ : state) {
    view.Invalidate();
    view.PaintTo(canvas);
    benchmark::DoNotOptimize(bmp.Bits());
  }
}
BENCHMARK(BM_ListViewPaint)->Unit(benchmark::kMillisecond);

}  // namespace

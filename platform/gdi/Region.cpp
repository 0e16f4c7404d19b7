/*
 * Builds regions from loose rectangles, from a bitmap's pixels or from two other regions, and
 * answers questions about them. Each builder cuts the area into horizontal bands, works out the
 * covered x spans of each band, and hands bands and spans to Build, which makes the final
 * rectangles. Loose rectangles may overlap and need a sorting sweep, while a finished region is
 * already in band order and takes a cheaper walk. That walk and the comparison of regions both
 * depend on the order Build produces, so rectangles must not be stored in any other form.
 */
#include "platform/gdi/Region.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

namespace gdi {

namespace {

using Spans = std::vector<std::pair<int, int>>;  // [left, right), sorted, not touching

// The merged spans of the rectangles over each band [ys[i], ys[i + 1]), in
// one sweep down the edges: a rectangle is looked at only while it is open.
std::vector<Spans> BandSpans(const std::vector<TRect>& rects, const std::vector<int>& ys) {
  // Pointers into rects, sorted by top edge, so the caller's vector is neither copied nor
  // reordered.
  std::vector<const TRect*> byTop;
  byTop.reserve(rects.size());
  for (const TRect& r : rects) byTop.push_back(&r);
  std::sort(byTop.begin(), byTop.end(), [](const TRect* a, const TRect* b) { return a->Top < b->Top; });
  std::vector<Spans> out(ys.empty() ? 0 : ys.size() - 1);
  std::vector<const TRect*> open;
  size_t next = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const int y = ys[i];
    while (next < byTop.size() && byTop[next]->Top <= y) open.push_back(byTop[next++]);
    // ys holds every top and bottom, so no rectangle starts or ends inside a band: one still open
    // at y covers the band's full height.
    std::erase_if(open, [y](const TRect* r) { return r->Bottom <= y; });
    Spans s;
    s.reserve(open.size());
    for (const TRect* r : open) s.emplace_back(r->Left, r->Right);
    std::sort(s.begin(), s.end());
    Spans& merged = out[i];
    for (auto [l, r] : s) {
      // The <= also joins spans that merely touch: [0, 5) and [5, 8) become [0, 8). The max keeps
      // the longer end when one span lies inside another, as [2, 4) in [0, 10).
      if (!merged.empty() && l <= merged.back().second) merged.back().second = std::max(merged.back().second, r);
      else merged.emplace_back(l, r);
    }
  }
  return out;
}

// The same for a region's own rectangles, which already come in bands: one
// cursor walks them.
std::vector<Spans> RegionBandSpans(const std::vector<TRect>& rects, const std::vector<int>& ys) {
  std::vector<Spans> out(ys.empty() ? 0 : ys.size() - 1);
  size_t at = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const int y = ys[i];
    while (at < rects.size() && rects[at].Bottom <= y) ++at;
    // The band lies in a gap or below the last rectangle, so its spans stay empty. The cursor
    // stays put, as one tall rectangle can serve several bands.
    if (at == rects.size() || rects[at].Top > y) continue;
    for (size_t k = at; k < rects.size() && rects[k].Top == rects[at].Top; ++k)
      out[i].emplace_back(rects[k].Left, rects[k].Right);
  }
  return out;
}

// Cuts the x axis at every edge of both lists and keeps the pieces the mode selects. For [0, 10)
// and [4, 6) the cuts are 0, 4, 6, 10; RGN_DIFF keeps [0, 4) and [6, 10).
Spans CombineSpans(const Spans& a, const Spans& b, TCombineMode mode) {
  // Most bands of a large region meet nothing of the other.
  if (b.empty()) return mode == TCombineMode::RGN_AND ? Spans{} : a;
  if (a.empty()) return mode == TCombineMode::RGN_OR || mode == TCombineMode::RGN_XOR ? b : Spans{};
  // Each list's edges are in order already.
  std::vector<int> xa, xb, xs;
  xa.reserve(2 * a.size()), xb.reserve(2 * b.size()), xs.reserve(2 * (a.size() + b.size()));
  for (auto [l, r] : a) xa.push_back(l), xa.push_back(r);
  for (auto [l, r] : b) xb.push_back(l), xb.push_back(r);
  std::merge(xa.begin(), xa.end(), xb.begin(), xb.end(), std::back_inserter(xs));
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  // Both span lists are sorted: one cursor each walks along with x.
  size_t ia = 0, ib = 0;
  auto inside = [](const Spans& s, size_t& at, int x) {
    while (at < s.size() && s[at].second <= x) ++at;
    return at < s.size() && s[at].first <= x;
  };
  Spans out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    // Neither list changes between neighbouring cuts, so testing the left end decides the whole
    // piece.
    const bool inA = inside(a, ia, xs[i]), inB = inside(b, ib, xs[i]);
    bool in = false;
    switch (mode) {
      case TCombineMode::RGN_AND: in = inA && inB; break;
      case TCombineMode::RGN_OR: in = inA || inB; break;
      case TCombineMode::RGN_XOR: in = inA != inB; break;
      case TCombineMode::RGN_DIFF: in = inA && !inB; break;
      case TCombineMode::RGN_COPY: in = inA; break;
    }
    if (!in) continue;
    // Rejoins neighbouring kept pieces, so that cuts leave no trace: RGN_OR of the spans above
    // gives [0, 10) again. Build's comparison of bands needs this.
    if (!out.empty() && out.back().second == xs[i]) out.back().second = xs[i + 1];
    else out.emplace_back(xs[i], xs[i + 1]);
  }
  return out;
}

// Bands of spans into rectangles, merging a band into the one above when their spans agree.
std::vector<TRect> Build(const std::vector<std::pair<std::pair<int, int>, Spans>>& bands) {
  std::vector<TRect> out;
  size_t prevStart = 0, prevEnd = 0;  // rectangles of the band above
  int prevBottom = INT_MIN;
  const Spans* prevSpans = nullptr;
  for (const auto& [ys, spans] : bands) {
    if (spans.empty()) {
      // A gap ends the run: equal spans below it must start new rectangles.
      prevSpans = nullptr;
      continue;
    }
    // Stretches the rectangles above instead of adding new ones: rows [0, 1) and [1, 2) with equal
    // spans give rectangles two pixels high.
    if (prevSpans && prevBottom == ys.first && *prevSpans == spans) {
      for (size_t i = prevStart; i < prevEnd; ++i) out[i].Bottom = ys.second;
    } else {
      prevStart = out.size();
      for (auto [l, r] : spans) out.push_back({l, ys.first, r, ys.second});
      prevEnd = out.size();
    }
    prevBottom = ys.second;
    // Points into bands, which outlives the loop; the loop variable must stay a reference for this
    // to hold.
    prevSpans = &spans;
  }
  return out;
}

std::vector<int> Edges(const std::vector<TRect>& a, const std::vector<TRect>& b) {
  std::vector<int> ys;
  for (const TRect& r : a) ys.push_back(r.Top), ys.push_back(r.Bottom);
  for (const TRect& r : b) ys.push_back(r.Top), ys.push_back(r.Bottom);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  return ys;
}

// The band edges of two regions: each region's are already in order.
std::vector<int> RegionEdges(const std::vector<TRect>& a, const std::vector<TRect>& b) {
  auto edges = [](const std::vector<TRect>& rects) {
    std::vector<int> ys;
    // Rectangles of one band share top and bottom, so the first of each band is enough. A bottom
    // equal to the next band's top appears twice until the unique below.
    for (size_t i = 0; i < rects.size(); ++i)
      if (i == 0 || rects[i].Top != rects[i - 1].Top) ys.push_back(rects[i].Top), ys.push_back(rects[i].Bottom);
    return ys;
  };
  const std::vector<int> ea = edges(a), eb = edges(b);
  std::vector<int> ys;
  ys.reserve(ea.size() + eb.size());
  std::merge(ea.begin(), ea.end(), eb.begin(), eb.end(), std::back_inserter(ys));
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  return ys;
}

}  // namespace

Region::Region(const TRect& r) {
  // An empty rectangle is not stored, so the result equals a default region.
  if (!r.IsEmpty()) rects_.push_back(r);
}

Region Region::FromRects(const std::vector<TRect>& rects) {
  Region a;
  std::vector<TRect> nonEmpty;
  // Empty or inverted rectangles must go first: they would add needless band edges and spans whose
  // right is not past their left.
  for (const TRect& r : rects)
    if (!r.IsEmpty()) nonEmpty.push_back(r);
  const auto ys = Edges(nonEmpty, {});
  std::vector<Spans> spans = BandSpans(nonEmpty, ys);
  std::vector<std::pair<std::pair<int, int>, Spans>> bands;
  for (size_t i = 0; i + 1 < ys.size(); ++i) bands.push_back({{ys[i], ys[i + 1]}, std::move(spans[i])});
  a.rects_ = Build(bands);
  return a;
}

// Takes each pixel row as a band of its own and leaves it to Build to join equal rows. In a row of
// six with the key at 0, 1 and 4, the spans are [2, 4) and [5, 6).
Region Region::FromColorKey(const Bitmap& bmp, TColor key) {
  std::vector<std::pair<std::pair<int, int>, Spans>> bands;
  for (int y = 0; y < bmp.Height(); ++y) {
    Spans s;
    for (int x = 0; x < bmp.Width();) {
      while (x < bmp.Width() && bmp.GetColor(x, y) == key) ++x;
      const int start = x;
      while (x < bmp.Width() && bmp.GetColor(x, y) != key) ++x;
      // When the row ends in key pixels, x and start both equal the width and there is no span to
      // add.
      if (x > start) s.emplace_back(start, x);
    }
    bands.push_back({{y, y + 1}, std::move(s)});
  }
  Region r;
  r.rects_ = Build(bands);
  return r;
}

TRect Region::Bounds() const {
  if (rects_.empty()) return {};
  TRect b = rects_.front();
  for (const TRect& r : rects_)
    b = {std::min(b.Left, r.Left), std::min(b.Top, r.Top), std::max(b.Right, r.Right), std::max(b.Bottom, r.Bottom)};
  return b;
}

bool Region::Contains(int x, int y) const {
  for (const TRect& r : rects_)
    if (r.Contains(x, y)) return true;
  return false;
}

void Region::Offset(int dx, int dy) {
  // Moving all rectangles by the same amount keeps their order and bands, so no rebuild is needed.
  for (TRect& r : rects_) r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

// The result is built apart from both operands, which lets the compound operators assign it back
// to one of them.
Region Region::Combine(const Region& a, const Region& b, TCombineMode mode) {
  if (mode == TCombineMode::RGN_COPY) return a;
  const auto ys = RegionEdges(a.rects_, b.rects_);
  const std::vector<Spans> inA = RegionBandSpans(a.rects_, ys), inB = RegionBandSpans(b.rects_, ys);
  std::vector<std::pair<std::pair<int, int>, Spans>> bands;
  for (size_t i = 0; i + 1 < ys.size(); ++i) bands.push_back({{ys[i], ys[i + 1]}, CombineSpans(inA[i], inB[i], mode)});
  Region r;
  r.rects_ = Build(bands);
  return r;
}

}  // namespace gdi

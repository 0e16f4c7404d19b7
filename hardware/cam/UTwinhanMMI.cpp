/*
 * Turns a TMMIObject into the flat byte block a Twinhan driver exchanges, and back. The writer
 * emits the fields strictly in sequence, so the order of its calls is the block's layout. The
 * reader takes the texts and items with one reader, and everything from the item count onwards
 * with a second one set at that field's offset. Both draw sizes and offsets from the same form
 * record, so a change to one side needs the same change in the other.
 */
#include "hardware/cam/UTwinhanMMI.h"

#include <algorithm>

#include "platform/bda/VendorCi.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"

namespace hardware {
namespace {

const bda::TwinhanMmiForm& FormOf(bool large) { return large ? bda::TWINHAN_MMI_LARGE : bda::TWINHAN_MMI_SMALL; }

// Copies raw bytes, terminator and remainder included; n is cut to the field's size.
template <size_t N>
void Put(rtl::ByteWriter& w, const std::array<char, N>& field, size_t n = N) {
  w.bytes(std::span(reinterpret_cast<const uint8_t*>(field.data()), std::min(n, N)));
}

template <size_t N>
void Take(rtl::ByteReader& r, std::array<char, N>& field, size_t n = N) {
  const auto b = r.bytes(std::min(n, N));
  std::copy(b.begin(), b.end(), field.begin());
}

int32_t ClampCount(int32_t count, size_t max) { return std::clamp(count, 0, int32_t(max)); }

}  // namespace

std::vector<uint8_t> TwinhanMMIForm(const TMMIObject& o, bool large) {
  const bda::TwinhanMmiForm& f = FormOf(large);
  const int32_t count = ClampCount(o.ItemCount, f.maxItems);
  rtl::ByteWriter w;
  w.reserve(f.size);
  Put(w, o.Title);
  Put(w, o.SubTitle);
  Put(w, o.BottomLine);
  if (large) {
    for (size_t i = 0; i < f.slots; ++i) {
      if (int32_t(i) < count) Put(w, o.Items[i]);
      else w.fill(MMIItemSize);
      // 42 bytes of item and 86 of filler make one 128-byte slot.
      w.fill(f.itemSlot - MMIItemSize);
    }
  } else {
    // The items as they lie in the object up to the count field: 9 whole and two bytes of the tenth.
    for (size_t i = 0; i < f.maxItems; ++i) Put(w, o.Items[i]);
    Put(w, o.Items[f.maxItems], f.itemCount - w.size());
  }
  w.i32le(count);
  w.i32le(o.Reserved);
  w.i32le(o.Blind);
  w.i32le(o.AnswerLength);
  Put(w, o.EnquiryText);
  w.i32le(o.Answer);
  Put(w, o.AnswerText);
  w.i32le(o.Kind);
  return w.take();
}

bool ReadTwinhanMMIForm(std::span<const uint8_t> form, bool large, TMMIObject& out) {
  const bda::TwinhanMmiForm& f = FormOf(large);
  if (form.size() != f.size) return false;
  // Works on a copy, so a failed read leaves the caller's object as it was; items the block
  // doesn't supply keep their earlier content.
  TMMIObject o = out;
  rtl::ByteReader r(form);
  Take(r, o.Title);
  Take(r, o.SubTitle);
  Take(r, o.BottomLine);
  // The count lies behind the items but must be known before the large form's items are read.
  rtl::ByteReader counts(form.subspan(f.itemCount));
  const int32_t count = ClampCount(counts.i32le(), f.maxItems);
  if (large) {
    for (size_t i = 0; i < size_t(count); ++i) {
      r.seek(bda::TWINHAN_MMI_ITEMS + i * f.itemSlot);
      Take(r, o.Items[i]);
    }
  } else {
    for (size_t i = 0; i < f.maxItems; ++i) Take(r, o.Items[i]);
    Take(r, o.Items[f.maxItems], f.itemCount - r.pos());
  }
  o.ItemCount = count;
  o.Reserved = counts.i32le();
  o.Blind = counts.i32le();
  o.AnswerLength = counts.i32le();
  Take(counts, o.EnquiryText);
  o.Answer = counts.i32le();
  Take(counts, o.AnswerText);
  o.Kind = counts.i32le();
  if (!r.ok() || !counts.ok()) return false;
  out = o;
  return true;
}

}  // namespace hardware

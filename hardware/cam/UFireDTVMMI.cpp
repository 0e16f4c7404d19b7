/*
 * Decodes one MMI object from the FireDTV library into a TMMIObject and tells the caller what to
 * do with it. ReadFireDTVMMIObject trims the buffer to the reported length and picks by tag: a
 * close or unknown tag leaves the object alone, an enquiry is decoded in place, and menus and
 * lists go through ReadMenu, which takes three heading texts and then items from ReadText.
 */
#include "hardware/cam/UFireDTVMMI.h"

#include <algorithm>
#include <string_view>

#include "platform/rtl/ByteReader.h"

namespace hardware {
namespace {

constexpr size_t kMaxEnquiryText = MMITextSize - 1;  // room for the terminator

// One text object (text_last or text_more, short length form) into field;
// false when there is none, another tag, the long form, or it runs past the end.
template <size_t N>
bool ReadText(rtl::ByteReader& in, std::array<char, N>& field) {
  const uint32_t tag = in.u24be();
  const uint8_t length = in.u8();
  if (!in.ok() || (tag != kMMITagTextLast && tag != kMMITagTextMore) || length >= 0x80) return false;
  const auto text = in.bytes(length);
  if (!in.ok()) return false;
  // A text longer than its field is still consumed whole, so the next read starts at the next tag.
  // A 60-byte item is stored as its first 42 bytes, without a terminator.
  SetFieldText(field, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  return true;
}

void ReadMenu(std::span<const uint8_t> body, TMMIObject& object) {
  rtl::ByteReader in(body.data(), body.size());
  in.skip(1);  // the choice count; the items are counted as read
  if (!ReadText(in, object.Title) || !ReadText(in, object.SubTitle) || !ReadText(in, object.BottomLine)) {
    object.ItemCount = 0;
    return;
  }
  int32_t items = 0;
  // A text that fails to parse ends the list, and the items before it stay counted.
  while (in.pos() + 1 < body.size() && size_t(items) < MMIMaxItems && ReadText(in, object.Items[size_t(items)]))
    ++items;
  object.ItemCount = items;
}

}  // namespace

TFireMMIAction ReadFireDTVMMIObject(uint32_t tag, uint32_t length, std::span<const uint8_t> buffer,
                                    TMMIObject& object) {
  const std::span<const uint8_t> body = buffer.first(std::min<size_t>(length, buffer.size()));
  switch (tag) {
    case kMMITagCloseMMI:
      return TFireMMIAction::Close;
    case kMMITagEnq: {
      object.Kind = mkEnquiry;
      // Bit 0 of the first byte sets Blind to -1. A body of 01 04 gives Blind -1, AnswerLength 4
      // and an empty text.
      object.Blind = !body.empty() && (body[0] & 1) ? -1 : 0;
      object.AnswerLength = body.size() > 1 ? body[1] : 0;
      const auto text = body.size() > 2 ? body.subspan(2) : std::span<const uint8_t>{};
      const size_t n = std::min(text.size(), kMaxEnquiryText);
      SetFieldText(object.EnquiryText, std::string_view(reinterpret_cast<const char*>(text.data()), n));
      return TFireMMIAction::Show;
    }
    case kMMITagMenuLast:
    case kMMITagMenuMore:
    case kMMITagListLast:
    case kMMITagListMore: {
      if (tag == kMMITagMenuLast || tag == kMMITagListLast) object = TMMIObject{};
      object.Kind = tag == kMMITagMenuLast || tag == kMMITagMenuMore ? mkMenu : mkList;
      ReadMenu(body, object);
      return TFireMMIAction::Show;
    }
    default:
      return TFireMMIAction::None;
  }
}

}  // namespace hardware

#pragma once
// The CAM's menu, list or enquiry as the CAM modules fill it and the CAM menu
// dialog shows and answers it. Texts are 8-bit characters as the CAM sent
// them, zero-terminated within their field unless they fill it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hardware {

enum TMMIKind : int32_t { mkNone = -1, mkMenu = 1, mkList = 2, mkEnquiry = 3 };

constexpr size_t MMITextSize = 256;
constexpr size_t MMIItemSize = 42;
constexpr size_t MMIMaxItems = 32;

using TMMIText = std::array<char, MMITextSize>;
using TMMIItem = std::array<char, MMIItemSize>;

struct TMMIObject {
  TMMIText Title{};
  TMMIText SubTitle{};
  TMMIText BottomLine{};
  std::array<TMMIItem, MMIMaxItems> Items{};
  int32_t ItemCount = 0;
  int32_t Reserved = 0;
  int32_t Blind = 0;
  int32_t AnswerLength = 0;
  TMMIText EnquiryText{};
  int32_t Answer = 0;
  TMMIText AnswerText{};
  int32_t Kind = mkNone;

  // Item i's text, "" outside 0..ItemCount-1.
  std::string Item(int32_t i) const;
  // Appends an item; false when all 32 are used.
  bool AddItem(std::string_view text);
};

// The text of a field: up to its terminator or its end.
template <size_t N>
std::string FieldText(const std::array<char, N>& field) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::string(field.data(), n);
}

// Stores text in a field, cut to fit; the rest is zeroed.
template <size_t N>
void SetFieldText(std::array<char, N>& field, std::string_view text) {
  field.fill(0);
  text.copy(field.data(), N);
}

}  // namespace hardware

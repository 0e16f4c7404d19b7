#pragma once
// An edit with an input mask, "mask;save literals;blank": '0' a digit, '9' a
// digit or blank, 'L'/'l' a letter, 'A'/'a' a letter or digit, 'C'/'c' any
// character (upper case: required), '#' a digit or sign, '\' makes the next
// character literal, '!' trims leading blanks from Text, '>' and '<' switch to
// upper or lower case. Every other character is a literal the caret skips.
#include "platform/vcl/controls/Edit.h"

namespace vcl {

class TMaskEdit : public TCustomEdit {
public:
  explicit TMaskEdit(TComponent* owner) : TCustomEdit(owner) {}

  const std::string& EditMask() const { return mask_; }
  // A mask that does not parse is refused with a logged message and the old one stays.
  bool SetEditMask(const std::string& mask);
  // The text with the blanks as typed so far ("12:_5").
  std::string EditText() const;
  // What the mask says the value is: literals kept or left out, blanks trimmed where '!' says.
  std::string MaskedText() const;
  // Every required position filled.
  bool IsComplete() const;
  // Fills the positions from a value, as typing it would; false when a character does not fit.
  bool SetMaskedText(std::string_view value);

protected:
  void DoKeyPress(char32_t& key) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;

private:
  struct Slot {
    char kind = 0;  // mask character, 0 for a literal
    char32_t literal = 0;
    int caseShift = 0;  // +1 upper, -1 lower
  };
  static bool Parse(const std::string& mask, std::vector<Slot>& slots, bool& saveLiterals, char32_t& blank, bool& trim);
  bool Accepts(const Slot& s, char32_t c) const;
  int NextEditable(int from, int step) const;
  void Show();
  std::string mask_;
  std::vector<Slot> slots_;
  std::u32string value_;  // one per slot: the literal, the typed character or the blank
  bool saveLiterals_ = true, trimLeading_ = false;
  char32_t blank_ = '_';
};

}  // namespace vcl

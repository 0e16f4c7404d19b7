/*
 * Holds typed text to an input mask. Parse turns the mask into slots, and value_ keeps one code
 * point per slot, so a caret position, a slot index and an index into value_ are the same number.
 * A key is checked and written into its slot, then Show copies value_ into the edit's text. Values
 * leave through MaskedText and come in through SetMaskedText. With an empty mask there are no
 * slots and the plain edit behaviour applies.
 */
#include "platform/vcl/controls/MaskEdit.h"

#include "platform/rtl/DebugOutput.h"

namespace vcl {

using namespace win;

namespace {

bool IsMaskDigit(char32_t c) { return c >= '0' && c <= '9'; }
// Every code point from U+00C0 up passes as a letter, which lets accented Latin, Greek and
// Cyrillic through without a table.
bool IsMaskLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0; }

std::string MaskUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

bool TMaskEdit::Parse(const std::string& mask, std::vector<Slot>& slots, bool& saveLiterals, char32_t& blank, bool& trim) {
  std::u32string m = gdi::DecodeUtf8(mask);
  saveLiterals = true;
  blank = '_';
  trim = false;
  // Up to two fields after the mask itself; a '\;' belongs to the mask.
  std::vector<size_t> semis;
  // A backslash and the character after it are stepped over together, so an escaped semicolon is
  // not taken for a field separator.
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '\\') ++i;
    else if (m[i] == ';') semis.push_back(i);
  }
  if (semis.size() > 2) return false;
  std::u32string body = semis.empty() ? m : m.substr(0, semis[0]);
  if (!semis.empty()) {
    const std::u32string save = m.substr(semis[0] + 1, (semis.size() > 1 ? semis[1] : m.size()) - semis[0] - 1);
    if (save != U"0" && save != U"1") return false;
    saveLiterals = save == U"1";
  }
  if (semis.size() > 1) {
    const std::u32string b = m.substr(semis[1] + 1);
    if (b.size() != 1) return false;
    blank = b[0];
  }
  int caseShift = 0;
  slots.clear();
  for (size_t i = 0; i < body.size(); ++i) {
    const char32_t c = body[i];
    switch (c) {
      case '!': trim = true; continue;
      case '>': caseShift = 1; continue;
      // '<>' ends case shifting; its '>' is consumed here, or the next pass would read it as the
      // switch to upper case.
      case '<': caseShift = (i + 1 < body.size() && body[i + 1] == '>') ? (++i, 0) : -1; continue;
      case '\\':
        if (++i >= body.size()) return false;  // nothing to make literal
        slots.push_back({0, body[i], 0});
        continue;
      case '0': case '9': case 'L': case 'l': case 'A': case 'a': case 'C': case 'c': case '#':
        slots.push_back({char(c), 0, caseShift});
        continue;
      default: slots.push_back({0, c, 0});
    }
  }
  return !slots.empty();
}

bool TMaskEdit::SetEditMask(const std::string& mask) {
  std::vector<Slot> slots;
  bool save = true, trim = false;
  char32_t blank = '_';
  // Parse writes into locals because it may fail halfway; the members change only once the whole
  // mask has parsed. An empty mask skips Parse and removes masking.
  if (!mask.empty() && !Parse(mask, slots, save, blank, trim)) {
    rtl::OutputDebugStringA("edit mask \"" + mask + "\" not understood; kept \"" + mask_ + "\"");
    return false;
  }
  mask_ = mask;
  slots_ = std::move(slots);
  saveLiterals_ = save;
  trimLeading_ = trim;
  blank_ = blank;
  value_.clear();
  for (const Slot& s : slots_) value_.push_back(s.kind ? blank_ : s.literal);
  Show();
  return true;
}

bool TMaskEdit::Accepts(const Slot& s, char32_t c) const {
  switch (s.kind) {
    case '0': case '9': return IsMaskDigit(c);
    case '#': return IsMaskDigit(c) || c == '+' || c == '-';
    case 'L': case 'l': return IsMaskLetter(c);
    case 'A': case 'a': return IsMaskLetter(c) || IsMaskDigit(c);
    case 'C': case 'c': return c >= ' ';
    default: return false;
  }
}

std::string TMaskEdit::EditText() const { return MaskUtf8(value_); }

std::string TMaskEdit::MaskedText() const {
  std::u32string out;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].kind && !saveLiterals_) continue;
    // With mask '00:00;0;_' and '12:_5' typed, the colon is dropped and the blank becomes a space,
    // giving '12 5'.
    out.push_back(slots_[i].kind && value_[i] == blank_ ? U' ' : value_[i]);
  }
  if (trimLeading_) out.erase(0, out.find_first_not_of(U' ') == std::u32string::npos ? out.size() : out.find_first_not_of(U' '));
  return MaskUtf8(out);
}

bool TMaskEdit::IsComplete() const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    const char k = slots_[i].kind;
    if ((k == '0' || k == 'L' || k == 'A' || k == 'C') && value_[i] == blank_) return false;
  }
  return true;
}

bool TMaskEdit::SetMaskedText(std::string_view text) {
  if (slots_.empty()) {
    SetText(std::string(text));
    return true;
  }
  std::u32string next = value_;
  size_t pos = 0;
  // Works on a copy, so a refused character leaves value_ as it was. With mask '00:00', both
  // '1234' and '12:34' fit: a literal that differs from the character is skipped, an equal one is
  // consumed.
  for (char32_t c : gdi::DecodeUtf8(text)) {
    while (pos < slots_.size() && !slots_[pos].kind && slots_[pos].literal != c) ++pos;
    if (pos >= slots_.size()) return false;
    if (slots_[pos].kind) {
      // A space, which MaskedText writes for an unfilled position, becomes the blank again; 'C'
      // and 'c' keep it as a character.
      if (c == ' ' && slots_[pos].kind != 'C' && slots_[pos].kind != 'c') c = blank_;
      else if (!Accepts(slots_[pos], c)) return false;
      next[pos] = c;
    }
    ++pos;
  }
  value_ = next;
  Show();
  return true;
}

int TMaskEdit::NextEditable(int from, int step) const {
  for (int i = from; i >= 0 && i < int(slots_.size()); i += step)
    if (slots_[size_t(i)].kind) return i;
  return -1;
}

void TMaskEdit::Show() {
  SetText(EditText());
}

void TMaskEdit::DoKeyPress(char32_t& key) {
  if (slots_.empty()) {
    TCustomEdit::DoKeyPress(key);
    return;
  }
  if (OnKeyPress) OnKeyPress(key);
  // A key the handler set to zero ends here, as do control characters; Backspace is dealt with in
  // DoKeyDown.
  if (key < ' ' || ReadOnly) {
    key = 0;
    return;
  }
  const int at = NextEditable(SelStart(), 1);
  if (at < 0 || !Accepts(slots_[size_t(at)], key)) {
    key = 0;  // refused: the mask decides what fits
    return;
  }
  char32_t c = key;
  if (slots_[size_t(at)].caseShift > 0 && c >= 'a' && c <= 'z') c -= 32;
  if (slots_[size_t(at)].caseShift < 0 && c >= 'A' && c <= 'Z') c += 32;
  value_[size_t(at)] = c;
  key = 0;
  Show();
  const int next = NextEditable(at + 1, 1);
  // Set after Show, which replaces the whole text. With no fillable slot left the caret goes to
  // the end.
  SetSelStart(next < 0 ? int(slots_.size()) : next);
}

void TMaskEdit::DoKeyDown(WORD& key, TShiftState s) {
  if (slots_.empty() || (key != VK_BACK && key != VK_DELETE)) {
    TCustomEdit::DoKeyDown(key, s);
    return;
  }
  if (OnKeyDown) OnKeyDown(key, s);
  if (key == 0 || ReadOnly) return;
  // Clears one slot without pulling later characters back: in '12:34' with the caret at 3,
  // Backspace steps over the colon, gives '1_:34' and puts the caret at 1.
  const int at = key == VK_BACK ? NextEditable(SelStart() - 1, -1) : NextEditable(SelStart(), 1);
  key = 0;
  if (at < 0) return;
  value_[size_t(at)] = blank_;
  Show();
  SetSelStart(at);
}

}  // namespace vcl

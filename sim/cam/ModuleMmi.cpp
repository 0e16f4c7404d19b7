/*
 * Encodes scripted menus, lists and enquiries as APDUs and steps through them as the host answers.
 * Start sends at once on an open session; otherwise it leaves pending_ set and Opened sends the
 * first object. After that each menu_answ or answ moves next_ on by one and sends the object it
 * then points at. After a close request session_ stays set until the services report the end
 * through Closed.
 */
#include "sim/cam/ModuleMmi.h"

namespace sim {

namespace {

void PutText(std::vector<uint8_t>& body, const std::string& text) {
  const auto t = MakeApdu(APDU_TEXT_LAST, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  body.insert(body.end(), t.begin(), t.end());
}

TMmiObject MenuOrList(TMmiObject::TKind kind, std::string title, std::string subtitle, std::string bottom,
                      std::vector<std::string> items) {
  TMmiObject o;
  o.kind = kind;
  o.title = std::move(title);
  o.subtitle = std::move(subtitle);
  o.bottom = std::move(bottom);
  o.items = std::move(items);
  return o;
}

}  // namespace

TMmiObject TMmiObject::Menu(std::string title, std::string subtitle, std::string bottom,
                            std::vector<std::string> items) {
  return MenuOrList(TKind::Menu, std::move(title), std::move(subtitle), std::move(bottom), std::move(items));
}

TMmiObject TMmiObject::List(std::string title, std::string subtitle, std::string bottom,
                            std::vector<std::string> items) {
  return MenuOrList(TKind::List, std::move(title), std::move(subtitle), std::move(bottom), std::move(items));
}

TMmiObject TMmiObject::Enquiry(std::string text, uint8_t answerLength, bool blind) {
  TMmiObject o;
  o.kind = TKind::Enquiry;
  o.text = std::move(text);
  o.answerLength = answerLength;
  o.blind = blind;
  return o;
}

TMmiObject TMmiObject::Raw(std::vector<uint8_t> apdu) {
  TMmiObject o;
  o.raw = std::move(apdu);
  return o;
}

// Bytes in raw win over the other fields and go out unchanged. Without them an enquiry carries its
// text bare after the flag and answer length, while menus and lists wrap each text in an APDU of
// its own.
std::vector<uint8_t> TMmiObject::Apdu() const {
  if (!raw.empty()) return raw;
  std::vector<uint8_t> body;
  if (kind == TKind::Enquiry) {
    body = {uint8_t(blind ? 1 : 0), answerLength};
    body.insert(body.end(), text.begin(), text.end());
    return MakeApdu(APDU_ENQ, body);
  }
  body.push_back(uint8_t(items.size()));  // choice_nb / item_nb
  // These three go out even when empty and are not part of the count: two items give a count of 2
  // followed by five text APDUs.
  PutText(body, title);
  PutText(body, subtitle);
  PutText(body, bottom);
  for (const std::string& item : items) PutText(body, item);
  return MakeApdu(kind == TKind::Menu ? APDU_MENU_LAST : APDU_LIST_LAST, body);
}

void TModuleMmi::Start(uint8_t tcid) {
  next_ = 0;
  if (session_) {
    SendCurrent();
    return;
  }
  pending_ = true;
  // opening_ keeps a second Start from asking for a second session. With tcid 0 nothing is
  // requested, but pending_ stays set for a session that opens later.
  if (!opening_ && tcid != 0) {
    opening_ = true;
    services_.OpenSession(tcid, RID_MMI);
  }
}

void TModuleMmi::Opened(TSessionRef s) {
  session_ = s;
  opening_ = false;
  // Goes ahead of the first object, so the host sees the mode request before anything to display.
  if (config_.mmiDisplayControl) services_.SendApdu(s, MakeApdu(APDU_DISPLAY_CONTROL, std::vector<uint8_t>{0x01, 0x01}));
  if (pending_) SendCurrent();
}

void TModuleMmi::Closed(TSessionRef s) {
  if (session_ && *session_ == s) session_.reset();
  opening_ = false;
}

void TModuleMmi::SendCurrent() {
  pending_ = false;
  if (!session_ || next_ >= config_.mmiScript.size()) return;
  services_.SendApdu(*session_, config_.mmiScript[next_].Apdu());
}

void TModuleMmi::Apdu(TSessionRef s, const TApdu& apdu) {
  if (apdu.tag == APDU_MENU_ANSW || apdu.tag == APDU_ANSW || apdu.tag == APDU_CLOSE_MMI ||
      apdu.tag == APDU_DISPLAY_REPLY)
    answers_.emplace_back(apdu.whole.begin(), apdu.whole.end());
  if (apdu.tag == APDU_CLOSE_MMI) {
    services_.CloseSession(s);
    return;
  }
  if (apdu.tag != APDU_MENU_ANSW && apdu.tag != APDU_ANSW) return;
  ++next_;
  // With two scripted objects the first answer makes next_ 1 and sends the second; the next answer
  // makes it 2 and ends the script.
  if (next_ < config_.mmiScript.size()) {
    SendCurrent();
  } else if (config_.closeMmiAfterScript) {
    services_.SendApdu(s, MakeApdu(APDU_CLOSE_MMI, std::vector<uint8_t>{0x00}));
    services_.CloseSession(s);
  }
}

// The recorded answers are kept, so they can still be read after a reset.
void TModuleMmi::Reset() {
  session_.reset();
  pending_ = opening_ = false;
  next_ = 0;
}

}  // namespace sim

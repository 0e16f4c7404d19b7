/*
 * Answers the kernel-streaming requests with which three vendors' drivers expose a CI slot, and
 * turns them into calls on one SimCiSlot. Each vendor class picks out its own property or method
 * set, decodes the raw buffer, acts on the slot and writes the reply in that vendor's layout.
 * Requests for other sets go on to an inner personality, so CI support can be laid over another
 * device behaviour. The slot is shared by pointer, so its state can outlive a single personality.
 */
#include "sim/tuner/VendorCiPersonalities.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/bda/KsProperty.h"
#include "platform/bda/TunnelBuffers.h"
#include "platform/bda/VendorCi.h"
#include "platform/com/Guid.h"
#include "platform/rtl/ByteReader.h"

namespace sim {
namespace {

constexpr com::HRESULT kInvalidPointer = com::HRESULT(0x80004003u);

// Writes little-endian and drops bytes past the end of the buffer: 0x0102 at offset 0 becomes 02
// 01 00 00.
void PutU32(std::span<uint8_t> out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4 && at + i < out.size(); ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Cuts the text at the width or the end of the buffer and writes no terminator. Callers zero the
// buffer first, so a text shorter than its field ends in a zero.
void PutText(std::span<uint8_t> out, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width && i < text.size() && at + i < out.size(); ++i) out[at + i] = uint8_t(text[i]);
}

// Ends at the first zero, at the width or at the end of the buffer, whichever comes first; an
// offset beyond the buffer gives an empty string.
std::string TextAt(std::span<const uint8_t> in, size_t at, size_t width) {
  std::string s;
  for (size_t i = at; i < at + width && i < in.size() && in[i] != 0; ++i) s.push_back(char(in[i]));
  return s;
}

class TCiPersonality : public IPersonality {
public:
  // Without an inner personality a generic one takes its place, so Pass has a target. The slot has
  // no such fallback and must not be null.
  TCiPersonality(std::shared_ptr<SimCiSlot> slot, std::unique_ptr<IPersonality> inner)
      : slot_(std::move(slot)), inner_(inner ? std::move(inner) : std::make_unique<TGenericPersonality>()) {}

protected:
  com::HRESULT Pass(KsRequest& r, DeviceContext& d) { return inner_->Answer(r, d); }
  SimCiSlot& Slot() { return *slot_; }

private:
  std::shared_ptr<SimCiSlot> slot_;
  std::unique_ptr<IPersonality> inner_;
};

// ---- FireDTV ------------------------------------------------------------------------

class TFireDTVCi final : public TCiPersonality {
public:
  using TCiPersonality::TCiPersonality;

  com::HRESULT Answer(KsRequest& r, DeviceContext& d) override {
    if (r.set != bda::KSPROPSETID_FireDTV) return Pass(r, d);
    switch (r.id) {
      case bda::FIREDTV_RESET_CI:
        if (r.kind != KsKind::Set) return com::E_PROP_ID_UNSUPPORTED;
        Slot().Reset();
        return com::S_OK;
      case bda::FIREDTV_GET_CI_STATUS: {
        if (r.kind != KsKind::Get) return com::E_PROP_ID_UNSUPPORTED;
        if (r.data.size() < 2) return com::E_INVALIDARG;
        if (!Slot().ReadStatus()) return bda::FIREDTV_GEN_FAILURE;
        uint16_t status = 0;
        // An empty slot is not an error here: the call succeeds with status 0. Only a failed
        // ReadStatus gives FIREDTV_GEN_FAILURE.
        if (Slot().Present()) status = bda::FIREDTV_CI_MODULE_PRESENT | bda::FIREDTV_CI_APP_READY;
        r.data[0] = uint8_t(status), r.data[1] = uint8_t(status >> 8);
        r.returned = 2;
        return com::S_OK;
      }
      case bda::FIREDTV_HOST2CA: return HostMessage(r);
      default: return com::E_PROP_ID_UNSUPPORTED;
    }
  }

private:
  // The message has a fixed size, and its length field says how much of the payload counts. That
  // length is checked against the payload size before any byte is taken. The payload is read from
  // where the length field ends, so the reader must not be moved in between.
  com::HRESULT HostMessage(KsRequest& r) {
    if (r.kind != KsKind::Set || r.data.size() != bda::FIREDTV_HOST_MESSAGE_SIZE) return com::E_INVALIDARG;
    rtl::ByteReader in(r.data.data(), r.data.size());
    in.seek(bda::FDH_LENGTH);
    const uint16_t length = in.u16le();
    if (length > bda::FIREDTV_PAYLOAD_SIZE) return com::E_INVALIDARG;
    const auto payload = in.bytes(length);
    switch (r.data[bda::FDH_TAG]) {
      case bda::FIREDTV_TAG_RESET: Slot().Reset(); return com::S_OK;
      case bda::FIREDTV_TAG_CA_PMT:
        if (length < 3 || !Slot().Present()) return com::E_FAIL;
        Slot().ReceiveCaPmt({payload.begin(), payload.end()});
        return com::S_OK;
      default: return com::E_INVALIDARG;
    }
  }
};

// ---- Twinhan ------------------------------------------------------------------------

class TTwinhanCi final : public TCiPersonality {
public:
  using TCiPersonality::TCiPersonality;

  com::HRESULT Answer(KsRequest& r, DeviceContext& d) override {
    if (r.set != bda::KSPROPSETID_TwinhanTunnel) return Pass(r, d);
    if (r.kind != KsKind::Set || r.id != bda::TWINHAN_TUNNEL_PROPERTY || r.data.size() < bda::TWINHAN_COMMAND_SIZE)
      return com::E_INVALIDARG;
    rtl::ByteReader c(r.data.data(), bda::TWINHAN_COMMAND_SIZE);
    if (com::ReadGUID(c) != bda::TWINHAN_COMMAND_GUID) return com::E_INVALIDARG;
    const uint32_t code = c.u32le();
    // Each declarator is evaluated in turn, so these reads follow the order of the fields in the
    // command. Reordering them would mix up tokens and lengths.
    const uint32_t inToken = c.u32le(), inLength = c.u32le(), outToken = c.u32le(), outLength = c.u32le();
    const uint32_t countToken = c.u32le();
    // A buffer named in the command must be one lent for the call, and as long as it says.
    std::span<uint8_t> in = bda::ResolveTunnelBuffer(inToken), out = bda::ResolveTunnelBuffer(outToken);
    std::span<uint8_t> count = bda::ResolveTunnelBuffer(countToken);
    // A zero token means no buffer, and its length is then ignored. With a token, a length of 100
    // over a lent buffer of 60 bytes is refused, while over 128 bytes the span is trimmed to 100.
    // The trimming matters because FormOfSize goes by the exact size.
    if ((inToken && in.size() < inLength) || (outToken && out.size() < outLength) || (countToken && count.size() < 4))
      return kInvalidPointer;
    in = in.first(inToken ? inLength : 0);
    out = out.first(outToken ? outLength : 0);
    uint32_t returned = 0;
    const com::HRESULT hr = Control(code, in, out, returned);
    // The count is written on failure too. Control sets returned only just before it succeeds, so
    // a failed command reports 0.
    if (!count.empty()) PutU32(count, 0, returned);
    return hr;
  }

private:
  com::HRESULT Control(uint32_t code, std::span<uint8_t> in, std::span<uint8_t> out, uint32_t& returned) {
    switch (code) {
      case bda::THBDA_IOCTL_CI_GET_STATE: {
        if (out.size() < bda::TWINHAN_CI_STATE_SIZE) return com::E_INVALIDARG;
        std::fill(out.begin(), out.end(), 0);
        PutU32(out, 0, uint32_t(Slot().StateWord(12)));  // 12: CAM present, application ready
        PutU32(out, 12, Slot().PendingMmi() ? 15 : 0);     // an MMI object waits
        returned = bda::TWINHAN_CI_STATE_SIZE;
        return com::S_OK;
      }
      case bda::THBDA_IOCTL_CI_GET_APP_INFO: {
        if (out.size() < bda::TWINHAN_APP_INFO_SIZE) return com::E_INVALIDARG;
        std::fill(out.begin(), out.end(), 0);
        const std::string name = Slot().CamName();
        PutU32(out, 0, name.empty() ? 0 : 1);
        PutText(out, 12, name, 64);
        returned = bda::TWINHAN_APP_INFO_SIZE;
        return com::S_OK;
      }
      case bda::THBDA_IOCTL_CI_INIT_MMI: Slot().EnterMenu(); return com::S_OK;
      case bda::THBDA_IOCTL_CI_CLOSE_MMI: Slot().CloseMenu(); return com::S_OK;
      case bda::THBDA_IOCTL_CI_GET_MMI: {
        // The layout is settled before TakeMmi is called, so a buffer of the wrong size does not
        // touch the slot's MMI object.
        const bda::TwinhanMmiForm* form = FormOfSize(out.size());
        if (!form) return com::E_INVALIDARG;
        const auto mmi = Slot().TakeMmi();
        if (!mmi) return com::E_FAIL;
        WriteForm(*form, *mmi, out);
        returned = uint32_t(out.size());
        return com::S_OK;
      }
      case bda::THBDA_IOCTL_CI_ANSWER: {
        // The answer comes back in the same form layout that delivers an MMI object, with the
        // answer fields read at the offsets of the form that fits the size.
        const bda::TwinhanMmiForm* form = FormOfSize(in.size());
        if (!form) return com::E_INVALIDARG;
        rtl::ByteReader a(in.data(), in.size());
        a.seek(form->answer());
        const int32_t answer = a.i32le();
        a.seek(form->kind());
        Slot().Answer({.kind = a.i32le(), .answer = answer, .text = TextAt(in, form->answerText(), 256)});
        returned = uint32_t(out.size());
        return com::S_OK;
      }
      case bda::THBDA_IOCTL_CI_SEND_PMT:
        if (in.empty() || !Slot().Present()) return com::E_FAIL;
        Slot().ReceiveCaPmt({in.begin(), in.end()});
        return com::S_OK;
      default: return com::E_INVALIDARG;
    }
  }

  // The buffer size is the only sign of which layout the caller uses, so it must match one of the
  // two exactly.
  static const bda::TwinhanMmiForm* FormOfSize(size_t size) {
    if (size == bda::TWINHAN_MMI_SMALL.size) return &bda::TWINHAN_MMI_SMALL;
    if (size == bda::TWINHAN_MMI_LARGE.size) return &bda::TWINHAN_MMI_LARGE;
    return nullptr;
  }

  static void WriteForm(const bda::TwinhanMmiForm& f, const SimMmi& m, std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), 0);
    PutText(out, 0, m.title, 256);
    PutText(out, 256, m.subTitle, 256);
    PutText(out, 512, m.bottomLine, 256);
    // Only as many items as the form has slots are written, each cut to 42 characters. The count
    // field is separate: an itemCount of -1 with three items reports 3, while an itemCount of 50
    // reports 50 however many were written.
    const size_t items = std::min(m.items.size(), f.slots);
    for (size_t i = 0; i < items; ++i) PutText(out, bda::TWINHAN_MMI_ITEMS + i * f.itemSlot, m.items[i], 42);
    // A driver may claim more than its slots.
    PutU32(out, f.itemCount, uint32_t(m.itemCount >= 0 ? size_t(m.itemCount) : m.items.size()));
    PutU32(out, f.blind(), uint32_t(m.blind));
    PutU32(out, f.answerLength(), uint32_t(m.answerLength));
    PutText(out, f.enquiry(), m.enquiry, 256);
    PutU32(out, f.kind(), uint32_t(m.kind));
  }
};

// ---- Digital Devices: the CI filter's methods and properties ---------------------------

class TDigitalDevicesCi final : public TCiPersonality {
public:
  using TCiPersonality::TCiPersonality;

  com::HRESULT Answer(KsRequest& r, DeviceContext& d) override {
    if (r.target != KsTarget::Component) return Pass(r, d);
    if (r.set == bda::KSPROPSETID_DD_CIProbe && r.kind == KsKind::Property) {
      if (r.id != bda::DD_CI_PROBE) return com::E_PROP_ID_UNSUPPORTED;
      std::fill(r.data.begin(), r.data.end(), 0);
      r.returned = uint32_t(std::min<size_t>(r.data.size(), 4));
      return com::S_OK;
    }
    if (r.set == bda::KSPROPSETID_DD_CI && r.kind == KsKind::Property) {
      // The request kind is just Property here, so the direction has to be read from the flags; a
      // call without the set flag is refused.
      if (r.id != bda::DD_CI_DECRYPT_PROGRAM || !(r.flags & bda::KSPROPERTY_TYPE_SET) || r.data.size() < 4)
        return com::E_INVALIDARG;
      rtl::ByteReader in(r.data.data(), r.data.size());
      Slot().DecryptProgram(in.i32le());
      return com::S_OK;
    }
    if (r.set == bda::KSMETHODSETID_DD_CI && r.kind == KsKind::Method) return Method(r);
    return Pass(r, d);
  }

private:
  com::HRESULT Method(KsRequest& r) {
    rtl::ByteReader in(r.data.data(), r.data.size());
    switch (r.id) {
      case bda::DD_METHOD_CAM_RESET: Slot().Reset(); return com::S_OK;
      case bda::DD_METHOD_ENTER_MENU: Slot().EnterMenu(); return com::S_OK;
      case bda::DD_METHOD_CLOSE_MENU:
        Slot().CloseMenu();
        // Forgetting the object makes the next GetMenu answer number 0 unless the slot has a new
        // one. menuId_ is kept, so a later object still gets a fresh number.
        current_.reset();
        return com::S_OK;
      case bda::DD_METHOD_GET_MENU: return GetMenu(r);
      case bda::DD_METHOD_MENU_REPLY: {
        const uint32_t menuId = in.u32le();
        const int32_t choice = in.i32le();
        if (!in.ok()) return com::E_INVALIDARG;
        // The kind comes from the object last fetched by GetMenu, or is 0 if there is none. The
        // menu id is passed on without being compared with menuId_.
        Slot().Answer({.kind = current_ ? current_->kind : 0, .answer = choice, .text = {}, .menuId = menuId});
        return com::S_OK;
      }
      case bda::DD_METHOD_CAM_ANSWER: {
        const uint32_t menuId = in.u32le();
        const uint32_t length = in.u32le();
        const std::string text = in.str(length);
        // The value after the text is not used, but reading it lets the check below refuse a
        // buffer that ends too early.
        in.u32le();
        if (!in.ok()) return com::E_INVALIDARG;
        Slot().Answer({.kind = 3, .answer = text.empty() ? 0 : 3, .text = text, .menuId = menuId});
        return com::S_OK;
      }
      default: return com::E_PROP_ID_UNSUPPORTED;
    }
  }

  // The object on screen, numbered; the same number until the CAM shows another.
  com::HRESULT GetMenu(KsRequest& r) {
    if (r.data.size() < bda::DD_MMI_HEADER) return com::E_INVALIDARG;
    // Repeated polls answer the same object under the same number until the slot yields another.
    // The first object gets 1, which leaves 0 to mean that nothing is shown.
    if (auto next = Slot().TakeMmi()) current_ = std::move(*next), ++menuId_;
    std::string data;
    uint32_t type = 0, count = 0;
    if (current_) {
      const SimMmi& m = *current_;
      // An enquiry uses the count field for the expected answer length and carries a single
      // string; a blind one is reported as type 4 instead of 3.
      if (m.kind == 3) {
        type = m.blind ? 4 : 3;
        count = uint32_t(m.answerLength);
        data = m.enquiry + '\0';
      } else {
        type = uint32_t(m.kind);
        count = uint32_t(m.itemCount >= 0 ? size_t(m.itemCount) : m.items.size());
        // The three heading strings are written even when empty, so the items start after the
        // third zero. Title "A", two empty lines and item "X" give 2 + 1 + 1 + 2 = 6 bytes.
        for (const std::string* t : {&m.title, &m.subTitle, &m.bottomLine}) data += *t + '\0';
        for (const std::string& item : m.items) data += item + '\0';
      }
    }
    // The text is cut to the protocol's limit and to the room after the header. The size check at
    // the top keeps this subtraction from wrapping around.
    data.resize(std::min({data.size(), bda::DD_MMI_DATA, r.data.size() - bda::DD_MMI_HEADER}));
    std::fill(r.data.begin(), r.data.end(), 0);
    PutU32(r.data, 0, current_ ? menuId_ : 0);
    PutU32(r.data, 4, type);
    PutU32(r.data, 8, count);
    PutU32(r.data, 12, uint32_t(data.size()));
    PutText(r.data, bda::DD_MMI_HEADER, data, data.size());
    r.returned = uint32_t(bda::DD_MMI_HEADER + data.size());
    return com::S_OK;
  }

  std::optional<SimMmi> current_;
  uint32_t menuId_ = 0;
};

}  // namespace

// Any vendor other than FireDTV and DigitalDevices gets the Twinhan personality, so a new enum
// value needs its own branch here.
std::unique_ptr<IPersonality> MakeCiPersonality(VendorCi vendor, std::shared_ptr<SimCiSlot> slot,
                                                std::unique_ptr<IPersonality> inner) {
  if (vendor == VendorCi::FireDTV) return std::make_unique<TFireDTVCi>(std::move(slot), std::move(inner));
  if (vendor == VendorCi::DigitalDevices)
    return std::make_unique<TDigitalDevicesCi>(std::move(slot), std::move(inner));
  return std::make_unique<TTwinhanCi>(std::move(slot), std::move(inner));
}

void RegisterCiPersonality(std::string name, VendorCi vendor, std::shared_ptr<SimCiSlot> slot) {
  // The factory holds the slot, so all personalities made under this name work on the same one.
  RegisterPersonality(std::move(name), "", [vendor, slot] { return MakeCiPersonality(vendor, slot); });
}

}  // namespace sim

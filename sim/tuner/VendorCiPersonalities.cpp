#include "sim/tuner/VendorCiPersonalities.h"

#include <algorithm>
#include <vector>

#include "platform/bda/KsProperty.h"
#include "platform/bda/TunnelBuffers.h"
#include "platform/bda/VendorCi.h"
#include "platform/com/Guid.h"
#include "platform/rtl/ByteReader.h"

namespace sim {
namespace {

constexpr com::HRESULT kInvalidPointer = com::HRESULT(0x80004003u);

void PutU32(std::span<uint8_t> out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4 && at + i < out.size(); ++i) out[at + i] = uint8_t(v >> (8 * i));
}

void PutText(std::span<uint8_t> out, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width && i < text.size() && at + i < out.size(); ++i) out[at + i] = uint8_t(text[i]);
}

std::string TextAt(std::span<const uint8_t> in, size_t at, size_t width) {
  std::string s;
  for (size_t i = at; i < at + width && i < in.size() && in[i] != 0; ++i) s.push_back(char(in[i]));
  return s;
}

class TCiPersonality : public IPersonality {
public:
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
    const uint32_t inToken = c.u32le(), inLength = c.u32le(), outToken = c.u32le(), outLength = c.u32le();
    const uint32_t countToken = c.u32le();
    // A buffer named in the command must be one lent for the call, and as long as it says.
    std::span<uint8_t> in = bda::ResolveTunnelBuffer(inToken), out = bda::ResolveTunnelBuffer(outToken);
    std::span<uint8_t> count = bda::ResolveTunnelBuffer(countToken);
    if ((inToken && in.size() < inLength) || (outToken && out.size() < outLength) || (countToken && count.size() < 4))
      return kInvalidPointer;
    in = in.first(inToken ? inLength : 0);
    out = out.first(outToken ? outLength : 0);
    uint32_t returned = 0;
    const com::HRESULT hr = Control(code, in, out, returned);
    if (!count.empty()) PutU32(count, 0, returned);
    return hr;
  }

private:
  com::HRESULT Control(uint32_t code, std::span<uint8_t> in, std::span<uint8_t> out, uint32_t& returned) {
    switch (code) {
      case bda::THBDA_IOCTL_CI_GET_STATE: {
        if (out.size() < bda::TWINHAN_CI_STATE_SIZE) return com::E_INVALIDARG;
        std::fill(out.begin(), out.end(), 0);
        PutU32(out, 0, Slot().Present() ? 12 : 0);         // CAM present, application ready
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
        const bda::TwinhanMmiForm* form = FormOfSize(out.size());
        if (!form) return com::E_INVALIDARG;
        const auto mmi = Slot().TakeMmi();
        if (!mmi) return com::E_FAIL;
        WriteForm(*form, *mmi, out);
        returned = uint32_t(out.size());
        return com::S_OK;
      }
      case bda::THBDA_IOCTL_CI_ANSWER: {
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
    const size_t items = std::min(m.items.size(), f.slots);
    for (size_t i = 0; i < items; ++i) PutText(out, bda::TWINHAN_MMI_ITEMS + i * f.itemSlot, m.items[i], 42);
    PutU32(out, f.itemCount, uint32_t(m.items.size()));  // a driver may claim more than its slots
    PutU32(out, f.blind(), uint32_t(m.blind));
    PutU32(out, f.answerLength(), uint32_t(m.answerLength));
    PutText(out, f.enquiry(), m.enquiry, 256);
    PutU32(out, f.kind(), uint32_t(m.kind));
  }
};

}  // namespace

std::unique_ptr<IPersonality> MakeCiPersonality(VendorCi vendor, std::shared_ptr<SimCiSlot> slot,
                                                std::unique_ptr<IPersonality> inner) {
  if (vendor == VendorCi::FireDTV) return std::make_unique<TFireDTVCi>(std::move(slot), std::move(inner));
  return std::make_unique<TTwinhanCi>(std::move(slot), std::move(inner));
}

void RegisterCiPersonality(std::string name, VendorCi vendor, std::shared_ptr<SimCiSlot> slot) {
  RegisterPersonality(std::move(name), "", [vendor, slot] { return MakeCiPersonality(vendor, slot); });
}

}  // namespace sim

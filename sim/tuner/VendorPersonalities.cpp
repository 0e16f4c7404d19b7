/*
 * Plays the vendor-specific half of a range of tuner drivers, checking each request block field by
 * field and turning accepted ones into DiSEqC messages, bursts, LNB power or PID changes on the
 * simulated frontend. A request enters through a shared base class, which asks the vendor class
 * whether it owns the call, applies the forced-failure switch and then lets the vendor class
 * handle it; unowned calls go to the generic driver. Handlers check before they touch the
 * frontend, so a refused block leaves it unchanged. The vendor classes add only constant members,
 * so what a request changes lives in the device context or in the request itself.
 */
#include "sim/tuner/VendorPersonalities.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "platform/bda/BdaTypes.h"
#include "platform/bda/KsProperty.h"
#include "platform/bda/TunnelBuffers.h"
#include "platform/bda/VendorSets.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/rtl/ByteReader.h"

namespace sim {

namespace {

using Bytes = std::span<const uint8_t>;

// The port value Tongshi accepts as "no switch": the request succeeds and nothing is sent.
constexpr uint32_t kNoPort = 0xFFFFFFFF;
// Power requests carry only on or off, so switching on sets this voltage whatever was set before.
constexpr uint32_t kVolts = 13;

// Reads little-endian at a byte offset: 01 00 00 20 gives 0x20000001.
uint32_t U32(Bytes b, size_t at) {
  rtl::ByteReader r(b);
  r.seek(at);
  return r.u32le();
}

com::GUID GuidAt(Bytes b, size_t at) {
  rtl::ByteReader r(b);
  r.seek(at);
  return com::ReadGUID(r);
}

// True for an empty range as well, so callers check the size of the block first.
bool AllZero(Bytes b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

// A plain property request carries its direction in the flags, while the Set kind says it by
// itself; both count as a write.
bool IsSet(const KsRequest& r) {
  return r.kind == KsKind::Set || (r.kind == KsKind::Property && (r.flags & bda::KSPROPERTY_TYPE_SET));
}

// A request laid out as its driver wants: the call, where it arrived, and its sizes.
bool Shaped(const KsRequest& r, KsKind kind, KsTarget target, size_t instance, size_t data) {
  // Sizes must match exactly. Callers put this first in their conditions, so the fixed offsets
  // tested after it are read only from a block of the expected size.
  return r.kind == kind && r.target == target && r.instance.size() == instance && r.data.size() == data;
}

Bytes Data(const KsRequest& r) { return {r.data.data(), r.data.size()}; }

// What the drivers put on the cable.
void Send(Frontend& fe, Bytes message) {
  // A zero length in a vendor block ends here: nothing is sent, yet the handler still reports
  // success.
  if (!message.empty()) fe.ODU().SendDiseqc(message.data(), message.size());
}
// Drivers encode the choice differently, so callers reduce it to this flag: 1 gives true in the
// Nova block, 2 does in the Twinhan LNB and Anysee blocks.
void Burst(Frontend& fe, bool b) { fe.ODU().SendBurst(b); }
void Power(Frontend& fe, bool on) { fe.ODU().SetVoltage(on ? kVolts : 0); }
// A committed switch to port 0..3 (the band and polarisation bits follow the tune).
void Port(Frontend& fe, uint32_t port) {
  // The port sits in bits 2 and 3 of the last byte: port 2 gives 0xF0 | 2 << 2 = 0xF8. The mask
  // keeps a larger number from spilling into the upper bits.
  const uint8_t m[] = {0xE0, 0x10, 0x38, uint8_t(0xF0 | (port & 3) << 2)};
  Send(fe, m);
}

// A message whose length the block does not carry: the length its command has.
Bytes ByCommand(Bytes room) {
  // The command is the third byte, so a shorter block has none; the empty result is then dropped
  // by Send.
  if (room.size() < 3) return {};
  switch (room[2]) {
    case 0x60: return room.first(3);
    // The minimum cuts the message to the room given: a 0x5A command in AverMedia's four bytes
    // goes out as four, not five.
    case 0x5A: case 0x6E: return room.first(std::min<size_t>(5, room.size()));
    case 0x5C: return room.first(std::min<size_t>(6, room.size()));
    default: return room.first(std::min<size_t>(4, room.size()));
  }
}

// A vendor's driver: its own sets, refused wholesale when the tuner is told to
// fail them; everything else is the generic driver's.
class TVendorPersonality : public TGenericPersonality {
public:
  // Final, so no vendor class can bypass the failure switch. The switch comes before any check of
  // the block, so even a malformed owned request gets E_FAIL, while unowned requests still work.
  com::HRESULT Answer(KsRequest& r, DeviceContext& device) final {
    if (!Owns(r)) return TGenericPersonality::Answer(r, device);
    if (device.failures.vendor) return com::E_FAIL;
    return Handle(r, device);
  }

protected:
  // Decides from the request alone. Once this returns true the generic driver sees the call only
  // if Handle passes it on through Generic.
  virtual bool Owns(const KsRequest& r) const = 0;
  // Runs only for owned requests with the failure switch off, and does its own checking of target,
  // sizes and contents.
  virtual com::HRESULT Handle(KsRequest& r, DeviceContext& device) = 0;
  // The qualified call goes straight to the base, so a request handed on does not come back
  // through Owns and loop.
  com::HRESULT Generic(KsRequest& r, DeviceContext& device) { return TGenericPersonality::Answer(r, device); }
};

// ---- FireDTV: the tuner filter's own set ------------------------------------------

class TFireDTV final : public TVendorPersonality {
  bool Owns(const KsRequest& r) const override { return r.set == bda::KSPROPSETID_FireDTV; }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    const Bytes b = Data(r);
    switch (r.id) {
      case bda::FIREDTV_DISEQC: {
        if (!Shaped(r, KsKind::Set, KsTarget::Filter, 25, 25)) return com::E_INVALIDARG;
        const bool unicable = b[0] == 1;
        // The length limit of 20 is what remains of 25 bytes after the five-byte header, so the
        // message stays inside the block. FF FF FF 01 04 E0 10 38 F0 sends the last four bytes
        // shown. A first byte of 1 is accepted too and handled the same way.
        if ((b[0] != 0xFF && !unicable) || b[1] != 0xFF || b[2] != 0xFF || b[3] != 1 || b[4] > 20)
          return com::E_INVALIDARG;
        Send(d.frontend, b.subspan(5, b[4]));
        return com::S_OK;
      }
      case bda::FIREDTV_LNB_POWER:
        // 0x70 switches on and 0x60 off; other values are refused rather than read as off.
        if (!Shaped(r, KsKind::Set, KsTarget::Filter, 1, 1) || (b[0] != 0x70 && b[0] != 0x60)) return com::E_INVALIDARG;
        Power(d.frontend, b[0] == 0x70);
        return com::S_OK;
      case bda::FIREDTV_PIDS:
      case bda::FIREDTV_PIDS_T: {
        // The count byte, 0x1FFF, then the PIDs as 16-bit values.
        const size_t size = r.id == bda::FIREDTV_PIDS ? 60 : 56, at = r.id == bda::FIREDTV_PIDS ? 24 : 20;
        if (!Shaped(r, KsKind::Set, KsTarget::Filter, size, size) || U32(b, 0) != 1) return com::E_INVALIDARG;
        const size_t count = b[at];
        // Both layouts leave room for 17 entries: 24 + 1 + 34 = 59 fits in 60, and 20 + 1 + 34 =
        // 55 fits in 56. The first entry is 0x1FFF, so 16 real PIDs remain. The count is tested
        // before the entries are read.
        if (count == 0 || at + 1 + 2 * count > size || (b[at + 1] | b[at + 2] << 8) != 0x1FFF) return com::E_INVALIDARG;
        // The list replaces the whole filter, so the old PIDs go first. A count of 1 holds just
        // the 0x1FFF entry and leaves no PID mapped.
        for (uint16_t pid : d.frontend.MappedPids()) d.frontend.UnmapPid(pid);
        // Starts at 1 to skip the 0x1FFF entry. With the count at byte 24, the first PID is read
        // from bytes 27 and 28.
        for (size_t i = 1; i < count; ++i) d.frontend.MapPid(uint16_t(b[at + 1 + 2 * i] | b[at + 2 + 2 * i] << 8));
        return com::S_OK;
      }
      default: return com::E_PROP_ID_UNSUPPORTED;
    }
  }
};

// ---- The Conexant family: one set, several block forms -----------------------------

class TNova final : public TVendorPersonality {
public:
  // One class serves both the Nova and the DVBSky set, which differ here in which block forms they
  // accept.
  explicit TNova(const com::GUID& set) : set_(set) {}

private:
  bool Owns(const KsRequest& r) const override { return r.set == set_; }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    Frontend& fe = d.frontend;
    const Bytes b = Data(r);
    const bool pin = r.target == KsTarget::InputPin;
    switch (r.id) {
      // The drivers share this id, so the block form is told by request kind and sizes. A form
      // that matches is judged on its own fields and does not fall through to the next.
      case bda::NOVA_DISEQC:
        if (pin && Shaped(r, KsKind::Set, r.target, 32, 188)) {  // Nova
          // The message area is bytes 0 to 159 and its length follows at 160. A length of 0 passes
          // and leaves just the burst.
          const uint32_t length = U32(b, 160);
          if (length > 160 || U32(b, 164) != 0 || U32(b, 168) != 3 || U32(b, 172) > 1 || U32(b, 176) != 1 ||
              U32(b, 180) != 3 || U32(b, 184) > 1)
            return com::E_INVALIDARG;
          Send(fe, b.first(length));
          Burst(fe, U32(b, 172) == 1);  // this driver always follows with a burst
          return com::S_OK;
        }
        // Under the DVBSky set this form matches none of the branches and ends as an invalid
        // argument.
        if (pin && Shaped(r, KsKind::Set, r.target, 32, 180) && set_ == bda::KSPROPSETID_Nova) {  // Conexant
          const uint32_t burst = U32(b, 164);
          // The length byte sits right behind the message area, so 151 is the longest message that
          // does not run into it. A burst value of 0 is refused here, unlike in the form above,
          // where 0 is a valid choice.
          if (b[151] > 151 || (burst != 1 && burst != 2) || U32(b, 168) != 3 || U32(b, 176) > 1) return com::E_INVALIDARG;
          Send(fe, b.first(b[151]));
          Burst(fe, burst == 1);
          return com::S_OK;
        }
        // This form is a Get whose input travels in the instance; r.data is left as it was.
        if (pin && r.kind == KsKind::Get && r.instance.size() == 188 && r.data.size() == 188) {  // Qex
          const Bytes in{r.instance.data(), r.instance.size()};
          // The word at 172 picks the operation: 3 sends a message, 0 switches LNB power by the
          // word at 184, and the rest is refused.
          if (U32(in, 172) == 3) {
            if (in[151] > 151 || U32(in, 168) != 2 || U32(in, 180) > 1) return com::E_INVALIDARG;
            Send(fe, in.first(in[151]));
          } else if (U32(in, 172) == 0 && U32(in, 184) <= 1) {
            Power(fe, U32(in, 184) == 1);
          } else {
            return com::E_INVALIDARG;
          }
          // The full block size is reported although nothing was written to it.
          r.returned = 188;
          return com::S_OK;
        }
        // Ten message bytes with the length in the eleventh: a last byte of 4 sends bytes 0 to 3.
        if (pin && Shaped(r, KsKind::Set, r.target, 11, 11)) {  // the newer Qex driver
          if (b[10] > 10) return com::E_INVALIDARG;
          Send(fe, b.first(b[10]));
          return com::S_OK;
        }
        return com::E_INVALIDARG;
      // This case and the three after it check the block and its values and answer; none of them
      // changes the frontend.
      case bda::NOVA_UNICABLE_PREPARE:
        return pin && Shaped(r, KsKind::Set, r.target, 0, 28) && U32(b, 0) == 0 && U32(b, 12) == 1 ? com::S_OK
                                                                                                 : com::E_INVALIDARG;
      case bda::NOVA_PILOT:
        return pin && Shaped(r, KsKind::Set, r.target, 32, 4) && (U32(b, 0) == 1 || U32(b, 0) == 2) ? com::S_OK
                                                                                                  : com::E_INVALIDARG;
      case bda::NOVA_ROLL_OFF:
        return pin && Shaped(r, KsKind::Set, r.target, 32, 4) && U32(b, 0) <= 3 ? com::S_OK : com::E_INVALIDARG;
      case bda::GENIATECH_S2: {
        const uint32_t rollOff = U32(b, 0);
        return pin && Shaped(r, KsKind::Set, r.target, 32, 8) && (rollOff <= 2 || rollOff == 255) && U32(b, 4) <= 1
                   ? com::S_OK
                   : com::E_INVALIDARG;
      }
      default: return com::E_PROP_ID_UNSUPPORTED;
    }
  }
  const com::GUID set_;
};

// ---- Twinhan: driver control codes through a tunnel -------------------------------

class TTwinhan final : public TVendorPersonality {
  bool Owns(const KsRequest& r) const override { return r.set == bda::KSPROPSETID_TwinhanTunnel; }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    const Bytes cmd = Data(r);
    if (r.id != bda::TWINHAN_TUNNEL_PROPERTY) return com::E_PROP_ID_UNSUPPORTED;
    if (!Shaped(r, KsKind::Set, KsTarget::InputPin, bda::TWINHAN_INSTANCE_SIZE, bda::TWINHAN_COMMAND_SIZE) ||
        GuidAt(cmd, bda::TWC_GUID) != bda::TWINHAN_COMMAND_GUID || U32(cmd, bda::TWC_OUT) != 0)
      return com::E_INVALIDARG;
    const uint32_t code = U32(cmd, bda::TWC_CODE), inLength = U32(cmd, bda::TWC_IN_LENGTH);
    // Judged before the buffer is looked up, so an unsupported code gets this answer whatever its
    // buffer holds.
    if (code != bda::TWINHAN_LNB && code != bda::TWINHAN_DISEQC && code != bda::TWINHAN_ANTENNA)
      return com::E_PROP_ID_UNSUPPORTED;  // the CI codes
    // The driver reads the caller's buffer in place, lent for the call.
    const std::span<uint8_t> lent = bda::ResolveTunnelBuffer(U32(cmd, bda::TWC_IN));
    // The lent buffer may be longer than the stated length; only the stated part counts as input.
    if (lent.size() < inLength) return com::E_INVALIDARG;
    const Bytes input = lent.first(inLength);
    // Keeps a copy in the request, because the buffer is lent just for the call. It is taken
    // before the contents are checked, so a refused block is recorded too.
    r.indirect.assign(input.begin(), input.end());
    Frontend& fe = d.frontend;
    switch (code) {
      case bda::TWINHAN_LNB: {
        if (input.size() != bda::TWINHAN_LNB_SIZE || input[0] > 1 || input[1] > 2 || input[17] > 4)
          return com::E_INVALIDARG;
        Power(fe, input[0] == 1);
        // Zero means no burst here, and no port change below; 2 gives true and 1 false.
        if (input[1]) Burst(fe, input[1] == 2);
        // Ports count from 1 in this block: 3 becomes port 2 and goes out with 0xF8 as its last
        // byte.
        if (input[17]) Port(fe, input[17] - 1u);
        return com::S_OK;
      }
      case bda::TWINHAN_DISEQC: {
        const uint32_t length = U32(input, 0);
        // The length word takes the first four bytes and the message starts at 4; zero is refused
        // here instead of being quietly dropped.
        if (input.size() != bda::TWINHAN_DISEQC_SIZE || length == 0 || length > 12) return com::E_INVALIDARG;
        if (length == 1) Burst(fe, input[4] == 0xFF);  // a one-byte message is the burst
        else Send(fe, input.subspan(4, length));
        return com::S_OK;
      }
      // Only the antenna code gets this far, since other codes were turned away above. It is
      // checked and has no effect on the frontend.
      default:
        return input.size() == 4 && U32(input, 0) <= 1 ? com::S_OK : com::E_INVALIDARG;
    }
  }
};

// ---- TerraTec hybrids: input and demodulator mode, on the output pin --------------

class TTerraTec final : public TVendorPersonality {
  bool Owns(const KsRequest& r) const override { return r.set == bda::KSPROPSETID_TerraTecHTC; }
  com::HRESULT Handle(KsRequest& r, DeviceContext&) override {
    if (r.id != bda::TERRATEC_INPUT && r.id != bda::TERRATEC_DEMOD_MODE) return com::E_PROP_ID_UNSUPPORTED;
    if (r.target != KsTarget::OutputPin) return com::E_INVALIDARG;
    // Answered before the size checks, so a probe needs only the right id and pin.
    if (r.kind == KsKind::QuerySupported) {
      r.support = bda::KSPROPERTY_SUPPORT_SET;
      return com::S_OK;
    }
    if (!Shaped(r, KsKind::Set, KsTarget::OutputPin, 32, 4)) return com::E_INVALIDARG;
    const Bytes in{r.instance.data(), r.instance.size()};
    // The instance repeats the call: set GUID at 0, id at 16, the value 2 at 20, then eight zero
    // bytes. A header that disagrees with the request it came in is refused.
    if (GuidAt(in, 0) != bda::KSPROPSETID_TerraTecHTC || U32(in, 16) != r.id || U32(in, 20) != 2 ||
        !AllZero(in.subspan(24)))
      return com::E_INVALIDARG;
    const uint32_t v = U32(Data(r), 0);
    // The range depends on the property: 1 to 3 for the input, 0x10 or 0x11 for the demodulator
    // mode.
    const bool ok = r.id == bda::TERRATEC_INPUT ? v >= 1 && v <= 3 : v == 0x10 || v == 0x11;
    return ok ? com::S_OK : com::E_INVALIDARG;
  }
};

// ---- devolo: its own set for S2, the published PID filter set on the output pin ----

class TDevolo final : public TVendorPersonality {
  // Only writes to the PID filter set are claimed; other kinds of request on it go to the generic
  // driver unchecked.
  bool Owns(const KsRequest& r) const override {
    return r.set == bda::KSPROPSETID_Devolo || (r.set == bda::KSPROPSETID_BdaPIDFilter && r.kind == KsKind::Set);
  }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    // Before the graph makes its output pin, the probe reaches the filter.
    const bool probe = r.kind == KsKind::QuerySupported && r.target == KsTarget::Filter;
    if (r.target != KsTarget::OutputPin && !probe) return com::E_INVALIDARG;
    if (r.set == bda::KSPROPSETID_BdaPIDFilter) {
      // A map request has two leading words, the first being 1 and the second the count; other ids
      // have the count alone. The count is therefore the last word of the head in both cases.
      const bool map = r.id == bda::KSPROPERTY_BDA_PIDFILTER_MAP_PIDS;
      const size_t head = map ? 8 : 4;
      // The size must equal the head plus four bytes per PID: mapping two takes 8 + 8 = 16 bytes.
      // The count is widened before it is multiplied.
      if (r.instance.size() != 32 || r.data.size() < head || (map && U32(Data(r), 0) != 1) ||
          r.data.size() != head + 4 * size_t(U32(Data(r), head - 4)))
        return com::E_INVALIDARG;
      // Only the layout is stricter than the generic driver's path; the filter change itself is
      // left to it.
      return Generic(r, d);
    }
    if (r.kind == KsKind::QuerySupported) {
      if (r.id > bda::DEVOLO_ROLL_OFF) return com::E_PROP_ID_UNSUPPORTED;
      r.support = bda::KSPROPERTY_SUPPORT_SET;
      return com::S_OK;
    }
    if (!Shaped(r, KsKind::Set, KsTarget::OutputPin, 32, 4)) return com::E_INVALIDARG;
    const uint32_t v = U32(Data(r), 0);
    if (r.id == bda::DEVOLO_PILOT) return v <= 1 ? com::S_OK : com::E_INVALIDARG;
    // Accepts 0, 1, 2 and 4; 3 is refused.
    if (r.id == bda::DEVOLO_ROLL_OFF) return v <= 2 || v == 4 ? com::S_OK : com::E_INVALIDARG;
    return com::E_PROP_ID_UNSUPPORTED;
  }
};

// ---- AverMedia: DiSEqC packed into the frequency filter's range --------------------

class TAverMedia final : public TVendorPersonality {
  // Ownership depends on the value, not just the property: an ordinary range value must reach the
  // generic driver, so only the two burst values and a top byte of 0xE0 to 0xE7 are taken.
  bool Owns(const KsRequest& r) const override {
    if (r.set != bda::KSPROPSETID_BdaFrequencyFilter || r.id != bda::KSPROPERTY_BDA_RF_TUNER_RANGE || !IsSet(r) ||
        r.data.size() < 4)
      return false;
    const uint32_t v = U32(Data(r), 0);
    return v == 0x20000001 || v == 0x20000002 || (v >> 24 >= 0xE0 && v >> 24 <= 0xE7);
  }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    const uint32_t v = U32(Data(r), 0);
    // Owns let in just two values with this top digit, so anything else past this point is a
    // message.
    if (v >> 28 == 2) {
      Burst(d.frontend, v == 0x20000002);
      return com::S_OK;
    }
    // The first message byte is the highest: 0xE01038F4 becomes E0 10 38 F4 and all four are sent.
    // With 0x60 as the third byte only three go out.
    const uint8_t m[] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Send(d.frontend, ByCommand(m));
    return com::S_OK;
  }
};

// ---- DVBWorld: a device control on the receiver component --------------------------

class TDVBWorld final : public TVendorPersonality {
  // Recognised by its control code, as a device control is not addressed by property set.
  bool Owns(const KsRequest& r) const override {
    return r.kind == KsKind::DeviceIo && r.id == bda::DVBWORLD_DISEQC_CODE;
  }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    const Bytes in{r.instance.data(), r.instance.size()};
    // The GUID fills bytes 0 to 15, the message area 16 to 271 and the length follows at 272, so
    // 256 is the most that fits.
    if (r.target != KsTarget::Component || in.size() != bda::DVBWORLD_DISEQC_SIZE || !r.data.empty() ||
        GuidAt(in, 0) != bda::DVBWorldBlock || U32(in, 272) > 256)
      return com::E_INVALIDARG;
    Send(d.frontend, in.subspan(16, U32(in, 272)));
    return com::S_OK;
  }
};

// ---- Omicom, Tongshi: property requests on the tuner filter's control --------------

class TOmicom final : public TVendorPersonality {
  bool Owns(const KsRequest& r) const override { return r.set == bda::KSPROPSETID_Omicom; }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    if (r.id != bda::OMICOM_DISEQC) return com::E_PROP_ID_UNSUPPORTED;
    // The flags must equal the set flag exactly, so a request with extra flags is refused. The
    // length word comes first and the message follows at 4.
    if (!Shaped(r, KsKind::Property, KsTarget::Filter, 24, bda::OMICOM_DISEQC_SIZE) ||
        r.flags != bda::KSPROPERTY_TYPE_SET || U32(Data(r), 0) > 68)
      return com::E_INVALIDARG;
    Send(d.frontend, Data(r).subspan(4, U32(Data(r), 0)));
    return com::S_OK;
  }
};

class TTongshi final : public TVendorPersonality {
  bool Owns(const KsRequest& r) const override { return r.set == bda::KSPROPSETID_Tongshi; }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    if (r.id != bda::TONGSHI_PORT) return com::E_PROP_ID_UNSUPPORTED;
    // A block of the wrong size reads as 4, which is outside the valid ports, so it is refused
    // without being read.
    const uint32_t port = r.data.size() == 4 ? U32(Data(r), 0) : 4;
    if (!Shaped(r, KsKind::Property, KsTarget::Filter, 24, 4) || r.flags != bda::KSPROPERTY_TYPE_SET ||
        (port > 3 && port != kNoPort))
      return com::E_INVALIDARG;
    if (port != kNoPort) Port(d.frontend, port);
    return com::S_OK;
  }
};

// ---- Zelbo: the filter's set, messages without their length ------------------------

class TZelbo final : public TVendorPersonality {
  // Other ids of this set are not claimed and go to the generic driver.
  bool Owns(const KsRequest& r) const override {
    return r.set == bda::KSPROPSETID_Zelbo && (r.id == bda::ZELBO_DISEQC || r.id == bda::ZELBO_LNB_POWER);
  }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    if (!Shaped(r, KsKind::Set, KsTarget::Filter, 0, bda::ZELBO_BLOCK_SIZE)) return com::E_INVALIDARG;
    const Bytes b = Data(r);
    if (r.id == bda::ZELBO_LNB_POWER) {
      if (b[17] > 1) return com::E_INVALIDARG;
      Power(d.frontend, b[17] == 1);
      return com::S_OK;
    }
    // Five bytes are available from offset 21 and no length is given: E0 10 38 F4 sends four of
    // them, and a 0x5C command is cut to five.
    Send(d.frontend, ByCommand(b.subspan(21, 5)));
    return com::S_OK;
  }
};

// ---- TeVii: one of two sets on the input pin ----------------------------------------

class TTeVii final : public TVendorPersonality {
public:
  explicit TTeVii(const com::GUID& set) : set_(set) {}

private:
  // Claims both sets so that the one this instance does not serve is refused by Handle instead of
  // reaching the generic driver.
  bool Owns(const KsRequest& r) const override {
    return r.set == bda::KSPROPSETID_TeVii1 || r.set == bda::KSPROPSETID_TeVii2;
  }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    if (r.set != set_) return com::E_PROP_SET_UNSUPPORTED;
    if (r.id != bda::TEVII_DISEQC) return com::E_PROP_ID_UNSUPPORTED;
    if (r.kind == KsKind::QuerySupported) {
      r.support = bda::KSPROPERTY_SUPPORT_SET;
      return com::S_OK;
    }
    const Bytes b = Data(r);
    // The length byte at 151 follows the message area, as in the Conexant form. The word at 152 is
    // only checked for range.
    if (!Shaped(r, KsKind::Set, KsTarget::InputPin, 32, bda::TEVII_DISEQC_SIZE) || b[151] > 151 || U32(b, 152) > 1)
      return com::E_INVALIDARG;
    Send(d.frontend, b.first(b[151]));
    return com::S_OK;
  }
  // The one set this instance serves; the other is answered as unsupported.
  const com::GUID set_;
};

// ---- Anysee: the receiver component's set, one block as instance and data ----------

class TAnysee final : public TVendorPersonality {
  bool Owns(const KsRequest& r) const override { return r.set == bda::KSPROPSETID_Anysee; }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    if (r.id != bda::ANYSEE_DISEQC) return com::E_PROP_ID_UNSUPPORTED;
    const Bytes b = Data(r);
    // Data and instance must be identical byte for byte; the size check ahead of the comparison
    // keeps it within both. The length at 24 is at most 16, so the message from 28 ends before the
    // burst word at 44.
    if (!Shaped(r, KsKind::Set, KsTarget::Component, bda::ANYSEE_DISEQC_SIZE, bda::ANYSEE_DISEQC_SIZE) ||
        !std::equal(b.begin(), b.end(), r.instance.begin()) || GuidAt(b, 0) != bda::KSPROPSETID_Anysee ||
        U32(b, 16) != bda::ANYSEE_DISEQC || U32(b, 20) != 2 || U32(b, 24) > 16 || U32(b, 44) > 2)
      return com::E_INVALIDARG;
    Send(d.frontend, b.subspan(28, U32(b, 24)));
    // The burst follows the message: 0 sends none, 1 gives false and 2 true.
    if (U32(b, 44)) Burst(d.frontend, U32(b, 44) == 2);
    return com::S_OK;
  }
};

// ---- Realtek: demodulator type and cable values on the filter ----------------------

class TRealtek final : public TVendorPersonality {
  bool Owns(const KsRequest& r) const override {
    return r.set == bda::KSPROPSETID_RealtekDemod || r.set == bda::KSPROPSETID_RealtekCable;
  }
  com::HRESULT Handle(KsRequest& r, DeviceContext&) override {
    // Comes before the id checks, so an unknown id with the wrong shape is an invalid argument,
    // not an unsupported property.
    if (!Shaped(r, KsKind::Set, KsTarget::Filter, 0, 4)) return com::E_INVALIDARG;
    const uint32_t v = U32(Data(r), 0);
    if (r.set == bda::KSPROPSETID_RealtekDemod)
      return r.id != bda::REALTEK_DEMOD_TYPE ? com::E_PROP_ID_UNSUPPORTED : v == 0 || v == 2 ? com::S_OK : com::E_INVALIDARG;
    if (r.id == bda::REALTEK_MODULATION) return v <= 5 ? com::S_OK : com::E_INVALIDARG;
    // Has a lower limit but no upper one.
    if (r.id == bda::REALTEK_SYMBOL_RATE) return v >= 1000 ? com::S_OK : com::E_INVALIDARG;
    return com::E_PROP_ID_UNSUPPORTED;
  }
};

// ---- Genpix: the filter's set, a burst or a message --------------------------------

class TGenpix final : public TVendorPersonality {
  bool Owns(const KsRequest& r) const override { return r.set == bda::KSPROPSETID_Genpix; }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    if (r.id != bda::GENPIX_DISEQC) return com::E_PROP_ID_UNSUPPORTED;
    const Bytes b = Data(r);
    if (!Shaped(r, KsKind::Set, KsTarget::Filter, 0, bda::GENPIX_DISEQC_SIZE) || U32(b, 40) > 8 || U32(b, 52) > 1)
      return com::E_INVALIDARG;
    const uint32_t length = U32(b, 40);
    // With no message, the first message byte at 44 chooses the burst instead, and must be 0 or 1.
    // A length of 4 sends bytes 44 to 47.
    if (length == 0) {
      if (b[44] > 1) return com::E_INVALIDARG;
      Burst(d.frontend, b[44] == 1);
    } else {
      Send(d.frontend, b.subspan(44, length));
    }
    return com::S_OK;
  }
};

// ---- Digital Devices: node requests on the input pin; an optional probe answer -----

class TDigitalDevices final : public TVendorPersonality {
public:
  explicit TDigitalDevices(std::optional<std::vector<uint8_t>> probe) : probe_(std::move(probe)) {}

private:
  // The probe set is claimed wherever it arrives, so a misdirected probe is refused here. DiSEqC
  // commands are claimed only as plain properties on the input pin; the rest stay generic.
  bool Owns(const KsRequest& r) const override {
    return r.set == bda::KSPROPSETID_DDProbe ||
           (r.set == bda::KSPROPSETID_BdaDiseqCommand && r.kind == KsKind::Property && r.target == KsTarget::InputPin);
  }
  com::HRESULT Handle(KsRequest& r, DeviceContext& d) override {
    // Node requests: KSPROPERTY, node id 0, reserved 0.
    if (r.kind != KsKind::Property || r.target != KsTarget::InputPin || r.instance.size() != 32 ||
        !AllZero(r.instance.subspan(24)))
      return com::E_INVALIDARG;
    if (r.set == bda::KSPROPSETID_BdaDiseqCommand && r.id == bda::KSPROPERTY_BDA_DISEQC_ENABLE) {
      // This driver takes the value as its DiSEqC mode; raw messages go in every mode.
      return r.flags == bda::KSPROPERTY_TYPE_SET && r.data.size() == 4 && U32(Data(r), 0) <= 0x7F ? com::S_OK
                                                                                                : com::E_INVALIDARG;
    }
    if (r.set == bda::KSPROPSETID_BdaDiseqCommand) return Generic(r, d);
    // Without a configured answer the driver behaves as if it lacked the probe set. This also
    // guards the uses of the answer below.
    if (!probe_) return com::E_PROP_SET_UNSUPPORTED;
    // The caller's buffer may be larger than the answer: a 16-byte answer in a 20-byte buffer
    // reports 16 and leaves the last four bytes alone.
    if (r.id != bda::DD_PROBE || r.flags != bda::KSPROPERTY_TYPE_GET || r.data.size() < probe_->size())
      return com::E_INVALIDARG;
    std::copy(probe_->begin(), probe_->end(), r.data.begin());
    r.returned = uint32_t(probe_->size());
    return com::S_OK;
  }
  // Empty means the probe is unsupported, which differs from holding an answer.
  const std::optional<std::vector<uint8_t>> probe_;
};

template <class T, class... Args>
PersonalityFactory Make(Args... args) {
  // The arguments are captured by value and copied into each new object, so the factory can be
  // called repeatedly and does not depend on the caller's variables.
  return [args...] { return std::make_unique<T>(args...); };
}

}  // namespace

// Some classes are registered under more than one name with different arguments, so each name
// selects one driver variant. The second argument has the form of a hardware id fragment and is
// empty for several names.
void RegisterVendorPersonalities() {
  RegisterPersonality("firedtv", "digital_everywhere", Make<TFireDTV>());
  RegisterPersonality("nova", "subsys_c1000070", Make<TNova>(bda::KSPROPSETID_Nova));
  RegisterPersonality("dvbsky", "subsys_851214f1", Make<TNova>(bda::KSPROPSETID_DVBSky));
  RegisterPersonality("twinhan", "vid_14f7&pid_0001", Make<TTwinhan>());
  RegisterPersonality("terratechtc", "", Make<TTerraTec>());
  RegisterPersonality("devolo", "", Make<TDevolo>());
  RegisterPersonality("avermedia", "vid_07ca&pid_a816", Make<TAverMedia>());
  RegisterPersonality("dvbworld", "vid_04b4&pid_2104", Make<TDVBWorld>());
  RegisterPersonality("omicom", "subsys_102014c4", Make<TOmicom>());
  RegisterPersonality("zelbo", "", Make<TZelbo>());
  RegisterPersonality("tevii", "subsys_9022d460", Make<TTeVii>(bda::KSPROPSETID_TeVii1));
  RegisterPersonality("tevii2", "", Make<TTeVii>(bda::KSPROPSETID_TeVii2));
  RegisterPersonality("tongshi", "", Make<TTongshi>());
  RegisterPersonality("anysee", "vid_1c73&pid_861f", Make<TAnysee>());
  RegisterPersonality("realtek", "vid_0bda&pid_2840", Make<TRealtek>());
  RegisterPersonality("genpix", "vid_09c0", Make<TGenpix>());
  RegisterPersonality("digitaldevices", "subsys_dd0018c3", Make<TDigitalDevices>(std::nullopt));
  // This answer and the next differ only in their first four bytes; the entry above them has no
  // answer at all.
  RegisterPersonality("digitaldevices-probe", "",
                      Make<TDigitalDevices>(std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  RegisterPersonality("digitaldevices-noanswer", "",
                      Make<TDigitalDevices>(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace sim

/*
 * Simulates a CAM slot behind a tuner driver's property interface. A Set or Get on the filter or
 * its input pin ends in TSimCam::Access, which logs the request, applies faults and serves the
 * reset line, slot status, attribute memory or the I/O registers. Host LPDUs written to the data
 * register go to the attached module, and its replies wait in toHost_ for the host to read. The
 * mutex m_ guards this state; Status and Register rely on Access already holding it.
 */
#include "sim/cam/SimCam.h"

#include <algorithm>
#include <cstring>

#include "platform/bda/CiAccess.h"
#include "platform/rtl/Clock.h"
#include "sim/cam/SimModule.h"

namespace sim {

namespace {

// Bits of register 1 when read; the line below has those the host writes to it.
constexpr uint8_t DA = 0x80, FR = 0x40, WE = 0x02;
constexpr uint8_t RS = 0x08, SR = 0x04, SW = 0x02;

// The length takes one byte, so a body may have at most 255 bytes.
void AddTuple(std::vector<uint8_t>& cis, uint8_t tag, const std::vector<uint8_t>& body) {
  cis.push_back(tag);
  cis.push_back(uint8_t(body.size()));
  cis.insert(cis.end(), body.begin(), body.end());
}

void AddText(std::vector<uint8_t>& v, const char* text) { v.insert(v.end(), text, text + std::strlen(text)); }

}  // namespace

// Builds the default card information that a new TSimCam starts with. The sub-tuple lengths are
// written by hand and must follow the strings if those change.
std::vector<uint8_t> GoodCis() {
  std::vector<uint8_t> cis;
  std::vector<uint8_t> vers = {5, 0};
  AddText(vers, "SIMCAM");
  vers.push_back(0);
  AddText(vers, "CAM");
  vers.push_back(0);
  vers.push_back(0xFF);
  AddTuple(cis, 0x15, vers);
  // TPCC_SZ 0x01 (2 address bytes, 1 mask byte), TPCC_LAST 0x0F, base 0x0200,
  // mask 0x03, then the CIF sub-tuple.
  std::vector<uint8_t> config = {0x01, 0x0F, 0x00, 0x02, 0x03, 0xC0, 0x0E, 0x41, 0x02};
  AddText(config, "DVB_CI_V1.00");
  AddTuple(cis, 0x1A, config);
  // Entry 0x0F (interface + default), IF 0x04, FS: one power description, I/O,
  // IRQ; power 0x01 + one parameter; I/O 0x22; IRQ 0x20; then the DVB strings.
  std::vector<uint8_t> entry = {0xCF, 0x04, 0x19, 0x01, 0x1E, 0x22, 0x20, 0xC0, 0x09};
  AddText(entry, "DVB_HOST");
  entry.push_back(0);
  entry.insert(entry.end(), {0xC1, 0x0E});
  AddText(entry, "DVB_CI_MODULE");
  entry.push_back(0);
  AddTuple(cis, 0x1B, entry);
  AddTuple(cis, 0x14, {});
  cis.push_back(0xFF);
  cis.push_back(0x00);
  return cis;
}

TSimCam::TSimCam() : cis_(GoodCis()) {}

void TSimCam::SetCardPresent(bool on) {
  std::lock_guard g(m_);
  present_ = on;
}
void TSimCam::SetCis(std::vector<uint8_t> cis) {
  std::lock_guard g(m_);
  cis_ = std::move(cis);
}
// The size reaches the host as a message when it next raises SR, so a change after that has no
// effect on what was already queued.
void TSimCam::SetBufferSize(uint16_t size) {
  std::lock_guard g(m_);
  offer_ = size;
}
void TSimCam::SetBusyAfterReset(uint32_t ms) {
  std::lock_guard g(m_);
  busyMs_ = ms;
}
// Puts a message straight into the host's read queue, behind those waiting, without the module
// taking part.
void TSimCam::QueueLpdu(std::vector<uint8_t> lpdu) {
  std::lock_guard g(m_);
  toHost_.push_back(std::move(lpdu));
}
// The pointer is used on later host writes and resets, so the module must stay alive while
// attached. Null leaves the CAM without one, and host LPDUs are then just recorded.
void TSimCam::AttachModule(TSimModule* module) {
  std::lock_guard g(m_);
  module_ = module;
}

// This and the getters below return copies made under the lock, so the caller can look at them
// while requests go on.
std::vector<TSimCam::TCall> TSimCam::Calls() {
  std::lock_guard g(m_);
  return calls_;
}
std::vector<std::pair<uint32_t, uint8_t>> TSimCam::MemoryWrites() {
  std::lock_guard g(m_);
  return memWrites_;
}
std::vector<std::vector<uint8_t>> TSimCam::LpdusFromHost() {
  std::lock_guard g(m_);
  return fromHost_;
}
std::optional<uint16_t> TSimCam::NegotiatedSize() {
  std::lock_guard g(m_);
  return negotiated_;
}
std::vector<uint8_t> TSimCam::StreamRouting() {
  std::lock_guard g(m_);
  return routing_;
}
int TSimCam::Resets() {
  std::lock_guard g(m_);
  return resets_;
}

// FR is set in any state, so the host is never told to wait before writing.
uint8_t TSimCam::Status() {
  uint8_t s = FR;
  if (!toHost_.empty()) s |= DA;
  if (faults_.writeError) s |= WE;
  return s;
}

// Serves the four I/O registers: 0 is data, 1 status or command, 2 and 3 the low and high byte of
// the size.
com::HRESULT TSimCam::Register(bool set, uint8_t* buf) {
  const uint32_t reg = bda::CiAccessU32(buf, bda::CIA_ADDRESS);
  // Cut to the data area, so the copies below stay inside it whatever length the request names.
  const uint32_t len = std::min<uint32_t>(bda::CiAccessU32(buf, bda::CIA_LENGTH), bda::CI_ACCESS_DATA_SIZE);
  uint8_t* data = buf + bda::CIA_DATA;
  if (reg > 3) return com::E_INVALIDARG;
  if (!set) {
    switch (reg) {
      case 0: {  // data: the oldest message, whole
        if (toHost_.empty()) return com::E_FAIL;
        // The message leaves the queue before copying, so a read shorter than the message loses
        // the rest.
        std::vector<uint8_t> msg = std::move(toHost_.front());
        toHost_.pop_front();
        uint32_t n = std::min<uint32_t>(len, uint32_t(msg.size()));
        if (n) std::memcpy(data, msg.data(), n);
        bda::CiAccessSetU32(buf, bda::CIA_LENGTH, n);
        return com::S_OK;
      }
      case 1:
        data[0] = Status();
        return com::S_OK;
      default: {
        // The size of the oldest waiting message, 0 if there is none. For 258 bytes register 2
        // gives 02 and register 3 gives 01.
        uint16_t size = toHost_.empty() ? 0 : uint16_t(toHost_.front().size());
        data[0] = reg == 2 ? uint8_t(size) : uint8_t(size >> 8);
        return com::S_OK;
      }
    }
  }
  switch (reg) {
    case 0: {
      std::vector<uint8_t> bytes(data, data + len);
      // While SW is set, data is the host's choice of buffer size, high byte first: 01 00 means
      // 256. Other lengths are accepted but change nothing.
      if (command_ & SW) {
        if (len == 2) negotiated_ = uint16_t(bytes[0] << 8 | bytes[1]);
      } else {
        // The module cuts its replies to the agreed size, or to the offered one until the host has
        // chosen. They are queued within this write, so the next status read already shows DA.
        if (module_)
          for (auto& lpdu : module_->FromHostLpdu(bytes, negotiated_.value_or(offer_))) toHost_.push_back(std::move(lpdu));
        // Moved last, because the module reads the same bytes above.
        fromHost_.push_back(std::move(bytes));
      }
      return com::S_OK;
    }
    case 1: {
      uint8_t cmd = data[0];
      // Clearing comes first, so a write with both RS and SR leaves the size message as the sole
      // entry in the queue.
      if (cmd & RS) toHost_.clear();
      // Queued when SR goes from 0 to 1; writing SR again while it is set adds no second message.
      if ((cmd & SR) && !(command_ & SR)) toHost_.push_back({uint8_t(offer_ >> 8), uint8_t(offer_)});
      command_ = cmd;
      return com::S_OK;
    }
    case 2:
      // Each of these two writes replaces one byte and keeps the other, so the host may write them
      // in either order.
      hostSize_ = uint16_t((hostSize_ & 0xFF00) | data[0]);
      return com::S_OK;
    default:
      hostSize_ = uint16_t((hostSize_ & 0x00FF) | data[0] << 8);
      return com::S_OK;
  }
}

com::HRESULT TSimCam::Access(bool set, uint8_t* buf, uint32_t length) {
  std::lock_guard g(m_);
  if (!buf || length < bda::CI_ACCESS_BUFFER_SIZE) return com::E_INVALIDARG;
  const uint8_t cmd = buf[bda::CIA_COMMAND], value = buf[bda::CIA_VALUE];
  const uint32_t address = bda::CiAccessU32(buf, bda::CIA_ADDRESS), len = bda::CiAccessU32(buf, bda::CIA_LENGTH);
  // Logged ahead of the faults, so requests made to fail are seen in Calls; a missing or too short
  // buffer is not logged.
  calls_.push_back({set, cmd, value, address, len});
  if (faults_.failAll || (faults_.failCommand && *faults_.failCommand == cmd)) return com::E_FAIL;
  uint8_t* data = buf + bda::CIA_DATA;
  const uint64_t now = rtl::Clock().TickCount64();
  switch (cmd) {
    case bda::CIOP_EMSTREAM:
      if (!set) return com::E_INVALIDARG;
      routing_.push_back(value);
      return com::S_OK;
    case bda::CIOP_CICAM_STATUS:
      if (set) return com::E_INVALIDARG;
      data[0] = present_ ? 1 : 0;
      // Ready needs a card, a released reset line and the busy time over: a release at tick 1000
      // with 500 ms busy reads ready from 1500.
      data[1] = present_ && !resetLow_ && now >= readyAt_ ? 1 : 0;
      return com::S_OK;
    case bda::CIOP_RESET:
      if (!set) return com::E_INVALIDARG;
      if (value == 0) {
        resetLow_ = true;
      } else if (resetLow_) {
        resetLow_ = false;
        ++resets_;
        readyAt_ = now + busyMs_;
        // The interface starts over: no command bits, no waiting messages and no agreed size, so
        // the host must negotiate again. The card information, the offered size and the logs
        // remain.
        command_ = 0;
        toHost_.clear();
        negotiated_.reset();
        if (module_) module_->Reset();
      }
      return com::S_OK;
    case bda::CIOP_IORD:
    case bda::CIOP_IOWT:
      // The command must match the direction of the property call, a write through Set and a read
      // through Get.
      if (!present_ || set != (cmd == bda::CIOP_IOWT)) return com::E_FAIL;
      return Register(set, buf);
    case bda::CIOP_READMEM:
      // Too long a request fails here, while the I/O registers shorten it.
      if (set || !present_ || len > bda::CI_ACCESS_DATA_SIZE) return com::E_FAIL;
      // Past the end of the card information memory reads as FF: four bytes from address 98 of a
      // 100-byte image give two real bytes and two FF.
      for (uint32_t i = 0; i < len; ++i) data[i] = address + i < cis_.size() ? cis_[address + i] : 0xFF;
      return com::S_OK;
    case bda::CIOP_WRITEMEM:
      if (!set || !present_ || len > bda::CI_ACCESS_DATA_SIZE) return com::E_FAIL;
      // Writes are recorded byte by byte with their addresses and do not alter what READMEM
      // returns.
      for (uint32_t i = 0; i < len; ++i) memWrites_.emplace_back(address + i, data[i]);
      return com::S_OK;
    default:
      return com::E_INVALIDARG;
  }
}

// ---- the filter and its pins ----

class TSimCamFilter::TPin final : public dshow::TBCBasePin, public bda::IKsPropertySet {
public:
  // The pin shares the filter's lock, and property decides whether it exposes the property set.
  TPin(TSimCamFilter& owner, const char16_t* name, bda::PIN_DIRECTION dir, bool property)
      : TBCBasePin("Sim CAM pin", &owner, &owner.FilterLock(), name, dir), owner_(owner), property_(property) {}

  // Both base classes declare these three methods, so they are forwarded to TBCBasePin to give the
  // object one identity and one reference count.
  com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return TBCBasePin::QueryInterface(iid, out); }
  uint32_t AddRef() override { return TBCBasePin::AddRef(); }
  uint32_t Release() override { return TBCBasePin::Release(); }
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == bda::IID_IKsPropertySet && property_) return com::GetInterface(static_cast<bda::IKsPropertySet*>(this), out);
    return TBCBasePin::NonDelegatingQueryInterface(iid, out);
  }
  // The pins are there to be found, not connected.
  com::HRESULT CheckMediaType(const dshow::MediaType&) override { return com::E_FAIL; }
  com::HRESULT BeginFlush() override { return com::S_OK; }
  com::HRESULT EndFlush() override { return com::S_OK; }

  com::HRESULT Set(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength, void* data,
                   uint32_t dataLength) override {
    // The pin answers to the BDA property set, the filter to the CTRL one; any other set or id is
    // turned down before it reaches the CAM.
    if (set != bda::KSPROPSETID_BdaCiAccess || id != bda::KSPROPERTY_BDA_CI_ACCESS) return com::E_PROP_ID_UNSUPPORTED;
    return owner_.cam_.Access(true, static_cast<uint8_t*>(data), dataLength);
  }
  com::HRESULT Get(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength, void* data,
                   uint32_t dataLength, uint32_t* returned) override {
    if (set != bda::KSPROPSETID_BdaCiAccess || id != bda::KSPROPERTY_BDA_CI_ACCESS) return com::E_PROP_ID_UNSUPPORTED;
    com::HRESULT hr = owner_.cam_.Access(false, static_cast<uint8_t*>(data), dataLength);
    // Success reports the full buffer length, failure 0; how much data is valid stands in the
    // buffer's own length field for a data register read.
    if (returned) *returned = com::SUCCEEDED(hr) ? dataLength : 0;
    return hr;
  }
  com::HRESULT QuerySupported(const com::GUID& set, uint32_t id, uint32_t* support) override {
    // The unsupported fault hides the property in this query alone; Set and Get do not look at it.
    if (owner_.cam_.Faults().unsupported || set != bda::KSPROPSETID_BdaCiAccess || id != bda::KSPROPERTY_BDA_CI_ACCESS)
      return com::E_PROP_ID_UNSUPPORTED;
    if (support) *support = bda::KSPROPERTY_SUPPORT_GET | bda::KSPROPERTY_SUPPORT_SET;
    return com::S_OK;
  }

private:
  TSimCamFilter& owner_;
  bool property_;
};

const com::CLSID kSimCamFilterClass = {0x5EC0CA01, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

// Both kinds get the same two pins; the kind decides whether the input pin or the filter itself
// offers the property set.
TSimCamFilter::TSimCamFilter(TSimCam& cam, TKind kind)
    : TBCBaseFilter("Sim CAM tuner", kSimCamFilterClass), cam_(cam), kind_(kind) {
  pins_[0] = std::make_unique<TPin>(*this, u"MPEG2 Transport", bda::PINDIR_OUTPUT, false);
  pins_[1] = std::make_unique<TPin>(*this, u"Input0", bda::PINDIR_INPUT, kind == TKind::PinProperty);
}

TSimCamFilter::~TSimCamFilter() = default;

// The reference taken here belongs to the caller, who gives it up with Release.
TSimCamFilter* TSimCamFilter::Create(TSimCam& cam, TKind kind) {
  auto* f = new TSimCamFilter(cam, kind);
  f->AddRef();
  return f;
}

// Any other index gives null; no reference is added for the caller.
dshow::TBCBasePin* TSimCamFilter::GetPin(int n) { return n == 0 || n == 1 ? pins_[n].get() : nullptr; }

com::HRESULT TSimCamFilter::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  // For the other kind the request falls through to the base class, so a host has to find the
  // property on the input pin.
  if (iid == bda::IID_IKsPropertySet && kind_ == TKind::FilterProperty)
    return com::GetInterface(static_cast<bda::IKsPropertySet*>(this), out);
  return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
}

com::HRESULT TSimCamFilter::Set(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength,
                                void* data, uint32_t dataLength) {
  if (set != bda::KSPROPSETID_CtrlCiAccess || id != bda::KSPROPERTY_CTRL_CI_ACCESS) return com::E_PROP_ID_UNSUPPORTED;
  return cam_.Access(true, static_cast<uint8_t*>(data), dataLength);
}

com::HRESULT TSimCamFilter::Get(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength,
                                void* data, uint32_t dataLength, uint32_t* returned) {
  // The same access path as the pin's, reached through the filter's own property set.
  if (set != bda::KSPROPSETID_CtrlCiAccess || id != bda::KSPROPERTY_CTRL_CI_ACCESS) return com::E_PROP_ID_UNSUPPORTED;
  com::HRESULT hr = cam_.Access(false, static_cast<uint8_t*>(data), dataLength);
  if (returned) *returned = com::SUCCEEDED(hr) ? dataLength : 0;
  return hr;
}

com::HRESULT TSimCamFilter::QuerySupported(const com::GUID& set, uint32_t id, uint32_t* support) {
  if (cam_.Faults().unsupported || set != bda::KSPROPSETID_CtrlCiAccess || id != bda::KSPROPERTY_CTRL_CI_ACCESS)
    return com::E_PROP_ID_UNSUPPORTED;
  if (support) *support = bda::KSPROPERTY_SUPPORT_GET | bda::KSPROPERTY_SUPPORT_SET;
  return com::S_OK;
}

}  // namespace sim

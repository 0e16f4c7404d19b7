// DiSEqC dispatch, LNB switch-off, the hardware PID filter and the signal
// statistics of a BDA device.
#include <algorithm>
#include <exception>

#include "hardware/bda/UBDADevice.h"
#include "hardware/bda/UVendorDetect.h"
#include "hardware/vendorlib/UTTBDA.h"
#include "hardware/vendorlib/UTerratecXE.h"
#include "platform/com/HResult.h"
#include "platform/rtl/Clock.h"

namespace hardware {

namespace {

constexpr uint8_t kIdleLnbOff = 4;
constexpr uint8_t kIdleLnbQuiet = 1;

bool Contains(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The entries of the first list that the second lacks, in their order. With 0, 100, 200 mapped and
// 0, 200, 300 wanted, one call gives 100 to remove and the swapped call gives 300 to add.
std::vector<uint32_t> Missing(const std::vector<uint32_t>& from, const std::vector<uint32_t>& in) {
  std::vector<uint32_t> out;
  for (uint32_t pid : from)
    if (!Contains(in, pid)) out.push_back(pid);
  return out;
}

}  // namespace

// MappedPids is an array of the filter's capacity; its first MappedPidCount entries are mapped.
std::vector<uint32_t> TBDADevice::Mapped() const {
  // The count is held between 0 and the array size, so a negative or too large one cannot lead
  // past the array.
  const size_t n = std::min(MappedPids.size(), size_t(std::max(MappedPidCount, 0)));
  return {MappedPids.begin(), MappedPids.begin() + ptrdiff_t(n)};
}

// The array grows when needed but never shrinks, since its size stands for the capacity. Storing
// 16 and 17 in an array of four gives 16, 17, 0, 0 and a count of 2.
void TBDADevice::SetMapped(const std::vector<uint32_t>& pids) {
  if (MappedPids.size() < pids.size()) MappedPids.resize(pids.size());
  std::copy(pids.begin(), pids.end(), MappedPids.begin());
  std::fill(MappedPids.begin() + ptrdiff_t(pids.size()), MappedPids.end(), 0);
  MappedPidCount = int32_t(pids.size());
}

// ---- DiSEqC ----------------------------------------------------------------------

bool TBDADevice::SendDiSEqCCommand(const TDiSEqCStep& step) {
  LogLine(-1, "DeviceSendDiSEqCCommand", BDAVendorName(Vendor));
  switch (Vendor) {
    case bvFireDTV: case bvTwinhan: case bvAverMedia: case bvQexmedia: case bvDVBWorld: case bvTeVii:
    case bvConexant: case bvZelbo: case bvAnysee: case bvGenPix: case bvOmicom: case bvQexmediaNew:
    case bvDVBSky:
      return VendorSendDiSEqC(Vendor, step);
    case bvHauppauge:
    case bvGeniaTech:
      return VendorSendDiSEqC(bvHauppauge, step);
    case bvTechnoTrend:
      // The vendor call needs an open handle, and -1 means there is none. Without it, or when the
      // call fails, the command goes out through the range instead.
      if (TTHandle != -1 && TTSendDiSEqC(TTHandle, step, FirstTuneDone, uint32_t(SlotFrequency))) return true;
      return SendDiSEqCByRange(step);
    case bvTerratec:
      return TerratecSendDiSEqC(step);
    case bvMedion:
      return MedionSendDiSEqC(step);
    case bvPinnacle:
      return SendDiSEqCGeneric(step);
    case bvKNC:
    case bvKNCNew:
      if (KNCLoaded() && !HasOption(core::Diseqc10) && VendorSendDiSEqC(bvKNC, step)) return true;
      return SendDiSEqCByRange(step);
    case bvTechniSat: case bvDevolo: case bvTTDiSEqC:
      return SendDiSEqCByRange(step);
    case bvDigitalDevices:
      if (!DDProbe && VendorSendDiSEqC(bvDigitalDevices, step)) return true;
      return SendDiSEqCGeneric(step);
    default:
      return SendFallbackDiSEqC(step);
  }
}

// Devices of no known vendor: whatever path takes the command.
bool TBDADevice::SendFallbackDiSEqC(const TDiSEqCStep& step) {
  // An empty step has nothing to send and counts as done, so no path is tried and no failure is
  // logged.
  if (step.Length == 0) return true;
  // The order matters, because the first path that reports success ends the search and the later
  // ones are not called.
  if (SendDiSEqCGeneric(step) || VendorSendDiSEqC(bvConexant, step) || VendorSendDiSEqC(bvHauppauge, step))
    return true;
  LogLine(-1, "DeviceSendDiSEqCCommand", "failed: no path took the command");
  return false;
}

bool TBDADevice::SendDiSEqCByRange(const TDiSEqCStep& step) {
  // A step that maps to no port range gives -1 and is refused before any node is touched.
  const int32_t range = DiSEqCPortRange(step);
  if (range == -1) return false;
  auto filters = GetNodeInterfaces<bda::IBDA_FrequencyFilter>(bda::IID_IBDA_FrequencyFilter);
  return !filters.empty() && com::SUCCEEDED(filters.front()->put_Range(uint32_t(range)));
}

bool TBDADevice::SendDiSEqCByCommandNode(const TDiSEqCStep& step) {
  if (!HasOption(core::NoStandard)) return false;
  // Held to the payload's size, so the driver is not told to read beyond the array.
  const uint8_t length = std::min<uint8_t>(step.Length, uint8_t(step.Payload.size()));
  for (auto& node : GetNodeInterfaces<bda::IBDA_DiseqCommand>(bda::IID_IBDA_DiseqCommand)) {
    // Enabled for every command: a driver drops raw messages while commands are disabled.
    if (com::FAILED(node->put_EnableDiseqCommands(1))) continue;
    // A committed command is sent as a source number from 1 to 4, taken from bits 2 and 3 of the
    // fourth byte: 0xF8 has 2 there and gives source 3. Other commands go out as raw bytes.
    const com::HRESULT hr = (step.Flags & dfCommitted)
                                ? node->put_DiseqLNBSource(uint32_t((step.Payload[3] >> 2 & 3) + 1))
                                : node->put_DiseqSendCommand(0, length, step.Payload.data());
    if (com::SUCCEEDED(hr)) return true;
  }
  return false;
}

bool TBDADevice::SendDiSEqCGeneric(const TDiSEqCStep& step) {
  // The command node refuses at once without the NoStandard option, so such devices go straight to
  // the range.
  return SendDiSEqCByCommandNode(step) || SendDiSEqCByRange(step);
}

bool TBDADevice::TerratecSendDiSEqC(const TDiSEqCStep& step) {
  const int32_t range = DiSEqCPortRange(step);
  if (range == -1) return false;
  for (const auto& stats : SignalStatistics) {
    auto filter = com::QueryAs<bda::IBDA_FrequencyFilter>(stats.Get(), bda::IID_IBDA_FrequencyFilter);
    if (!filter) continue;
    const bool ok = com::SUCCEEDED(filter->put_Range(uint32_t(range)));
    // Bit 1 of the fourth byte selects horizontal: 0xF2 is horizontal, 0xF0 vertical. The result
    // of the range call alone decides success, and only the first node with a frequency filter is
    // used.
    filter->put_Polarity(step.Payload[3] & 2 ? bda::BDA_POLARISATION_LINEAR_H : bda::BDA_POLARISATION_LINEAR_V);
    return ok;
  }
  return false;
}

bool TBDADevice::MedionSendDiSEqC(const TDiSEqCStep& step) {
  if (HasOption(core::NoStandard)) return SendDiSEqCByRange(step);
  rtl::Clock().Sleep(250);
  if (DeviceControls.empty()) return false;
  auto& control = DeviceControls.front();
  // The chain stops at the first failure, so a range that was refused is never committed.
  return com::SUCCEEDED(control->StartChanges()) && SendDiSEqCByRange(step) &&
         com::SUCCEEDED(control->CheckChanges()) && com::SUCCEEDED(control->CommitChanges());
}

void TBDADevice::SwitchLNBOff() {
  switch (Vendor) {
    case bvTechnoTrend: case bvTeVii: case bvTTDiSEqC: case bvOmicom:
      TuneIdle(kIdleLnbOff);
      break;
    case bvHauppauge: case bvKNC: case bvQexmedia: case bvZelbo: case bvDigitalDevices: case bvGeniaTech:
    case bvKNCNew: case bvQexmediaNew:
      break;
    default:
      TuneIdle(kIdleLnbQuiet);
  }
  // This comes on top of the idle tuning for FireDTV and Twinhan; for Qexmedia and Zelbo, which
  // the switch leaves untouched, it is the only step.
  if (TunerFilter && (Vendor == bvFireDTV || Vendor == bvTwinhan || Vendor == bvQexmedia || Vendor == bvZelbo))
    SetVendorLNBPowerOff();
}

// ---- PID filter ------------------------------------------------------------------

com::HRESULT TBDADevice::UpdateHardwarePids() {
  if (HasOption(core::UseHardwareFilter)) return com::S_OK;
  const std::vector<uint16_t> pids16 = FilterPids();
  const std::vector<uint32_t> table(pids16.begin(), pids16.end());
  switch (Vendor) {
    case bvFireDTV: {
      if (TunerType == core::ttATSC) return com::E_NOTIMPL;
      const bool terrestrial = TunerType == core::ttTerrestrial;
      // Both layouts leave room for 16 PIDs: (56 - 20 - 3) / 2 and (60 - 24 - 3) / 2 both round
      // down to 16. With 20 wanted PIDs the first 16 are stored and the count byte is 17, as it
      // includes the 0x1FFF entry. PIDs are stored low byte first.
      std::vector<uint8_t> block(terrestrial ? 56 : 60, 0);
      block[0] = 1;
      size_t at = terrestrial ? 20 : 24;
      // The block holds as many PIDs as fit after the count and the 0x1FFF entry.
      const size_t room = (block.size() - at - 3) / 2;
      const size_t n = std::min(table.size(), room);
      block[at++] = uint8_t(n + 1);
      block[at++] = 0xFF;
      block[at++] = 0x1F;
      for (size_t i = 0; i < n; ++i, at += 2) {
        block[at] = uint8_t(table[i]);
        block[at + 1] = uint8_t(table[i] >> 8);
      }
      return FireDTVSetPids(terrestrial ? 6 : 2, block);
    }
    case bvAfatech05:
    case bvAfatech15: {
      if (!AfatechExt) return com::E_NOTIMPL;
      int32_t n = std::min<int32_t>(FilterCount(), std::min<int32_t>(MaxPids, kAfatechPidCapacity));
      n = std::min<int32_t>(n, int32_t(table.size()));
      uint16_t array[kAfatechPidCapacity] = {};
      for (int32_t i = 0; i < n; ++i) array[i] = uint16_t(table[size_t(i)]);
      // While scanning, a free slot takes 0x1FFF as well. A list that already fills the limit is
      // sent without it, and an empty one stays empty and fails below.
      if (Usage == huScan && n > 0 && n < MaxPids && n < kAfatechPidCapacity) array[n++] = 0x1FFF;
      if (n == 0) return com::E_FAIL;
      return AfatechExt->SetPidMap(n, array) ? com::S_OK : com::E_FAIL;
    }
    case bvDevolo: {
      const auto mapped = Mapped();
      try {
        // PIDs no longer wanted go first, which frees their places in the filter before new ones
        // are added.
        const auto remove = Missing(mapped, table);
        if (!remove.empty()) DevoloSetPids(remove, false);
        const auto add = Missing(table, mapped);
        if (!add.empty()) DevoloSetPids(add, true);
      } catch (const std::exception&) {
        return com::E_UNEXPECTED;
      }
      // Reached only when neither call threw, so after an exception the old list stands and the
      // next update works out the same differences again.
      SetMapped(table);
      return com::S_OK;
    }
    default:
      // A device without a PID map has nothing to program, which is reported as success.
      return PidMap ? UpdatePidMap(table) : com::S_OK;
  }
}

com::HRESULT TBDADevice::UpdatePidMap(const std::vector<uint32_t>& table) {
  LogLine(-1, "AddFilterTable", "Enter");
  com::HRESULT hr = com::S_OK;
  const auto mapped = Mapped();
  try {
    const auto remove = Missing(mapped, table);
    if (!remove.empty()) {
      hr = PidMap->UnmapPID(uint32_t(remove.size()), remove.data());
      LogLine(-1, "AddFilterTable Remove PIDs", com::HResultText(hr));
    }
    const auto add = Missing(table, mapped);
    if (!add.empty()) {
      // MEDIA_TRANSPORT_PACKET asks for whole transport packets, headers included, rather than for
      // their payload.
      hr = PidMap->MapPID(uint32_t(add.size()), add.data(), bda::MEDIA_TRANSPORT_PACKET);
      LogLine(-1, "AddFilterTable add PID", com::HResultText(hr));
    }
  } catch (const std::exception& e) {
    LogLine(-1, "AddFilterTable", e.what());
    return com::E_UNEXPECTED;
  }
  SetMapped(table);
  return hr;
}

// ---- Signal ----------------------------------------------------------------------

bool TBDADevice::SignalLocked() {
  bool locked = false;
  for (const auto& stats : SignalStatistics) {
    uint8_t v = 0;
    // The last node that answers decides; one that fails leaves the earlier result alone. With no
    // answer at all the signal counts as not locked.
    if (com::SUCCEEDED(stats->get_SignalLocked(&v))) locked = v != 0;
  }
  return locked;
}

int32_t TBDADevice::SignalLevel() {
  int32_t quality = 0, strength = 0;
  for (const auto& stats : SignalStatistics) {
    int32_t v = 0;
    // A reading of 0 is treated like no reading, so it does not replace a value from an earlier
    // node.
    if (com::SUCCEEDED(stats->get_SignalQuality(&v)) && v != 0) quality = v;
    v = 0;
    if (com::SUCCEEDED(stats->get_SignalStrength(&v)) && v != 0) strength = v;
  }
  // Drivers give strength in dBm x 1000, or offset by 100.
  if (strength < -999) strength = strength / 1000 + 100;
  // Examples: -45000 became -45 + 100 = 55 above, and 155 becomes 55 here, while 100 stays 100.
  if (strength > 100 && strength <= 200) strength -= 100;
  if (strength > 0 && strength <= 100) return strength;
  // Strength outside 1 to 100, such as 250 or -50, is not used and quality is returned instead,
  // held to 0 to 100.
  return std::clamp(quality, 0, 100);
}

}  // namespace hardware

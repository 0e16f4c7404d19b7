/*
 * Moves the filter's settings between an ini document in memory and the units the filter works in.
 * Open must come first: until then Load returns defaults and the property getters and setters
 * answer E_FAIL. Setters change only the document and raise changed_; a new snapshot from Load
 * picks up all of them but UseDVBClock, and Save puts the document on disk.
 */
#include "streamengine/source/DVBSourceSettings.h"

#include "core/UConfigDir.h"

namespace streamengine {
namespace {

constexpr const char* kParams = "Params";
constexpr int64_t kMsUnits = 10000;        // 100 ns per ms
constexpr int64_t kSecondUnits = 10000000;  // 100 ns per s

// Values are in the file's units, ms and seconds. Load and the property getters share them, so
// both agree on a key that is absent from the file.
struct TDefaults {
  static constexpr int32_t Latency = 350;
  static constexpr int32_t H264Latency = -1;
  static constexpr int32_t MaxTVRadioMS = 700;
  static constexpr int32_t MaxFileMS = 0;
  static constexpr bool CheckTimeStamps = true;
  static constexpr bool H264Aspect = false;
  static constexpr bool MPEG2InDepth = false;
  static constexpr bool IgnoreH264PTS = false;
  static constexpr int32_t Priority = 0;
  static constexpr int32_t PCRDelta = 10;
  static constexpr bool UseDVBClock = false;
};

}  // namespace

void TDVBSourceIni::OpenDefault() { Open(core::GetConfigFile(kDVBSourceIniName, true)); }

void TDVBSourceIni::Open(std::string path) {
  ini_ = std::make_unique<rtl::TMemIniFile>(std::move(path));
  changed_ = false;
}

TDVBSourceSettings TDVBSourceIni::Load() {
  TDVBSourceSettings s;
  changed_ = false;
  // The struct's own initialisers then apply and must match TDefaults: 350 ms there is 3500000
  // here.
  if (!ini_) return s;
  const rtl::TMemIniFile& ini = *ini_;
  // kMsUnits is 64-bit and widens the product: 300000 ms becomes 3000000000, beyond 32 bits.
  s.Latency = ini.ReadInteger(kParams, "udLatency", TDefaults::Latency) * kMsUnits;
  // The default -1 becomes -10000, still negative, so Latency stays in force for H.264.
  s.H264Latency = ini.ReadInteger(kParams, "udH264Latency", TDefaults::H264Latency) * kMsUnits;
  s.MaxTVRadioMS = ini.ReadInteger(kParams, "udMaxTVRadioMS", TDefaults::MaxTVRadioMS);
  s.MaxFileMS = ini.ReadInteger(kParams, "udMaxFileMS", TDefaults::MaxFileMS);
  s.CheckTimeStamps = ini.ReadBool(kParams, "CheckTimeStamps", TDefaults::CheckTimeStamps);
  s.H264Aspect = ini.ReadBool(kParams, "H264Aspect", TDefaults::H264Aspect);
  s.MPEG2InDepth = ini.ReadBool(kParams, "MPEG2InDepth", TDefaults::MPEG2InDepth);
  s.IgnoreH264PTS = ini.ReadBool(kParams, "IgnoreH264PTS", TDefaults::IgnoreH264PTS);
  const int32_t priority = ini.ReadInteger(kParams, "Priority", TDefaults::Priority);
  // Out-of-range values are not clamped to the nearest end: 3 gives 0, not 2.
  s.Priority = priority >= -2 && priority <= 2 ? priority : 0;
  s.PCRWindow = ini.ReadInteger(kParams, "PCRDelta", TDefaults::PCRDelta) * kSecondUnits;
  return s;
}

// Reads the document at each call, so a value from SetUseDVBClock counts without another Load.
bool TDVBSourceIni::UseDVBClock() const {
  return ini_ && ini_->ReadBool(kParams, "UseDVBClock", TDefaults::UseDVBClock);
}

bool TDVBSourceIni::Save() const { return ini_ && ini_->UpdateFile(); }

com::HRESULT TDVBSourceIni::GetMaxBufferMS(int32_t* tvRadioMs, int32_t* fileMs) const {
  // Tested before the pointers, so an unopened document answers E_FAIL even for null arguments.
  if (!ini_) return com::E_FAIL;
  if (!tvRadioMs || !fileMs) return com::E_POINTER;
  *tvRadioMs = ini_->ReadInteger(kParams, "udMaxTVRadioMS", TDefaults::MaxTVRadioMS);
  *fileMs = ini_->ReadInteger(kParams, "udMaxFileMS", TDefaults::MaxFileMS);
  return com::S_OK;
}

com::HRESULT TDVBSourceIni::SetMaxBufferMS(int32_t tvRadioMs, int32_t fileMs) {
  if (!ini_) return com::E_FAIL;
  ini_->WriteInteger(kParams, "udMaxTVRadioMS", tvRadioMs);
  ini_->WriteInteger(kParams, "udMaxFileMS", fileMs);
  changed_ = true;
  return com::S_OK;
}

com::HRESULT TDVBSourceIni::GetLatency(int32_t* ms) const {
  if (!ini_) return com::E_FAIL;
  if (!ms) return com::E_POINTER;
  *ms = ini_->ReadInteger(kParams, "udLatency", TDefaults::Latency);
  return com::S_OK;
}

com::HRESULT TDVBSourceIni::SetLatency(int32_t ms) {
  if (!ini_) return com::E_FAIL;
  ini_->WriteInteger(kParams, "udLatency", ms);
  changed_ = true;
  return com::S_OK;
}

// def must be the constant Load uses for the same key, or the page would show a value the filter
// does not use.
com::HRESULT TDVBSourceIni::GetBool(const char* key, bool def, int32_t* on) const {
  if (!ini_) return com::E_FAIL;
  if (!on) return com::E_POINTER;
  *on = ini_->ReadBool(kParams, key, def) ? -1 : 0;
  return com::S_OK;
}

com::HRESULT TDVBSourceIni::SetBool(const char* key, int32_t on) {
  if (!ini_) return com::E_FAIL;
  // Any non-zero value counts as true, so the -1 that GetBool returns can be passed back.
  ini_->WriteBool(kParams, key, on != 0);
  changed_ = true;
  return com::S_OK;
}

com::HRESULT TDVBSourceIni::GetCheckTimeStamps(int32_t* on) const {
  return GetBool("CheckTimeStamps", TDefaults::CheckTimeStamps, on);
}
com::HRESULT TDVBSourceIni::SetCheckTimeStamps(int32_t on) { return SetBool("CheckTimeStamps", on); }
com::HRESULT TDVBSourceIni::GetUseDVBClock(int32_t* on) const {
  return GetBool("UseDVBClock", TDefaults::UseDVBClock, on);
}
com::HRESULT TDVBSourceIni::SetUseDVBClock(int32_t on) { return SetBool("UseDVBClock", on); }
com::HRESULT TDVBSourceIni::GetH264Aspect(int32_t* on) const {
  return GetBool("H264Aspect", TDefaults::H264Aspect, on);
}
com::HRESULT TDVBSourceIni::SetH264Aspect(int32_t on) { return SetBool("H264Aspect", on); }
com::HRESULT TDVBSourceIni::GetMPEG2InDepth(int32_t* on) const {
  return GetBool("MPEG2InDepth", TDefaults::MPEG2InDepth, on);
}
com::HRESULT TDVBSourceIni::SetMPEG2InDepth(int32_t on) { return SetBool("MPEG2InDepth", on); }

}  // namespace streamengine

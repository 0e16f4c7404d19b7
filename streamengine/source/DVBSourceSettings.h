#pragma once
// DVBSource.ini: the filter's settings, section [Params], kept in memory from
// the filter's first graph join and written back when it leaves the graph.
// TDVBSourceIni also answers the property page's getters and setters.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/Unknown.h"
#include "platform/rtl/IniFile.h"

namespace streamengine {

constexpr const char* kDVBSourceIniName = "DVBSource.ini";

// The settings as the filter and the demultiplexer use them (all but
// UseDVBClock, which is read only at a graph join). Times in 100 ns are
// converted in 64 bits, so no setting wraps.
struct TDVBSourceSettings {
  int64_t Latency = 350 * 10000LL;  // udLatency
  int64_t H264Latency = -10000;     // udH264Latency; replaces Latency for H.264 when 0 or more
  int32_t MaxTVRadioMS = 700;       // audio queue span, live input; 0 or less: no limit
  int32_t MaxFileMS = 0;            // audio queue span in file mode, applied even when 0
  bool CheckTimeStamps = true;
  bool H264Aspect = false;
  bool MPEG2InDepth = false;
  bool IgnoreH264PTS = false;
  int32_t Priority = 0;                  // pin threads: -2..2, anything else 0
  int64_t PCRWindow = 10 * 10000000LL;   // PCRDelta in 100 ns
};

class TDVBSourceIni {
public:
  // Opens the file in the configuration folder, seeded from the program folder.
  void OpenDefault();
  // Opens (in memory) the file at path; a missing file gives the defaults.
  void Open(std::string path);
  bool IsOpen() const { return ini_ != nullptr; }
  // A setter changed something since the last Load.
  bool Changed() const { return changed_; }
  // Reads every setting but UseDVBClock and clears the changed mark.
  TDVBSourceSettings Load();
  bool UseDVBClock() const;
  // Writes the document back; false when it cannot (or the file could not be read).
  bool Save() const;

  // IDVBSourceProperties: E_FAIL before Open, E_POINTER without an out parameter.
  com::HRESULT GetMaxBufferMS(int32_t* tvRadioMs, int32_t* fileMs) const;
  com::HRESULT SetMaxBufferMS(int32_t tvRadioMs, int32_t fileMs);
  com::HRESULT GetLatency(int32_t* ms) const;
  com::HRESULT SetLatency(int32_t ms);
  com::HRESULT GetCheckTimeStamps(int32_t* on) const;
  com::HRESULT SetCheckTimeStamps(int32_t on);
  com::HRESULT GetUseDVBClock(int32_t* on) const;
  com::HRESULT SetUseDVBClock(int32_t on);
  com::HRESULT GetH264Aspect(int32_t* on) const;
  com::HRESULT SetH264Aspect(int32_t on);
  com::HRESULT GetMPEG2InDepth(int32_t* on) const;
  com::HRESULT SetMPEG2InDepth(int32_t on);

private:
  com::HRESULT GetBool(const char* key, bool def, int32_t* on) const;
  com::HRESULT SetBool(const char* key, int32_t on);

  std::unique_ptr<rtl::TMemIniFile> ini_;
  bool changed_ = false;
};

}  // namespace streamengine

#pragma once
// The transport-stream probe: services from PAT, PMT and SDT, their streams
// recognised from PES data at the start of the file, last time stamps from its
// end, and the streams no PMT lists grouped into "Unknown" services by time.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "streamengine/probes/UMPEG2Reader.h"
#include "streamengine/probes/UProbeBuffer.h"
#include "streamengine/probes/UTSTables.h"

namespace streamengine {

class TTSReader : public TMPEG2Reader {
public:
  static constexpr size_t ReadBufferSize = 18800;
  static constexpr int32_t MaxPackets = 24000;  // per pass
  static constexpr size_t MaxServices = 128;

  explicit TTSReader(const std::string& fileName, rtl::IFileSystem& files = rtl::NativeFileSystem());

  bool GetService(int32_t index, TService& service) const override;

private:
  // A PAT service with what its PMT and the SDT said.
  struct TPatService {
    uint16_t ServiceId = 0;
    uint16_t PMTPID = 0;
    uint16_t PCRPID = 0;
    std::vector<TElement> PmtElements;
  };

  template <class OnPacket>
  void PacketPass(TProbeBuffer& buffer, OnPacket onPacket);
  void FirstPassPacket(const uint8_t* packet);
  void LastPassPacket(const uint8_t* packet);
  void ClassifyUnitStart(TPesCollector& c, uint16_t pid, std::span<const uint8_t> payload);
  void SectionPayload(TPesCollector& c, std::span<const uint8_t> payload, bool unitStart, bool discontinuity);
  void AppendSectionBytes(TPesCollector& c, std::span<const uint8_t> bytes);
  void HandleSection(TPesCollector& c, std::span<const uint8_t> section);
  const std::string* SdtName(uint16_t serviceId) const;
  void BuildServices();
  void GroupUnlistedStreams(const std::vector<bool>& listed);

  std::vector<TPatService> patServices_;
  int32_t patSections_ = 0;
  std::vector<TSdtName> sdtNames_;  // kept until the end: the SDT may come before the PAT
  std::vector<TService> services_;
};

}  // namespace streamengine

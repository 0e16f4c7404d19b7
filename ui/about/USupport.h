#pragma once
// The support report: a plain-text description of the machine and of the
// program's configuration, meant to be mailed to support. What it measures
// comes from a system-information provider; the machine's own provider
// reports this system (see TMachineInfo).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Strings.h"
#include "ui/about/WindowsVersionInfo.h"

namespace ui {

struct TDecoderGroup {
  std::string Name;
  std::vector<std::string> Decoders;
};

class ISystemInfo {
public:
  virtual ~ISystemInfo() = default;
  virtual std::string ProcessorName() = 0;
  virtual double ProcessorMHz() = 0;
  virtual double TotalMemoryMB() = 0;
  virtual double AvailableMemoryMB() = 0;
  virtual TWindowsVersionRecord VersionRecord() = 0;
  virtual bool IsAdministrator() = 0;
  // Major and minor; none when it cannot be told.
  virtual std::optional<std::pair<int, int>> DirectXVersion() = 0;
  virtual std::vector<std::string> DisplayDevices() = 0;
  virtual std::vector<std::string> NetworkDevices() = 0;
  virtual std::vector<std::string> TunerDevices() = 0;
  virtual std::vector<TDecoderGroup> DecoderGroups() = 0;
};

// This machine. The processor's name and clock (MHz) as the kernel reports
// them (/proc/cpuinfo), memory from /proc/meminfo (total and available),
// administrator rights as the effective user being root, DirectX as the 9.0
// of the software device, the displays of the window back-end, the network
// interfaces other than loopback, the tuners of the device registry and the
// registered decoders of each media-type group. The version record is the
// system the platform tells the program it runs on.
class TMachineInfo : public ISystemInfo {
public:
  std::string ProcessorName() override;
  double ProcessorMHz() override;
  double TotalMemoryMB() override;
  double AvailableMemoryMB() override;
  TWindowsVersionRecord VersionRecord() override;
  bool IsAdministrator() override;
  std::optional<std::pair<int, int>> DirectXVersion() override;
  std::vector<std::string> DisplayDevices() override;
  std::vector<std::string> NetworkDevices() override;
  std::vector<std::string> TunerDevices() override;
  std::vector<TDecoderGroup> DecoderGroups() override;
};

// Clears the list and fills it with the report's lines.
void BuildSupportReport(rtl::TStringList& list, ISystemInfo& info);
void BuildSupportReport(rtl::TStringList& list);

// Composes a mail in the desktop's mail program (the platform shell's mail
// interface); the user sends it from there. Addresses are plain; a recipient
// name gives "name <address>". The desktop's mail program takes no sender,
// so the sender is not passed on. 0 on success, -1 when the mail program
// could not be started.
int SendMapiMail(const std::string& subject, const std::string& body, const std::string& attachment,
                 const std::string& recipientAddress, const std::string& recipientName,
                 const std::string& senderAddress, const std::string& senderName);

}  // namespace ui

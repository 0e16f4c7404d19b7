#pragma once
// The "Scan channels" dialog: the user picks a reception type and either a
// transponder list or the type's raster, the dialog takes a free tuner from
// the device registry, scans each transponder with TScanner, turns what it
// finds into channels and saves channels.dat at the end.
//
// The scan runs on the user-interface thread; the scanner's waits pump
// messages, which keeps Stop and the rest of the program responsive.
#include <cstdint>
#include <memory>
#include <string>

#include "core/UTuner.h"
#include "core/uNotify.h"
#include "hardware/scan/UScanChannels.h"
#include "hardware/scan/UScanner.h"
#include "hardware/scan/UTransponderList.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/controls/StdCtrls.h"

namespace hardware {
class TDVBDevice;
class TDVBHardware;
}  // namespace hardware

namespace ui {


class TfrmScan : public vcl::TForm {
public:
  // devices: the registry to take tuners from (DVBDevices() when null).
  explicit TfrmScan(vcl::TComponent* owner, hardware::TDVBDevice* devices = nullptr);
  ~TfrmScan() override;

  // ---- Controls
  vcl::TImage* imgHeader;
  vcl::TLabel* lblTitle;
  vcl::TLabel* lblType;
  vcl::TComboBox* cbType;
  vcl::TLabel* lblTransponderList;
  vcl::TComboBox* cbTransponderList;
  vcl::TLabel* lblScanRoot;
  vcl::TComboBox* edScanRoot;
  vcl::TLabel* lblStart;
  vcl::TEdit* edStart;
  vcl::TUpDown* udStart;
  vcl::TEdit* edStartNr;
  vcl::TLabel* lblEnd;
  vcl::TEdit* edEnd;
  vcl::TUpDown* udEnd;
  vcl::TEdit* edEndNr;
  vcl::TLabel* lblStepsize;
  vcl::TEdit* edStepsize;
  vcl::TLabel* lblSymbolList;
  vcl::TEdit* edSymbolList;
  vcl::TLabel* lblLOF1;
  vcl::TEdit* edLOF1;
  vcl::TLabel* lblLOF2;
  vcl::TEdit* edLOF2;
  vcl::TLabel* lblLOFSW;
  vcl::TEdit* edLOFSW;
  vcl::TLabel* lblDiseqC;
  vcl::TComboBox* cbScanDiseqC;
  vcl::TEdit* edDiseqCPos;
  vcl::TUpDown* udDiseqCPosition;
  vcl::TEdit* edOrbitalpos;
  vcl::TComboBox* cbOrbitalpos;
  vcl::TCheckBox* cbFTAOnly;
  vcl::TCheckBox* cbUpdate;
  vcl::TPanel* pnlTerrestrial;
  vcl::TRadioButton* rbFrequency;
  vcl::TRadioButton* rbProvider;
  vcl::TLabel* lblSat;
  vcl::TLabel* lblPrograms;
  vcl::TLabel* lblUpdated;
  vcl::TLabel* lblHardware;
  vcl::TProgressBar* pgSignal;
  vcl::TPanel* pnlPAT;
  vcl::TPanel* pnlPMT;
  vcl::TPanel* pnlSDT;
  vcl::TImage* imgProgress;
  vcl::TButton* btnScanSingle;
  vcl::TButton* btnScanRange;
  vcl::TButton* btnStop;
  vcl::TButton* btnExit;

  // ---- State
  std::unique_ptr<hardware::TSatList> SatList;
  hardware::TDVBHardware* Hardware = nullptr;
  int32_t ProgramsFound = 0;
  int32_t ChannelsUpdated = 0;
  bool Scanning = false;
  std::string ScanRoot;
  bool Translated = false;
  bool Autocomplete = false;
  // The scanner's waits (tests shorten them).
  hardware::TScanTimeouts Timeouts;

  // ---- Event handlers
  void FormShow();
  void FormActivate();
  void cbTypeChange();
  void cbTransponderListChange();
  void cbScanDiseqCChange();
  void udClick(vcl::TUpDown* sender);
  void edFrequencyKeyPress(vcl::TEdit* sender, char32_t& key);
  void edFrequencyChange(vcl::TEdit* sender);
  void btnScanClick(vcl::TButton* sender);
  void btnStopClick() { btnStop->Hide(); }
  void btnExitClick() { Close(); }
  void LanguageChanged();

  // The entry the list box shows (entry 0 when nothing is chosen).
  const hardware::TSatPos& CurrentEntry() const;
  // The DiSEqC value the scan sends.
  uint16_t DiSEqCValue() const;
  // The percentage the progress image shows.
  int Progress() const { return progress_; }

private:

  core::TTunerType Type() const;
  bool SatelliteRaster() const;
  uint32_t PositionFrequency(int position) const;
  void ShowPositions();
  void ShowChannelNumbers();
  void SetUnits(bool mhz);
  void SetScanControls(bool scanning);
  void PaintProgress(int percent);
  void ResetPanels();
  void RefillRoots();
  // Null when none can be had; refused when a holder would not give one up.
  hardware::TDVBHardware* AllocateTuner(const core::TTuningRec& tuning, bool& refused);
  void RunScan(core::TTuningRec& tuning, bool single);
  bool ScanFrequency(core::TTuningRec& tuning, const hardware::TSatPos& entry, int position);
  bool ScanTransponder(core::TTuningRec& tuning, uint32_t symbolRate, uint8_t polarisation, uint8_t fec,
                       uint8_t system);
  void SetPanel(vcl::TPanel* panel, gdi::TColor color);

  hardware::TDVBDevice* devices_;
  std::shared_ptr<uNotify::TNotifyLink> notifyClient_;
  std::unique_ptr<hardware::TScanner> scanner_;
  hardware::TScanChannelSettings settings_;
  std::vector<uint32_t> symbolRates_;
  int32_t lofSwitch_ = 0, lof1_ = 0, lof2_ = 0;
  int progress_ = 0;
  bool activated_ = false;
  bool updating_ = false;  // frequency boxes filled by the program, not typed
};

}  // namespace ui

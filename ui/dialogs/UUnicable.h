#pragma once
// "Unicable Settings": whether a tuner sits behind a single-cable switch, its
// user slot (1..8), the slot's frequency (950..2150 MHz) and an optional PIN
// (0..255). The hardware page of the options dialog opens it modally for one
// device entry and stores the values back after OK. User-interface thread only.
#include <cstdint>

#include "hardware/tuner/UDeviceEntry.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/forms/Forms.h"

namespace ui {

// The values as the controls hold them; all 0 while no slot is used, PIN
// values 0 unless the PIN box is checked. An edit without a number gives 0.
struct TUnicableInput {
  uint8_t UseSlot = 0;
  uint8_t SlotIndex = 0;  // slot - 1: a slot of 0 gives 255
  int32_t SlotFrequency = 0;
  uint8_t UsePIN = 0;
  uint16_t PIN = 0;
};

class TfrmUnicable : public vcl::TForm {
public:
  explicit TfrmUnicable(vcl::TComponent* owner);

  vcl::TLabel* lblDevice;
  vcl::TCheckBox* cbUseSlot;
  vcl::TEdit* edSlot;
  vcl::TUpDown* udSlot;
  vcl::TLabel* lblFrequency;
  vcl::TEdit* edFrequency;
  vcl::TCheckBox* cbUsePIN;
  vcl::TEdit* edPIN;
  vcl::TButton* btnOK;
  vcl::TButton* btnCancel;

  void LoadFromEntry(const hardware::TDeviceEntry& entry);
  // True when any of the four stored values changed.
  bool StoreToEntry(hardware::TDeviceEntry& entry) const;
  bool InputValid() const;
  TUnicableInput ReadInput() const;

  void cbUseSlotClick() { UpdateEnabled(); }
  void cbUsePINClick() { UpdateEnabled(); }
  void FormCloseQuery(bool& canClose);

private:
  void UpdateEnabled();
};

}  // namespace ui

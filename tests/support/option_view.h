#pragma once

#include "settings/settings_file.h"

namespace tarvel::test {

// A settings view holding nothing but the scan-on-start option: for loading and saving settings
// files where there is no window.
class OptionView : public ISettingsView {
 public:
  explicit OptionView(bool scanOnStart = true) : scanOnStart_(scanOnStart) {}
  void SetScanOnStart(bool on) override { scanOnStart_ = on; }
  bool ScanOnStart() const override { return scanOnStart_; }
  void SelectLoadedProfile(int) override {}
  void ReplacePendingList(TPendingList) override {}

 private:
  bool scanOnStart_;
};

}  // namespace tarvel::test

#pragma once

#include "settings/settings_file.h"

namespace tarvel::test {

// A settings view holding nothing but the auto-scan option: for loading and saving settings
// files where there is no window.
class OptionView : public ISettingsView {
 public:
  explicit OptionView(bool onRunScan = true) : onRunScan_(onRunScan) {}
  void SetOnRunScan(bool checked) override { onRunScan_ = checked; }
  bool OnRunScan() const override { return onRunScan_; }
  void SelectLoadedProfile(int) override {}
  void ReplacePendingList(TPendingList) override {}

 private:
  bool onRunScan_;
};

}  // namespace tarvel::test

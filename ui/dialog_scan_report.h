#pragma once

#include "platform/date_time.h"
#include "sync/scan_report.h"
#include "ui/scan_texts.h"
#include "ui/user_dialogs.h"

namespace tarvel {

// The core's scan events, worded and shown one error box each through the window's dialogs.
class TDialogScanReport : public IScanReport {
 public:
  // `format` writes the stamps' times; both must outlive this object.
  TDialogScanReport(IUserDialogs& dialogs, const TFormatSettings& format)
      : dialogs_(dialogs), format_(format) {}
  void Report(const TScanEvent& event) override { dialogs_.ShowError(ScanText(event, format_)); }

 private:
  IUserDialogs& dialogs_;
  const TFormatSettings& format_;
};

}  // namespace tarvel

#pragma once

#include <QString>

#include "platform/date_time.h"
#include "sync/scan_report.h"

namespace tarvel {

// The error box's text for what a scan or a profile's check reported, a stamp's time written
// with `format`. The one place where those events become text.
QString ScanText(const TScanEvent& event, const TFormatSettings& format);

}  // namespace tarvel

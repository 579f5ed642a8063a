/*
 * Turns a profile into pending updates, choosing each pair's direction by comparing its two
 * stamps. A pair with a relative side drops out before its stamps are read; missing or future
 * stamps are reported, yet the pair is still listed.
 */
#include "sync/scan.h"

#include <memory>

#include "platform/errors.h"
#include "sync/stamp.h"

namespace tarvel {
namespace {

void ReportNotFull(const std::string& rd, const std::string& hd, IScanReport& report) {
  const bool rdFull = IsFullPath(rd);
  if (!rdFull && !IsFullPath(hd)) {
    report.Report({TScanEventKind::kNotFullPath, {rd, hd}});
  } else {
    // Called only when a side is not full, so a full rd leaves hd to name.
    report.Report({TScanEventKind::kNotFullPath, {rdFull ? hd : rd}});
  }
}

void ReportMissing(const std::string& dir, const TStamp& stamp, IScanReport& report) {
  if (stamp.CopyedFrom.empty()) report.Report({TScanEventKind::kNoCopyedFrom, {dir}});
  // An unreadable time also reads as 0 and is reported here.
  if (stamp.CopyTime == 0) report.Report({TScanEventKind::kNoCopyTime, {dir}});
}

// Once per pair: a clock set wrong on one computer usually dates both sides' stamps ahead.
void ReportFuture(const std::string& rd, const TStamp& rdStamp, const std::string& hd,
                  const TStamp& hdStamp, const TTimeEnv& env, IScanReport& report) {
  // Taken once, so both stamps are judged against the same moment.
  const TDateTime now = env.Now();
  const bool rdAhead = IsInFuture(rdStamp.CopyTime, now);
  if (!rdAhead && !IsInFuture(hdStamp.CopyTime, now)) return;
  report.Report({TScanEventKind::kStampInFuture,
                 {rdAhead ? rd : hd},
                 rdAhead ? rdStamp.CopyTime : hdStamp.CopyTime});
}

}  // namespace

TPendingList ScanProfile(const TProfile& profile, const TTimeEnv& env, IScanReport& report) {
  TPendingList result;
  const auto exclusions = std::make_shared<const TExclusions>(profile.Exclusions);
  for (size_t i = 0; i < profile.RDDirs.size(); ++i) {
    // With three RDDirs and two HDDirs, pairs 0 and 1 are already reported when index 2 throws.
    if (i >= profile.HDDirs.size()) throw EListIndexError(static_cast<long long>(i));
    const std::string& rd = profile.RDDirs[i];
    const std::string& hd = profile.HDDirs[i];
    if (!IsFullPath(rd) || !IsFullPath(hd)) {
      ReportNotFull(rd, hd, report);
      continue;
    }
    const TStamp rdStamp = ReadStamp(rd, env);
    const TStamp hdStamp = ReadStamp(hd, env);
    ReportMissing(rd, rdStamp, report);
    ReportMissing(hd, hdStamp, report);
    ReportFuture(rd, rdStamp, hd, hdStamp, env, report);

    // A missing time counts as 0 and loses to any positive one; two zeros tie.
    const bool rdIsSource = rdStamp.CopyTime >= hdStamp.CopyTime;
    auto info = rdIsSource ? std::make_unique<TDirInfo>(rd, hd, profile.SubDirs, exclusions)
                           : std::make_unique<TDirInfo>(hd, rd, profile.SubDirs, exclusions);
    // Copied first, since info is moved away in the same call that takes the text.
    std::string text = info->SourceDir;
    result.Add(std::move(text), std::move(info));
  }
  return result;
}

}  // namespace tarvel

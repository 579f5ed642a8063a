#include "sync/pair_plan.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/temp_name.h"
#include "sync/stamp.h"

namespace tarvel {
namespace {

bool IsDir(const TDirEntry& e) {
  return S_ISDIR(e.Mode);
}

// Judged from the mode, as the system's own delete would judge a read-only file; the kernel's
// check does not apply to root.
bool IsReadOnly(const TDirEntry& e) {
  return (e.Mode & 0222) == 0;
}

// kSystem for a file that can be copied.
TUpdateReason NotCopyableReason(const TDirEntry& e) {
  if (S_ISLNK(e.Mode)) return TUpdateReason::kSymbolicLink;
  if (!S_ISREG(e.Mode)) return TUpdateReason::kNotRegularFile;
  return TUpdateReason::kSystem;
}

bool IsDotEntry(std::string_view name) {
  return name == "." || name == "..";
}

}  // namespace

int PairedSourceEntry(const TDirListing& target, int t, const TDirListing& source) {
  const std::string_view name = target.Name(t);
  if (const int s = source.IndexOfExact(name); s >= 0) return s;
  // "makefile" against "Makefile" and "MAKEFILE" could be either: pairing one would let a
  // rerun overwrite it with the other.
  const int s = source.IndexOf(name);
  if (s < 0 || !source.OnlyOfKind(s) || !target.OnlyOfKind(t)) return -1;
  return s;
}

bool IsLeftoverTemp(const TDirListing& listing, int index) {
  return S_ISREG(listing.Entry(index).Mode) && IsTempName(listing.Name(index));
}

bool KeepsPreviousVersion(TDosTime targetTime, TDateTime sourceCopyTime) {
  return sourceCopyTime == 0 || targetTime > DosTimeFromDateTime(sourceCopyTime);
}

TPairPlan PlanDirPairUpdate(const TDirListing& target, const TDirListing& source,
                            TDateTime sourceCopyTime, TPlanLevel level) {
  TPairPlan plan;
  // Source entries that some target entry pairs with.
  std::vector<bool> matched(source.Count(), false);
  // The stamp file is ours only at the pair's top.
  const auto isStamp = [&level](std::string_view name) {
    return level.Top && name == kStampFileName;
  };

  for (int t = 0; t < target.Count(); ++t) {
    if (IsLeftoverTemp(target, t)) continue;
    // A directory's own entries: its time is no file of the user's, and no update keeps it.
    if (IsDotEntry(target.Name(t))) continue;
    const int s = PairedSourceEntry(target, t, source);
    if (s < 0 || IsLeftoverTemp(source, s)) continue;
    matched[s] = true;
    const TDirEntry& te = target.Entry(t);
    const TDirEntry& se = source.Entry(s);
    if (level.SubDirs && (IsDir(te) || IsDir(se))) {
      if (IsDir(te) && IsDir(se)) {
        plan.SubDirs.push_back({s, t});
      } else {
        plan.Ok = false;
        if (IsDir(se)) {
          plan.Failures.push_back({std::string(target.Name(t)), TUpdateOperation::kCopy,
                                   TUpdateReason::kNotDirectory, 0});
        } else {
          plan.Failures.push_back({std::string(target.Name(t)), TUpdateOperation::kReplace,
                                   TUpdateReason::kDirectory, 0});
        }
        plan.Refused.push_back({s, t});
      }
      continue;
    }
    bool turned = false;
    if (level.Shift != nullptr && S_ISREG(te.Mode) && S_ISREG(se.Mode)) {
      if (isStamp(target.Name(t))) {
        // Ours and rewritten by every update: neither counted nor ever a conflict.
        if (se.MTimeSec - te.MTimeSec + level.Shift->Seconds <= 1) continue;
      } else {
        const TShiftJudgement j = JudgeWithShift(te, se, t, s, *level.Shift);
        if (j.Verdict == TShiftVerdict::kTargetNewer) plan.TargetNewer.push_back({s, t});
        if (j.Verdict == TShiftVerdict::kConflict) {
          plan.Ok = false;
          plan.Failures.push_back({std::string(target.Name(t)), TUpdateOperation::kReplace,
                                   TUpdateReason::kTimeShiftConflict, 0});
          plan.Refused.push_back({s, t});
        }
        if (j.Verdict != TShiftVerdict::kSourceNewer) continue;
        turned = j.Turned;
      }
    } else if (se.DosTime <= te.DosTime) {
      if (se.DosTime < te.DosTime && S_ISREG(te.Mode) && S_ISREG(se.Mode) &&
          !isStamp(target.Name(t))) {
        plan.TargetNewer.push_back({s, t});
      }
      continue;
    }
    // A directory cannot be put in a file's place or the other way round; "." and ".." fall
    // here too. Only a file of the source counts as one not brought up to date.
    TUpdateReason refusal = TUpdateReason::kSystem;
    if (IsDir(te)) {
      refusal = TUpdateReason::kDirectory;
    } else if (IsReadOnly(te)) {
      refusal = TUpdateReason::kReadOnly;
    } else if (!IsDir(se)) {
      refusal = NotCopyableReason(se);
      if (refusal == TUpdateReason::kSystem) {
        plan.Copies.push_back(
            {s, t,
             !isStamp(target.Name(t)) &&
                 (turned ||
                  KeepsPreviousVersion(TargetTimeOnSourceClock(te, level.Shift), sourceCopyTime))});
        continue;
      }
    }
    plan.Ok = false;
    if (IsDir(se)) {
      plan.Failures.push_back(
          {std::string(target.Name(t)), TUpdateOperation::kCopy, TUpdateReason::kSubDirsOff, 0});
      plan.Refused.push_back({s, t});
    } else if (refusal != TUpdateReason::kSystem) {
      plan.Failures.push_back(
          {std::string(target.Name(t)), TUpdateOperation::kReplace, refusal, 0});
      plan.Refused.push_back({s, t});
    }
  }

  for (int s = 0; s < source.Count(); ++s) {
    if (IsLeftoverTemp(source, s) || matched[s]) continue;
    const TDirEntry& se = source.Entry(s);
    if (IsDir(se)) {
      if (IsDotEntry(source.Name(s))) continue;
      if (!level.SubDirs) {
        plan.Ok = false;  // subdirectories are never created
        plan.Failures.push_back(
            {std::string(source.Name(s)), TUpdateOperation::kCopy, TUpdateReason::kSubDirsOff, 0});
        plan.Refused.push_back({s, -1});
      } else {
        plan.SubDirs.push_back({s, -1});
      }
    } else if (const TUpdateReason refusal = NotCopyableReason(se);
               refusal != TUpdateReason::kSystem) {
      plan.Ok = false;
      plan.Failures.push_back({std::string(source.Name(s)), TUpdateOperation::kCopy, refusal, 0});
      plan.Refused.push_back({s, -1});
    } else {
      plan.Copies.push_back({s, -1});
    }
  }
  return plan;
}

}  // namespace tarvel

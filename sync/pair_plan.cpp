#include "sync/pair_plan.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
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

namespace {

// One directory pair being planned: what the plan depends on, and the plan so far.
struct TPlanning {
  const TDirListing& Target;
  const TDirListing& Source;
  TDateTime SourceCopyTime;
  TPlanLevel Level;
  TPairPlan Plan;

  // The stamp file is ours only at the pair's top.
  bool IsStamp(std::string_view name) const { return Level.Top && name == kStampFileName; }

  // What leaves source entry `s` out, with the target entry `t` it pairs with (-1 for none). The
  // two names fold alike, so the target's is asked only when it is of another kind. The stamp
  // is ours, not the user's: no pattern ("*.ini") keeps the source's from the target.
  int LeftOutBy(int s, int t) const {
    if (IsStamp(Source.Name(s))) return kNotLeftOut;
    const bool sourceDir = IsDir(Source.Entry(s));
    const int by = tarvel::LeftOutBy(Level.Exclusions, Level.Rel, Source.Name(s), sourceDir);
    if (by != kNotLeftOut || t < 0 || IsDir(Target.Entry(t)) == sourceDir) return by;
    return tarvel::LeftOutBy(Level.Exclusions, Level.Rel, Target.Name(t), !sourceDir);
  }
  bool LeavesOut(int s, int t) {
    const int by = LeftOutBy(s, t);
    if (by == kNotLeftOut) return false;
    Plan.LeftOut.push_back({s, t, by});
    return true;
  }

  // A failure that leaves source entry `s` and target entry `t` (-1 for none) as they are.
  void Refuse(std::string_view name, TUpdateOperation op, TUpdateReason reason, int s, int t) {
    Plan.Ok = false;
    Plan.Failures.push_back({std::string(name), op, reason, {}});
    Plan.Refused.push_back({s, t});
  }
};

// With subdirectories walked, a pair where either side is a directory: two directories pair
// up whatever their times, a directory against anything else is a failure.
void PlanDirPair(TPlanning& p, int t, int s) {
  const bool targetDir = IsDir(p.Target.Entry(t));
  const bool sourceDir = IsDir(p.Source.Entry(s));
  if (targetDir && sourceDir) {
    p.Plan.SubDirs.push_back({s, t});
  } else if (sourceDir) {
    p.Refuse(p.Target.Name(t), TUpdateOperation::kCopy, TUpdateReason::kNotDirectory, s, t);
  } else {
    p.Refuse(p.Target.Name(t), TUpdateOperation::kReplace, TUpdateReason::kDirectory, s, t);
  }
}

// Two regular files judged with the level's shift; see SourceIsNewer.
bool SourceIsNewerWithShift(TPlanning& p, int t, int s, bool* turned) {
  const TDirEntry& te = p.Target.Entry(t);
  const TDirEntry& se = p.Source.Entry(s);
  if (p.IsStamp(p.Target.Name(t))) {
    // Ours and rewritten by every update: neither counted nor ever a conflict.
    return se.MTimeSec - te.MTimeSec + p.Level.Shift->Seconds > 1;
  }
  const TShiftJudgement j = JudgeWithShift(te, se, t, s, *p.Level.Shift);
  if (j.Verdict == TShiftVerdict::kTargetNewer) p.Plan.TargetNewer.push_back({s, t});
  if (j.Verdict == TShiftVerdict::kConflict) {
    p.Refuse(p.Target.Name(t), TUpdateOperation::kReplace, TUpdateReason::kTimeShiftConflict, s, t);
  }
  if (j.Verdict != TShiftVerdict::kSourceNewer) return false;
  *turned = j.Turned;
  return true;
}

// Whether the times call for target entry `t` to be replaced by source entry `s`. What the
// times decide alone (a newer target file, a conflict under the shift) goes in the plan here;
// `turned` is set when the shift decided against the times as they read.
bool SourceIsNewer(TPlanning& p, int t, int s, bool* turned) {
  const TDirEntry& te = p.Target.Entry(t);
  const TDirEntry& se = p.Source.Entry(s);
  const bool files = S_ISREG(te.Mode) && S_ISREG(se.Mode);
  if (p.Level.Shift != nullptr && files) return SourceIsNewerWithShift(p, t, s, turned);
  if (se.DosTime > te.DosTime) return true;
  if (se.DosTime < te.DosTime && files && !p.IsStamp(p.Target.Name(t))) {
    p.Plan.TargetNewer.push_back({s, t});
  }
  return false;
}

// Whether a target file may hold an edit found nowhere else. Under a shift, as its time reads or
// with the shift taken back, whichever is later: which side's clock moved is not known for sure,
// and a wrong guess must cost a copy in the trash, not the edit.
bool ChangedSinceCopyTime(const TPlanning& p, const TDirEntry& te) {
  if (KeepsPreviousVersion(te.DosTime, p.SourceCopyTime)) return true;
  return p.Level.Shift != nullptr &&
         KeepsPreviousVersion(TargetTimeOnSourceClock(te, *p.Level.Shift), p.SourceCopyTime);
}

// Target entry `t` to be replaced by the newer source entry `s`: a copy, unless one cannot
// take the other's place. A directory cannot be put in a file's place or the other way round;
// "." and ".." fall here too. Only a file of the source counts as one not brought up to date.
void PlanReplacement(TPlanning& p, int t, int s, bool turned) {
  const TDirEntry& te = p.Target.Entry(t);
  const TDirEntry& se = p.Source.Entry(s);
  TUpdateReason refusal = TUpdateReason::kSystem;
  if (IsDir(te)) {
    refusal = TUpdateReason::kDirectory;
  } else if (IsReadOnly(te)) {
    refusal = TUpdateReason::kReadOnly;
  } else if (!IsDir(se)) {
    refusal = NotCopyableReason(se);
    if (refusal == TUpdateReason::kSystem) {
      const bool keep = !p.IsStamp(p.Target.Name(t)) && (turned || ChangedSinceCopyTime(p, te));
      p.Plan.Copies.push_back({s, t, keep});
      return;
    }
  }
  if (IsDir(se)) {
    p.Refuse(p.Target.Name(t), TUpdateOperation::kCopy, TUpdateReason::kSubDirsOff, s, t);
  } else {
    p.Refuse(p.Target.Name(t), TUpdateOperation::kReplace, refusal, s, t);
  }
}

// Target entry `t` and the source entry `s` it pairs with.
void PlanPair(TPlanning& p, int t, int s) {
  if (p.Level.SubDirs && (IsDir(p.Target.Entry(t)) || IsDir(p.Source.Entry(s)))) {
    PlanDirPair(p, t, s);
    return;
  }
  bool turned = false;
  if (SourceIsNewer(p, t, s, &turned)) PlanReplacement(p, t, s, turned);
}

// Source entry `s`, which no target entry pairs with: a file to copy or a directory to make,
// else a failure. Subdirectories are never made when they are not walked.
void PlanNewEntry(TPlanning& p, int s) {
  const TDirEntry& se = p.Source.Entry(s);
  if (IsDir(se)) {
    if (IsDotEntry(p.Source.Name(s))) return;
    if (p.Level.SubDirs) {
      p.Plan.SubDirs.push_back({s, -1});
    } else {
      p.Refuse(p.Source.Name(s), TUpdateOperation::kCopy, TUpdateReason::kSubDirsOff, s, -1);
    }
  } else if (const TUpdateReason refusal = NotCopyableReason(se);
             refusal != TUpdateReason::kSystem) {
    p.Refuse(p.Source.Name(s), TUpdateOperation::kCopy, refusal, s, -1);
  } else {
    p.Plan.Copies.push_back({s, -1});
  }
}

}  // namespace

TPairPlan PlanDirPairUpdate(const TDirListing& target, const TDirListing& source,
                            TDateTime sourceCopyTime, TPlanLevel level) {
  TPlanning p{target, source, sourceCopyTime, level, {}};
  // Source entries that some target entry pairs with.
  std::vector<bool> matched(source.Count(), false);
  for (int t = 0; t < target.Count(); ++t) {
    if (IsLeftoverTemp(target, t)) continue;
    // A directory's own entries: its time is no file of the user's, and no update keeps it.
    if (IsDotEntry(target.Name(t))) continue;
    const int s = PairedSourceEntry(target, t, source);
    if (s < 0 || IsLeftoverTemp(source, s)) continue;
    matched[s] = true;
    if (!p.LeavesOut(s, t)) PlanPair(p, t, s);
  }
  for (int s = 0; s < source.Count(); ++s) {
    if (IsLeftoverTemp(source, s) || matched[s] || IsDotEntry(source.Name(s))) continue;
    if (!p.LeavesOut(s, -1)) PlanNewEntry(p, s);
  }
  return std::move(p.Plan);
}

}  // namespace tarvel

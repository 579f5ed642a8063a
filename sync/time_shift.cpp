#include "sync/time_shift.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/fs_times.h"
#include "platform/sys_calls.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"
#include "sync/stamp.h"

namespace tarvel {

namespace {

constexpr int64_t kQuarter = int64_t{15} * 60;
// Offsets from UTC run from -12 h to +14 h.
constexpr int64_t kMaxShift = int64_t{26} * 3600;
// Content read to tell a shift, at most, per pair and per shift: enough to see two alike and
// two that differ, so that a tie never passes for a shift.
constexpr int kMaxReads = 16;
constexpr int kReadsPerShift = 4;
// At least this many files read alike show a shift; the stamp is never one of them, since its
// own time is what anyone can set.
constexpr int kAlikeForShift = 2;
// Equal files enough to say there is no shift at all.
constexpr int kEnoughEqual = 32;

// At the DOS resolution, as the comparison without a shift.
int64_t EvenSeconds(const TDirEntry& e) {
  return e.MTimeSec - (e.MTimeSec & 1);
}

bool IsShiftSize(int64_t d) {
  return d != 0 && d % kQuarter == 0 && std::llabs(d) <= kMaxShift;
}

bool SameRange(int a, int b, off_t from, int64_t length) {
  constexpr size_t kPiece = size_t{256} * 1024;
  const std::unique_ptr<char[]> bufA(new char[kPiece]);
  const std::unique_ptr<char[]> bufB(new char[kPiece]);
  while (length > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(length, kPiece));
    if (ReadAllAt(a, bufA.get(), n, from) || ReadAllAt(b, bufB.get(), n, from)) return false;
    if (std::memcmp(bufA.get(), bufB.get(), n) != 0) return false;
    from += static_cast<off_t>(n);
    length -= static_cast<int64_t>(n);
  }
  return true;
}

}  // namespace

bool SameFileBytes(int dirA, const char* nameA, int dirB, const char* nameB, int64_t size) {
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  const TUniqueFd a(sys::Calls().OpenAt(dirA, nameA, flags, 0));
  const TUniqueFd b(sys::Calls().OpenAt(dirB, nameB, flags, 0));
  if (!a || !b) return false;
  // Files may have changed since they were listed: a size that moved says they differ.
  struct stat sa;
  struct stat sb;
  if (sys::Calls().Fstat(a.Get(), &sa) != 0 || sys::Calls().Fstat(b.Get(), &sb) != 0 ||
      !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != size || sb.st_size != size) {
    return false;
  }
  constexpr int64_t kEnds = 1 << 20;
  if (size <= 4 * kEnds) return SameRange(a.Get(), b.Get(), 0, size);
  return SameRange(a.Get(), b.Get(), 0, kEnds) &&
         SameRange(a.Get(), b.Get(), static_cast<off_t>(size - kEnds), kEnds);
}

TShiftJudgement JudgeWithShift(const TDirEntry& te, const TDirEntry& se, int t, int s,
                               const TLevelShift& shift) {
  const int64_t d = EvenSeconds(te) - EvenSeconds(se);
  const int64_t c = d - shift.Seconds;  // target minus source, on one clock
  TShiftJudgement j;
  if (c == 0 && te.Size == se.Size) {
    j.Verdict = TShiftVerdict::kEqual;
    if (shift.Note != nullptr) ++shift.Note->Unchanged;
    return j;
  }
  // Of other sizes, read the shift apart: plainly not the same file, and nothing says which
  // is newer. Read equal: a file written since with the disk's present base, or an edit made
  // exactly the shift apart, which only the bytes can tell. And where the shift calls the
  // target's newer but the times as read the source's, leaving it out would hold an edit back
  // on the shift's word alone.
  const bool conflict =
      c == 0 || (d == 0 && !(te.Size == se.Size && shift.SameContent && shift.SameContent(t, s))) ||
      (c > 0 && d < 0);
  if (conflict) {
    j.Verdict = TShiftVerdict::kConflict;
    if (shift.Note != nullptr) ++shift.Note->Conflicts;
    return j;
  }
  if (d == 0) return j;  // the same bytes
  j.Verdict = c < 0 ? TShiftVerdict::kSourceNewer : TShiftVerdict::kTargetNewer;
  // Only the other way round is left: the target's newer as read, the source's with the shift;
  // the replacement keeps the previous version.
  j.Turned = (c < 0) != (d < 0);
  if (j.Turned && shift.Note != nullptr) ++shift.Note->Turned;
  return j;
}

TDosTime TargetTimeOnSourceClock(const TDirEntry& te, const TLevelShift& shift) {
  return DosTimeFromUnix(static_cast<time_t>(te.MTimeSec - shift.Seconds));
}

namespace {

// StampShift for a "CopyTime" already read.
int64_t StampFileShift(const std::string& dir, TDateTime copyTime) {
  struct stat st;
  if (copyTime == 0 ||
      sys::Calls().FstatAt(AT_FDCWD, StampPath(dir).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return 0;
  }
  struct tm local = {};
  const time_t mtime = st.st_mtim.tv_sec;
  if (localtime_r(&mtime, &local) == nullptr) return 0;
  const std::optional<TDateTime> fileTime =
      TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec);
  if (!fileTime) return 0;
  const double apart = (*fileTime - copyTime) * 86400.0;
  if (!(std::fabs(apart) <= static_cast<double>(kMaxShift + kQuarter))) return 0;
  const int64_t seconds = std::llround(apart);
  const int64_t shift = std::llround(static_cast<double>(seconds) / kQuarter) * kQuarter;
  // The file is written just after its text: the same two-second step, or a few seconds later.
  const int64_t lag = seconds - shift;
  if (lag < -2 || lag > 60 || !IsShiftSize(shift)) return 0;
  return shift;
}

}  // namespace

int64_t StampShift(const std::string& dir, const TTimeEnv& env) {
  return StampFileShift(dir, ReadStamp(dir, env).CopyTime);
}

TPairStamps ReadPairStamps(const TDirInfo& info, const TTimeEnv& env) {
  TPairStamps stamps;
  stamps.Source = ReadStamp(info.SourceDir, env);
  stamps.Target = ReadStamp(info.TargetDir, env);
  stamps.SourceShift = StampFileShift(info.SourceDir, stamps.Source.CopyTime);
  stamps.TargetShift = StampFileShift(info.TargetDir, stamps.Target.CopyTime);
  return stamps;
}

TDateTime EarliestCopyTime(const TPairStamps& stamps, TDateTime now) {
  const TDateTime copyTime = TrustedCopyTime(stamps.Source.CopyTime, now);
  // Written under another offset from UTC, the text reads that much late: the stamp file's own
  // time, where it shows that, says when it really was.
  if (copyTime == 0 || stamps.SourceShift >= 0) return copyTime;
  return copyTime + static_cast<double>(stamps.SourceShift) / 86400.0;
}

TShiftFinder::TShiftFinder(const TPairStamps& stamps, int targetFd, int sourceFd) {
  const bool targetWall = TimeBaseOfDir(targetFd) == TTimeBase::kWallClock;
  const bool sourceWall = TimeBaseOfDir(sourceFd) == TTimeBase::kWallClock;
  const bool targetStamp = stamps.TargetShift != 0;
  const bool sourceStamp = stamps.SourceShift != 0;
  active_ = targetWall || sourceWall || targetStamp || sourceStamp;
  if (targetStamp != sourceStamp) {
    targetMoved_ = targetStamp;
  } else if (targetWall != sourceWall) {
    targetMoved_ = targetWall;
  }
  decided_ = !active_;
}

void TShiftFinder::Feed(int targetFd, int sourceFd, const TDirListing& target,
                        const TDirListing& source, bool top) {
  for (int t = 0; t < target.Count(); ++t) {
    const TDirEntry& te = target.Entry(t);
    if (!S_ISREG(te.Mode) || (top && target.Name(t) == kStampFileName)) continue;
    const int s = source.IndexOf(target.Name(t));
    if (s < 0) continue;
    const TDirEntry& se = source.Entry(s);
    if (!S_ISREG(se.Mode) || se.Size != te.Size) continue;
    const int64_t d = EvenSeconds(te) - EvenSeconds(se);
    if (d == 0) {
      ++equal_;
    } else if (IsShiftSize(d)) {
      TEvidence& e = evidence_[d];
      ++e.Files;
      if (e.Read() < kReadsPerShift && reads_ < kMaxReads) {
        ++reads_;
        ++(SameFileBytes(targetFd, target.NameCStr(t), sourceFd, source.NameCStr(s), te.Size)
               ? e.Same
               : e.Differ);
      }
    } else {
      continue;
    }
    if (Overwhelming()) break;
  }
  decided_ = Decide();
}

bool TShiftFinder::Overwhelming() const {
  // A large directory need not be read to its end once it speaks plainly either way.
  if (equal_ >= 2 * kEnoughEqual && evidence_.empty()) return true;
  for (const auto& [seconds, e] : evidence_) {
    if (e.Same >= kAlikeForShift && e.Differ == 0 && e.Files >= kEnoughEqual &&
        e.Files > 4 * equal_) {
      return true;
    }
  }
  return false;
}

bool TShiftFinder::Decide() {
  for (const auto& [seconds, e] : evidence_) {
    if (e.Same >= kAlikeForShift && e.Same > e.Differ && e.Files > equal_) {
      level_.Seconds = seconds;
      level_.Note = &note_;
      note_.DiskAhead = targetMoved_ ? seconds : -seconds;
      return true;
    }
  }
  if (equal_ < kEnoughEqual) return false;
  for (const auto& [seconds, e] : evidence_) {
    if (e.Files * 2 >= equal_) return false;
  }
  return true;
}

TLevelShift* TShiftFinder::ForLevel(int targetFd, int sourceFd, const TDirListing& target,
                                    const TDirListing& source, bool top) {
  if (!decided_) Feed(targetFd, sourceFd, target, source, top);
  if (level_.Seconds == 0) return nullptr;
  level_.SameContent = [targetFd, sourceFd, &target, &source](int t, int s) {
    return SameFileBytes(targetFd, target.NameCStr(t), sourceFd, source.NameCStr(s),
                         target.Entry(t).Size);
  };
  return &level_;
}

}  // namespace tarvel

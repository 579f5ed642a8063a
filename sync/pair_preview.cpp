/*
 * Turns the plans of an update into sorted rows with totals. PreviewDirPair opens both directories
 * and hands WalkPairPlans a TRowCollector, whose Level passes a directory's plan to AddPreviewRows
 * and whose Refused takes failures that come without a plan; both append to the same preview.Rows.
 * After the walk, folders not entered are cut out and counted, the rows sorted, and the files and
 * bytes to copy added up. PreviewRows is the short way for two listings already at hand: one plan,
 * no walk.
 */
#include "sync/pair_preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "platform/dir_fd.h"
#include "sync/plan_walk.h"
#include "sync/stamp.h"

namespace tarvel {

bool PreviewPathLess(const std::string& a, const std::string& b) {
  const auto key = [](char c) {
    // The cast keeps bytes above 127 from turning negative where char is signed, and the + 1
    // leaves 0 to "/" alone. For "a/z" against "a-b", "/" gives 0 and "-" (45) gives 46, so "a/z"
    // comes first.
    return c == '/' ? 0 : static_cast<int>(static_cast<unsigned char>(c)) + 1;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&key](char x, char y) { return key(x) < key(y); });
}

void AddPreviewRows(const std::string& rel, const TDirListing& target, const TDirListing& source,
                    const TPairPlan& plan, std::vector<TPreviewRow>& rows) {
  const auto add = [&](const TPlannedCopy& c, TPreviewAction action) -> TPreviewRow& {
    TPreviewRow& r = rows.emplace_back();
    r.Path = rel;
    r.Path += c.Target >= 0 ? target.Name(c.Target) : source.Name(c.Source);
    r.Action = action;
    // A directory's size and time say nothing about what the update does.
    if (c.Source >= 0 && !S_ISDIR(source.Entry(c.Source).Mode)) {
      r.InSource = true;
      r.Size = source.Entry(c.Source).Size;
      r.SourceTime = source.Time(c.Source);
    }
    // Judged apart from the source: a source directory refused against a target file gives
    // InSource false, Size 0 and InTarget true with the file's time.
    if (c.Target >= 0 && !S_ISDIR(target.Entry(c.Target).Mode)) {
      r.InTarget = true;
      r.TargetTime = target.Time(c.Target);
    }
    return r;
  };
  rows.reserve(rows.size() + plan.Copies.size() + plan.TargetNewer.size() + plan.Refused.size());
  for (const TPlannedCopy& c : plan.Copies) {
    add(c, c.Target < 0     ? TPreviewAction::kCopy
           : c.KeepPrevious ? TPreviewAction::kReplaceKeepPrevious
                            : TPreviewAction::kReplace);
  }
  for (const TPlannedCopy& c : plan.TargetNewer) add(c, TPreviewAction::kKeep);
  // The planner's Refuse appends to Refused and Failures together, so index i means the same
  // refusal in both; the two must stay in step.
  for (size_t i = 0; i < plan.Refused.size(); ++i) {
    TPreviewRow& r = add(plan.Refused[i], TPreviewAction::kRefuse);
    r.Reason = plan.Failures[i].Reason;
    r.Error = plan.Failures[i].Error;
  }
}

namespace {

bool IsNotEntered(const TPreviewRow& r) {
  return r.Action == TPreviewAction::kRefuse && IsFolderNotEntered(r.Reason);
}

void SortRows(std::vector<TPreviewRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const TPreviewRow& a, const TPreviewRow& b) {
    return PreviewPathLess(a.Path, b.Path);
  });
}

class TRowCollector : public IPlanVisitor {
 public:
  TRowCollector(std::vector<TPreviewRow>& rows, TLeftOutCounts& leftOut,
                const std::atomic<bool>* stop)
      : rows_(rows), leftOut_(leftOut), stop_(stop) {}
  void Level(const std::string& rel, const TDirListing& target, const TDirListing& source,
             const TPairPlan& plan) override {
    AddPreviewRows(rel, target, source, plan, rows_);
    for (const TLeftOut& l : plan.LeftOut) leftOut_.Add(l.By);
  }
  void Refused(const TUpdateFailure& failure) override {
    TPreviewRow& r = rows_.emplace_back();
    // The name is taken as the whole path, with no directory put in front. No listing entry is at
    // hand here, so InSource and InTarget stay false and the size and times 0.
    r.Path = failure.Name;
    r.Action = TPreviewAction::kRefuse;
    r.Reason = failure.Reason;
    r.Error = failure.Error;
  }
  bool StopRequested() override { return stop_ != nullptr && *stop_; }

 private:
  std::vector<TPreviewRow>& rows_;
  TLeftOutCounts& leftOut_;
  const std::atomic<bool>* const stop_;
};

}  // namespace

std::vector<TPreviewRow> PreviewRows(const TDirListing& target, const TDirListing& source,
                                     TDateTime sourceCopyTime) {
  std::vector<TPreviewRow> rows;
  // Planned with the default level: no subdirectories, no shift, no patterns. A newer or new
  // source folder thus becomes a kSubDirsOff row, and it stays in the result, as only
  // PreviewDirPair takes such rows out.
  AddPreviewRows("", target, source, PlanDirPairUpdate(target, source, sourceCopyTime), rows);
  SortRows(rows);
  return rows;
}

TPairPreview PreviewDirPair(const TDirInfo& info, const TTimeEnv& env,
                            const std::atomic<bool>* stop) {
  // Filled by position, so the values must follow the order of the fields in TPairPreview.
  TPairPreview preview{info, {}, 0, 0, false, {}, {}, 0};
  const TDirFd target(info.TargetDir);
  const TDirFd source(info.SourceDir);
  TRowCollector collector(preview.Rows, preview.LeftOut, stop);
  if (source.Get() >= 0 && target.Get() >= 0) {
    const TPairStamps stamps = ReadPairStamps(info, env);
    TShiftFinder shifts(stamps, target.Get(), source.Get());
    preview.Stopped =
        !WalkPairPlans(target.Get(), source.Get(), EarliestCopyTime(stamps, env.Now()),
                       info.SubDirs, collector, &shifts, info.Exclusions.get());
    preview.TimeShift = shifts.Note();
  }
  // As the update fails on a side it cannot open.
  if (source.Get() < 0) {
    collector.Refused({DirFailureName(""), TUpdateOperation::kReadSource,
                       TUpdateReason::kUnreadDirectory, source.Error()});
  }
  if (target.Get() < 0) {
    collector.Refused({DirFailureName(""), TUpdateOperation::kReadTarget,
                       TUpdateReason::kUnreadDirectory, target.Error()});
  }
  // Folders the profile chose not to enter are no failure to list, only a count.
  const auto notEntered = std::remove_if(preview.Rows.begin(), preview.Rows.end(), IsNotEntered);
  // The rows kept are moved to the front, so the length of the tail is the count: with 10 rows and
  // 3 folders not entered, notEntered stands at 7 and 10 - 7 = 3. Read before the erase, which
  // invalidates the iterator.
  preview.FoldersNotEntered = static_cast<int>(preview.Rows.end() - notEntered);
  preview.Rows.erase(notEntered, preview.Rows.end());
  SortRows(preview.Rows);
  for (const TPreviewRow& r : preview.Rows) {
    // Rows of kKeep and kRefuse can carry a source size too, but nothing of theirs is copied, so
    // they stay out of both totals.
    if (r.Action == TPreviewAction::kCopy || r.Action == TPreviewAction::kReplace ||
        r.Action == TPreviewAction::kReplaceKeepPrevious) {
      ++preview.CopyFiles;
      preview.CopyBytes += r.Size;
    }
  }
  return preview;
}

}  // namespace tarvel

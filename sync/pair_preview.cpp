#include "sync/pair_preview.h"

#include <algorithm>
#include <future>
#include <string_view>
#include <system_error>

#include "sync/stamp.h"

namespace tarvel {

std::vector<TPreviewRow> PreviewRows(const TDirListing& target, const TDirListing& source,
                                     TDateTime sourceCopyTime) {
  const TPairPlan plan = PlanDirPairUpdate(target, source, sourceCopyTime);
  std::vector<TPreviewRow> rows;
  rows.reserve(plan.Copies.size() + plan.TargetNewer.size() + plan.Refused.size());
  for (const TPlannedCopy& c : plan.Copies) {
    const TPreviewAction action = c.Target < 0     ? TPreviewAction::kCopy
                                  : c.KeepPrevious ? TPreviewAction::kReplaceKeepPrevious
                                                   : TPreviewAction::kReplace;
    rows.push_back({action, c.Source, c.Target});
  }
  for (const TPlannedCopy& c : plan.TargetNewer) {
    rows.push_back({TPreviewAction::kKeep, c.Source, c.Target});
  }
  for (size_t i = 0; i < plan.Refused.size(); ++i) {
    rows.push_back({TPreviewAction::kRefuse, plan.Refused[i].Source, plan.Refused[i].Target,
                    plan.Failures[i].Reason});
  }
  const auto name = [&](const TPreviewRow& r) {
    return r.Target >= 0 ? target.Name(r.Target) : source.Name(r.Source);
  };
  std::sort(rows.begin(), rows.end(),
            [&](const TPreviewRow& a, const TPreviewRow& b) { return name(a) < name(b); });
  return rows;
}

TPairPreview PreviewDirPair(const TDirInfo& info, const TTimeEnv& env) {
  // The two sides are listed side by side, as the update lists them.
  const auto listSource = [&info] {
    TDirListing l = ListDirectory(info.SourceDir, "*.*");
    l.PrepareLookup();
    return l;
  };
  std::future<TDirListing> pendingSource;
  try {
    pendingSource = std::async(std::launch::async, listSource);
  } catch (const std::system_error&) {
    // No thread to be had: list in turn.
  }
  TPairPreview preview{info, ListDirectory(info.TargetDir, "*.*"), {}, {}, 0, 0};
  preview.Source = pendingSource.valid() ? pendingSource.get() : listSource();
  preview.Rows =
      PreviewRows(preview.Target, preview.Source, ReadStamp(info.SourceDir, env).CopyTime);
  for (const TPreviewRow& r : preview.Rows) {
    if (r.Action == TPreviewAction::kCopy || r.Action == TPreviewAction::kReplace ||
        r.Action == TPreviewAction::kReplaceKeepPrevious) {
      ++preview.CopyFiles;
      preview.CopyBytes += preview.Source.Entry(r.Source).Size;
    }
  }
  return preview;
}

}  // namespace tarvel

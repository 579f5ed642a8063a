#include "sync/scan.h"

#include <memory>

#include "platform/errors.h"
#include "sync/stamp.h"

namespace tarvel {
namespace {

std::string Quoted(std::string_view opening, const std::string& dir) {
  std::string text(opening);
  text += '"';
  text += dir;
  text += "\"!!!";
  return text;
}

constexpr std::string_view kNoFrom = "Нет информации о том, откуда копирована директория ";
constexpr std::string_view kNoTime = "Нет информации о том, когда была скопирована директория ";

constexpr std::string_view kNotFull = "Путь к директории должен быть полным: ";
constexpr std::string_view kNotFullBoth = "Пути к директориям должны быть полными: ";

// A path that does not start at the root would be read and written relative to whatever the
// current directory happens to be; "G:\Work" from another system is such a path here.
bool IsFullPath(const std::string& dir) {
  return dir.starts_with('/');
}

void ReportNotFull(const std::string& rd, const std::string& hd, IErrorBox& box) {
  const bool rdFull = IsFullPath(rd);
  if (!rdFull && !IsFullPath(hd)) {
    box.ShowErrorBox(std::string(kNotFullBoth) + '"' + rd + "\", \"" + hd + '"');
  } else {
    box.ShowErrorBox(std::string(kNotFull) + '"' + (rdFull ? hd : rd) + '"');
  }
}

void ReportMissing(const std::string& dir, const TStamp& stamp, IErrorBox& box) {
  if (stamp.CopyedFrom.empty()) box.ShowErrorBox(Quoted(kNoFrom, dir));
  if (stamp.CopyTime == 0) box.ShowErrorBox(Quoted(kNoTime, dir));
}

}  // namespace

TPendingList ScanProfile(const TProfile& profile, const TTimeEnv& env, IErrorBox& box) {
  TPendingList result;
  for (size_t i = 0; i < profile.RDDirs.size(); ++i) {
    if (i >= profile.HDDirs.size()) throw EListIndexError(static_cast<long long>(i));
    const std::string& rd = profile.RDDirs[i];
    const std::string& hd = profile.HDDirs[i];
    if (!IsFullPath(rd) || !IsFullPath(hd)) {
      ReportNotFull(rd, hd, box);
      continue;
    }
    const TStamp rdStamp = ReadStamp(rd, env);
    const TStamp hdStamp = ReadStamp(hd, env);
    ReportMissing(rd, rdStamp, box);
    ReportMissing(hd, hdStamp, box);

    const bool rdIsSource = rdStamp.CopyTime >= hdStamp.CopyTime;
    auto info = rdIsSource ? std::make_unique<TDirInfo>(rd, hd, profile.SubDirs)
                           : std::make_unique<TDirInfo>(hd, rd, profile.SubDirs);
    std::string text = info->SourceDir;
    result.Add(std::move(text), std::move(info));
  }
  return result;
}

}  // namespace tarvel
